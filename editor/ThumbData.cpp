/*
 * Turns a run of samples into a fixed number of scaled thumbnail points and records the lowest and
 * highest point. resize and clear mark the points as not ready, and build marks them ready.
 */
#include "editor/ThumbData.h"

#include <algorithm>
#include <cmath>

namespace MN
{

void ThumbData::resize (int n)
{
    // A negative n gives no points at all, so a later build only sets both extremes to zero.
    points.assign (static_cast<size_t> (std::max (0, n)), 0.0f);
    ready = false;
}

void ThumbData::clear() noexcept
{
    std::fill (points.begin(), points.end(), 0.0f);
    ready = false;
}

void ThumbData::build (const float* samples, int numSamples, float scale) noexcept
{
    const int count = size();
    float* data = points.data();
    if (samples != nullptr && numSamples > 0 && count > 0)
    {
        if (numSamples <= count)
        {
            for (int k = 0; k < numSamples; ++k)
                data[k] = scale * samples[k];
        }
        else
        {
            const int blockLength = numSamples / count;
            // The loop stops at the first block whose end reaches numSamples. With 8 samples and 4
            // points, f is 2 and i = 3 fails because 6 + 2 < 8 is false, so point 3 keeps its old
            // value.
            for (int i = 0; i < count && i * blockLength + blockLength < numSamples; ++i)
            {
                const float* block = samples + i * blockLength;
                float low = block[0];
                float high = block[0];
                for (int k = 1; k < blockLength; ++k)
                {
                    low = std::min (low, block[k]);
                    high = std::max (high, block[k]);
                }
                // A tie keeps the minimum, so the block {-0.5, 0.5} gives -0.5 before scaling.
                data[i] = scale * (std::abs (high) > std::abs (low) ? high : low);
            }
        }
    }
    // Null samples or an empty input also reach this point, so the extremes come from the points
    // as they already stand.
    const auto [lowest, highest] = std::minmax_element (points.begin(), points.end());
    minSample = points.empty() ? 0.0f : *lowest;
    maxSample = points.empty() ? 0.0f : *highest;
    ready = true;
}

} // namespace MN
