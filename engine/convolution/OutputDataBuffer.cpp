/*
 * Holds each output's ring of spectral slots and its current time block. Output jobs add into the
 * slots and fill the time blocks. The audio thread reads them with readBlock or readCrossfade,
 * both of which move readPos, and advance turns the ring at each period boundary.
 */
#include "engine/convolution/OutputDataBuffer.h"

#include "engine/kit/VectorOps.h"

#include <algorithm>

namespace MN
{

void OutputDataBuffer::setup (int outputs, int newPartitions, int halfSize)
{
    // There is at least one partition, so slot and the ring always have an index 0.
    partitions = std::max (1, newPartitions);
    timeBlocks.resize (outputs, halfSize);
    slots.resize (outputs * partitions, halfSize);
    ring.resize (partitions);
    readPos = 0;
}

void OutputDataBuffer::release() noexcept
{
    timeBlocks.release();
    slots.release();
    ring.release();
    partitions = 0;
    readPos = 0;
}

void OutputDataBuffer::clear() noexcept
{
    timeBlocks.clear();
    slots.zeroAll();
    readPos = 0;
}

void OutputDataBuffer::clearRow (int row) noexcept
{
    Vec::zero (timeBlocks.row (row), timeBlocks.getCols());
    // A row's slots are the consecutive items from row * partitions on, so one zeroing covers all
    // of them.
    Vec::zero (slots.item (row * partitions), partitions * slots.getLayout().floats());
}

void OutputDataBuffer::readBlock (float* const* outputs, int numOutputs, int n, float gain) noexcept
{
    const int count = std::min (numOutputs, timeBlocks.getRows());
    for (int r = 0; r < count; ++r)
        if (outputs[r] != nullptr)
            Vec::mulC (timeBlocks.row (r) + readPos, gain, outputs[r], n);
    readPos += n;
}

void OutputDataBuffer::readCrossfade (float* const* outputs, int numOutputs, int n, const OutputDataBuffer& partner,
                                      int fadePosition, int fadeLength, float gain) noexcept
{
    const int count = std::min ({ numOutputs, timeBlocks.getRows(), partner.timeBlocks.getRows() });
    // This is how many samples of the block are still inside the fade. Example: fadeLength 100,
    // fadePosition 90 and n 32 give 10 faded samples (p = 90 to 99, fadeIn 0.90 to 0.99), then 22
    // samples of this buffer alone.
    const int fading = std::clamp (fadeLength - fadePosition, 0, n);
    const float step = fadeLength > 0 ? 1.0f / static_cast<float> (fadeLength) : 0.0f;
    for (int r = 0; r < count; ++r)
    {
        float* out = outputs[r];
        if (out == nullptr)
            continue;
        const float* incoming = timeBlocks.row (r) + readPos;
        // The partner is read at this buffer's readPos; the partner's own readPos is not used.
        const float* outgoing = partner.timeBlocks.row (r) + readPos;
        for (int j = 0; j < fading; ++j)
        {
            const float position = static_cast<float> (fadePosition + j);
            const float fadeIn = position * step;
            const float fadeOut = 1.0f + position * -step;
            out[j] = gain * (incoming[j] * fadeIn + outgoing[j] * fadeOut);
        }
        Vec::mulC (incoming + fading, gain, out + fading, n - fading);
    }
    readPos += n;
}

void OutputDataBuffer::advance() noexcept
{
    ring.rotate();
    readPos = 0;
}

} // namespace MN
