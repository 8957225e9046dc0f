#include "editor/ThumbData.h"

#include <cmath>

namespace MN
{

void ThumbData::resize (int n)
{
    ArrayOf<float>::resize (n);
    ready = false;
}

void ThumbData::clear() noexcept
{
    zero();
    ready = false;
}

void ThumbData::build (const float* samples, int numSamples, float scale) noexcept
{
    const int points = size;
    if (samples != nullptr && numSamples > 0 && points > 0)
    {
        if (numSamples <= points)
        {
            for (int k = 0; k < numSamples; ++k)
                data[k] = scale * samples[k];
        }
        else
        {
            const int blockLength = numSamples / points;
            for (int i = 0; i < points && i * blockLength + blockLength < numSamples; ++i)
            {
                const float* block = samples + i * blockLength;
                float low = block[0];
                float high = block[0];
                for (int k = 1; k < blockLength; ++k)
                {
                    low = std::min (low, block[k]);
                    high = std::max (high, block[k]);
                }
                data[i] = scale * (std::abs (high) > std::abs (low) ? high : low);
            }
        }
    }
    computeMax();
    computeMin();
    ready = true;
}

} // namespace MN
