/*
 * Runs one output's share of a period. It gathers the cells feeding output o and multiplies their
 * partition spectra with the input spectra into o's future slots. A job that completes a period
 * then transforms slot 0 back into the time block. JobScratch gives each thread its own transform
 * and pointer lists, sized by configure before any job runs.
 */
#include "engine/convolution/OutputJob.h"

#include "engine/convolution/ConvolutionLevel.h"
#include "engine/convolution/InputDataBuffer.h"
#include "engine/convolution/IrMatrix.h"
#include "engine/convolution/OutputDataBuffer.h"
#include "engine/kit/VectorOps.h"

#include <algorithm>

namespace MN
{

bool JobScratch::configure (int fftSize, int numInputs, int largestLevelSize)
{
    inverseOut.resize (fftSize);
    if (largestLevelSize > 0)
        levelOut.resize (2 * largestLevelSize);
    else
        levelOut.release();
    // The pointer lists get one entry per input, and at least one. gatherCells never fills more
    // entries than their size.
    inputSpectra.assign (static_cast<size_t> (std::max (1, numInputs)), nullptr);
    irSpectra.assign (static_cast<size_t> (std::max (1, numInputs)), nullptr);
    cells.assign (static_cast<size_t> (std::max (1, numInputs)), nullptr);
    return fft.init (fftSize);
}

void JobScratch::release() noexcept
{
    fft.release();
    inverseOut.release();
    levelOut.release();
}

namespace
{
    /** Lists output o's contributing cells, each with its input's spectrum from
        `spectrum`; silent cells are skipped. Returns how many. */
    template <typename SpectrumOf>
    int gatherCells (const OutputJobInputs& job, int o, int partitions, JobScratch& scratch, SpectrumOf spectrum) noexcept
    {
        int count = 0;
        // One-to-One mode gives only input o, and no input when o is not below numInputs.
        const int first = job.oneToOne ? o : 0;
        const int last = job.oneToOne ? std::min (o + 1, job.numInputs) : job.numInputs;
        for (int i = first; i < last && count < static_cast<int> (scratch.cells.size()); ++i)
        {
            const IrMatrixCell* c = job.matrix->cell (o, i);
            if (c != nullptr && c->hasSpectra() && c->spectra.getCount() >= partitions)
            {
                scratch.cells[static_cast<size_t> (count)] = c;
                scratch.inputSpectra[static_cast<size_t> (count)] = spectrum (i);
                ++count;
            }
        }
        return count;
    }

    /** Adds partitions [from, to) of the gathered cells' products to output o's
        slots, partition k into the slot `shift` nearer than k. */
    void accumulate (OutputDataBuffer& out, int o, int from, int to, int shift, int count, JobScratch& scratch) noexcept
    {
        const int stride = out.getLayout().stride();
        for (int k = from; k < to && count > 0; ++k)
        {
            for (int j = 0; j < count; ++j)
                scratch.irSpectra[static_cast<size_t> (j)] = scratch.cells[static_cast<size_t> (j)]->spectra.item (k);
            // With shift 1, partition k lands in slot k - 1 because the ring has already turned.
            // For example, the previous input's partition 2 goes to the slot that is now one
            // period ahead.
            Vec::spectralMultiplyAccumulate (out.slot (o, k - shift), scratch.inputSpectra.data(), scratch.irSpectra.data(), count, stride);
        }
    }
} // namespace

void runOutputJob (const OutputJobInputs& job, int o, JobScratch& scratch) noexcept
{
    OutputDataBuffer& out = *job.output;
    const InputDataBuffer& input = *job.input;
    const int stride = out.getLayout().stride();
    const int half = out.getSlotLength();
    // The count never reaches past the ring the buffer was set up with.
    const int partitions = std::min (job.partitions, out.getPartitions());

    if (job.completesPeriod && job.startFromEmpty)
    {
        out.clearRow (o);
        for (int l = 0; l < job.levelCount; ++l)
            job.levels[l]->clearOutput (o);
    }

    const int tailTo = std::min (job.tailTo, partitions);
    if (job.tailFrom < tailTo)
    {
        // When a period is completed, the pending tail belongs to the previous input, whose
        // spectra became previousSpectrum at the transform. Otherwise the newest input is still
        // pending.
        const int count = job.completesPeriod
                              ? gatherCells (job, o, partitions, scratch, [&input] (int i) { return input.previousSpectrum (i); })
                              : gatherCells (job, o, partitions, scratch, [&input] (int i) { return input.spectrum (i); });
        accumulate (out, o, job.tailFrom, tailTo, job.completesPeriod ? 1 : 0, count, scratch);
    }
    if (! job.completesPeriod)
        return;

    const int count = gatherCells (job, o, partitions, scratch, [&input] (int i) { return input.spectrum (i); });
    // Partition 0 is heard in the coming period, so it must be in slot 0 before the inverse.
    accumulate (out, o, 0, std::min (1, partitions), 0, count, scratch);

    float* current = out.slot (o, 0);
    scratch.fft.inverse (current, scratch.inverseOut.data);
    // As in overlap-save, the first half of the inverse is circular wrap-around from the window's
    // older half, so only the second half becomes the time block.
    Vec::mulC (scratch.inverseOut.data + half, job.scale, out.timeBlock (o), half);
    // The levels add after mulC has written the head's result, since mulC overwrites the block.
    for (int l = 0; l < job.levelCount; ++l)
        job.levels[l]->addOutput (o, job.periodIndex, out.timeBlock (o));
    // The inverse overwrote the slot; it is reused as the furthest future slot.
    Vec::zero (current, 2 * stride);
}

} // namespace MN
