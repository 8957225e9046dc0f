/*
 * Fills channels with one sine and carries its phase between blocks.
 */
#include "engine/offline/SineSource.h"

#include <cmath>

namespace MN
{

void SineSource::fill (float* const* channels, int numChannels, int blockSize, int sampleRate) noexcept
{
    // Cycles per sample: 1000 Hz at 48000 Hz gives about 0.0208.
    const float w = frequency / static_cast<float> (sampleRate);
    for (int c = 0; c < numChannels; ++c)
        for (int j = 0; j < blockSize; ++j)
            channels[c][j] = std::sin (static_cast<float> (j) * twoPi * w + phase);
    // The next block starts where this one ended.
    phase += static_cast<float> (blockSize) * twoPi * w;
}

} // namespace MN
