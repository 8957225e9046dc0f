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

void runOutputJob (const OutputJobInputs& job, int o, JobScratch& scratch) noexcept
{
    OutputDataBuffer& out = *job.output;
    const IrMatrix& matrix = *job.matrix;
    const int stride = out.getLayout().stride();
    const int half = out.getSlotLength();
    const int partitions = std::min (job.partitions, out.getPartitions());

    if (job.startFromEmpty)
    {
        out.clearRow (o);
        for (int l = 0; l < job.levelCount; ++l)
            job.levels[l]->clearOutput (o);
    }

    // The contributing cells, each with its input's spectrum; silent cells are skipped.
    int count = 0;
    const int first = job.oneToOne ? o : 0;
    const int last = job.oneToOne ? std::min (o + 1, job.numInputs) : job.numInputs;
    for (int i = first; i < last && count < static_cast<int> (scratch.cells.size()); ++i)
    {
        const IrMatrixCell* c = matrix.cell (o, i);
        if (c != nullptr && c->hasSpectra() && c->spectra.getCount() >= partitions)
        {
            scratch.cells[static_cast<size_t> (count)] = c;
            scratch.inputSpectra[static_cast<size_t> (count)] = job.input->spectrum (i);
            ++count;
        }
    }

    for (int k = 0; k < partitions && count > 0; ++k)
    {
        for (int j = 0; j < count; ++j)
            scratch.irSpectra[static_cast<size_t> (j)] = scratch.cells[static_cast<size_t> (j)]->spectra.item (k);
        Vec::spectralMultiplyAccumulate (out.slot (o, k), scratch.inputSpectra.data(), scratch.irSpectra.data(), count, stride);
    }

    float* current = out.slot (o, 0);
    scratch.fft.inverse (current, scratch.inverseOut.data);
    Vec::mulC (scratch.inverseOut.data + half, job.scale, out.timeBlock (o), half);
    for (int l = 0; l < job.levelCount; ++l)
        job.levels[l]->addOutput (o, job.periodIndex, out.timeBlock (o));
    // The inverse overwrote the slot; it is reused as the furthest future slot.
    Vec::zero (current, 2 * stride);
}

} // namespace MN
