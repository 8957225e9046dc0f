#pragma once

#include "engine/kit/ArrayOf.h"
#include "engine/kit/ArrayOfArrays.h"
#include "engine/kit/Spectrum.h"

namespace MN
{

/** Every output's future: a ring of P spectral slots per output, and the time
    block being heard in the current period.

    Partition k of a period's products is added to spectral slot ring[k], which
    is heard k periods after the coming one; so each output needs one inverse
    transform per period, of slot ring[0], into its time block. The ring turns
    once per period. Reads are wait-free; setup and release allocate. */
class OutputDataBuffer
{
public:
    /** Loading or message thread; allocates and clears. */
    void setup (int outputs, int partitions, int halfSize);
    void release() noexcept;
    /** Zeroes every slot and time block (only while no job runs). */
    void clear() noexcept;

    /** Output job of `row`, wait-free: empties the row's slots and time block. */
    void clearRow (int row) noexcept;

    /** Spectral slot heard `periodsAhead` periods after the coming one. */
    float* slot (int row, int periodsAhead) noexcept
    {
        return slots.item (row * partitions + ring[periodsAhead]);
    }
    float* timeBlock (int row) noexcept { return timeBlocks.row (row); }
    const float* timeBlock (int row) const noexcept { return timeBlocks.row (row); }

    /** Audio thread, wait-free: outputs[r][0, n) = gain * block from readPos;
        outputs beyond numOutputs are never touched. */
    void readBlock (float* const* outputs, int numOutputs, int n, float gain) noexcept;

    /** Audio thread, wait-free: like readBlock, but the first samples fade this
        buffer in and `partner` out: sample p of the fade (p = fadePosition + j,
        while p < fadeLength) is gain * (this * p/len + partner * (1 - p/len)). */
    void readCrossfade (float* const* outputs, int numOutputs, int n, const OutputDataBuffer& partner,
                        int fadePosition, int fadeLength, float gain) noexcept;

    /** Audio thread, wait-free: turns the ring at a period boundary. */
    void advance() noexcept;
    /** Audio thread, wait-free: the next read starts the slot again; the ring stays. */
    void rewindRead() noexcept { readPos = 0; }

    int getRows() const noexcept { return timeBlocks.getRows(); }
    int getPartitions() const noexcept { return partitions; }
    int getSlotLength() const noexcept { return timeBlocks.getCols(); }
    int getReadPosition() const noexcept { return readPos; }
    SpectrumLayout getLayout() const noexcept { return slots.getLayout(); }
    size_t dataBytes() const noexcept { return timeBlocks.dataBytes() + slots.dataBytes(); }

private:
    ArrayOfArrays<float> timeBlocks;
    SpectrumArray slots;
    IndexCircularBuffer ring;
    int partitions = 0;
    int readPos = 0;
};

} // namespace MN
