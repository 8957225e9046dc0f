/*
 * Runs one level of a non-uniformly partitioned convolution in blocks of `size` samples, fed one
 * period of T samples at a time. Each period the audio thread calls writeInputs to store the
 * newest period in the input windows, then schedule to list that period's units. run executes a
 * unit on any thread. It either transforms an input's last two blocks, or multiplies input spectra
 * by IR partitions into a ring of future spectra and, with an output's last partition, transforms
 * the due slot back into outputBlocks. addOutput reads those blocks period by period once the
 * level's delay has passed.
 */
#include "engine/convolution/ConvolutionLevel.h"

#include "engine/convolution/InputDataBuffer.h"
#include "engine/convolution/IrMatrix.h"
#include "engine/convolution/OutputJob.h"
#include "engine/kit/VectorOps.h"

#include <algorithm>
#include <cmath>

namespace MN
{

void ConvolutionLevel::setup (const PartitionLevel& newLevel, int newPeriod, int inputs, int outputs)
{
    level = newLevel;
    period = newPeriod;
    // At least two periods make a block. Size 1024 with period 256 gives 4; size 256 with period
    // 256 gives 2, not 1.
    periodsPerBlock = std::max (2, level.size / std::max (1, period));
    numInputs = inputs;
    numOutputs = outputs;
    // The inputs' transforms take the first periods of a block's work, the
    // outputs' products and inverse transforms the rest, each part in even shares.
    transformPeriods = level.transformPeriods (period, inputs, outputs);
    // Each inverse transform's kept half is multiplied by this; size 1024 gives 1/2048.
    scale = 1.0f / static_cast<float> (2 * level.size);
    // The FFT is planned again only when the level's size changed, so a repeated setup with the
    // same size keeps the existing plan.
    if (fft.getSize() != 2 * level.size)
        fft.init (2 * level.size);
    windows.resize (inputs, windowBlocks * level.size);
    windows.clear();
    inputSpectra.resize (inputs, level.size);
    // Each output owns level.count spectra, reached through the ring, so slot k blocks ahead moves
    // as the ring turns.
    slots.resize (outputs * level.count, level.size);
    ring.resize (level.count);
    outputBlocks.resize (outputs, 2 * level.size);
    outputBlocks.clear();
}

void ConvolutionLevel::release() noexcept
{
    fft.release();
    windows.release();
    inputSpectra.release();
    slots.release();
    ring.release();
    outputBlocks.release();
}

int ConvolutionLevel::maxUnitsPerPeriod() const noexcept
{
    return std::max (numInputs, numOutputs);
}

double ConvolutionLevel::unitCost (const LevelUnit& unit, double cellsPerOutput) const noexcept
{
    const double transform = PartitionPlan::transformCost (2 * level.size);
    if (unit.kind == LevelUnit::transformInput)
        return transform;
    const int partitions = unit.lastPartition - unit.firstPartition;
    return cellsPerOutput * partitions * PartitionPlan::productCost (level.size) + (unit.finishBlock ? transform : 0.0);
}

void ConvolutionLevel::writeInputs (const InputDataBuffer& inputs, int64_t periodIndex) noexcept
{
    const int64_t block = periodIndex / periodsPerBlock;
    // Example with size 1024, period 256 and 4 periods per block: periodIndex 9 lies in block 2,
    // at offset 2 % 3 × 1024 + 1 × 256 = 2304.
    const int position = static_cast<int> (block % windowBlocks) * level.size + static_cast<int> (periodIndex % periodsPerBlock) * period;
    for (int i = 0; i < numInputs; ++i)
        windows.copyIntoRow (i, inputs.newestPeriod (i), period, position);
}

int ConvolutionLevel::schedule (int64_t periodIndex, LevelUnit* units, int levelIndex) noexcept
{
    const int m = periodsPerBlock;
    // Periods 0 to m-2 only fill block 0, so they have no work.
    if (periodIndex < m - 1)
        return 0;
    // Period m-1 completes block 0 and has phase 0. With m = 4, periods 3 to 6 have phases 0 to 3
    // and all work for block 0; period 7 starts block 1's work.
    const int phase = static_cast<int> ((periodIndex + 1) % m);
    LevelUnit unit;
    unit.level = levelIndex;
    unit.block = (periodIndex + 1) / m - 1;
    int count = 0;

    if (phase < transformPeriods)
    {
        // The block just completed: the last one's outputs have all been transformed back.
        if (phase == 0)
            ring.rotate();
        unit.kind = LevelUnit::transformInput;
        // Inputs are split evenly over the transform periods. With 5 inputs and 2 periods, phase 0
        // takes inputs 0 and 1, and phase 1 takes inputs 2 to 4.
        for (unit.index = numInputs * phase / transformPeriods; unit.index < numInputs * (phase + 1) / transformPeriods; ++unit.index)
            units[count++] = unit;
        return count;
    }

    // The outputs' products, output by output and partition by partition, in
    // even shares of the remaining periods; an output whose last partition is
    // added transforms its block back in the same unit.
    const int productPeriods = m - transformPeriods;
    const int share = phase - transformPeriods;
    const int64_t items = static_cast<int64_t> (numOutputs) * level.count;
    // Items are (output, partition) pairs cut into even shares. For one output with 5 partitions
    // over 2 periods, share 0 gives partitions [0, 2) without finishBlock, and share 1 gives [2,
    // 5) with it. A share that spans several outputs yields one unit per output.
    const int64_t last = items * (share + 1) / productPeriods;
    unit.kind = LevelUnit::accumulateOutput;
    for (int64_t item = items * share / productPeriods; item < last;)
    {
        const int o = static_cast<int> (item / level.count);
        const int64_t outputEnd = static_cast<int64_t> (o + 1) * level.count;
        const int64_t end = std::min (last, outputEnd);
        unit.index = o;
        unit.firstPartition = static_cast<int> (item - static_cast<int64_t> (o) * level.count);
        unit.lastPartition = static_cast<int> (end - static_cast<int64_t> (o) * level.count);
        unit.finishBlock = end == outputEnd;
        units[count++] = unit;
        item = end;
    }
    return count;
}

void ConvolutionLevel::run (const LevelUnit& unit, const IrMatrix& matrix, bool oneToOne, JobScratch& scratch) noexcept
{
    if (unit.kind == LevelUnit::transformInput)
        transform (unit.index, unit.block, scratch);
    else
        accumulate (unit, matrix, oneToOne, scratch);
}

void ConvolutionLevel::transform (int input, int64_t block, JobScratch& scratch) noexcept
{
    const float* blocks = windows.row (input);
    float* window = scratch.levelOut.data;
    // The first block after a start hears silence before it.
    if (block == 0)
        Vec::zero (window, level.size);
    else
        Vec::copy (blocks + static_cast<int> ((block - 1) % windowBlocks) * level.size, window, level.size);
    Vec::copy (blocks + static_cast<int> (block % windowBlocks) * level.size, window + level.size, level.size);
    // The window is the previous block followed by the current one, 2·size samples, transformed
    // into this input's spectrum.
    fft.forward (window, inputSpectra.item (input));
}

void ConvolutionLevel::accumulate (const LevelUnit& unit, const IrMatrix& matrix, bool oneToOne, JobScratch& scratch) noexcept
{
    const int o = unit.index;
    const int stride = slots.getLayout().stride();

    int count = 0;
    // One-to-one uses only cell (o, o), and none when o is not below numInputs.
    const int firstInput = oneToOne ? o : 0;
    const int lastInput = oneToOne ? std::min (o + 1, numInputs) : numInputs;
    // Cells without this level's spectra are skipped, and the list stops at the scratch's
    // capacity. With no cells left, count is 0 and no product is made.
    for (int i = firstInput; i < lastInput && count < static_cast<int> (scratch.cells.size()); ++i)
    {
        const IrMatrixCell* c = matrix.cell (o, i);
        if (c != nullptr && c->hasLevelSpectra (unit.level, level.count))
        {
            scratch.cells[static_cast<size_t> (count)] = c;
            scratch.inputSpectra[static_cast<size_t> (count)] = inputSpectra.item (i);
            ++count;
        }
    }

    // IR partition k, times this block's input spectrum, belongs to the output k level blocks
    // later, so it is accumulated into the ring slot k ahead.
    for (int k = unit.lastPartition - 1; k >= unit.firstPartition && count > 0; --k)
    {
        for (int j = 0; j < count; ++j)
            scratch.irSpectra[static_cast<size_t> (j)] = scratch.cells[static_cast<size_t> (j)]->levelSpectra[unit.level]->item (k);
        Vec::spectralMultiplyAccumulate (slot (o, k), scratch.inputSpectra.data(), scratch.irSpectra.data(), count, stride);
    }

    if (! unit.finishBlock)
        return;
    // Slot 0 holds the output block now due. It is transformed back, its second half is scaled
    // into the outputBlocks half chosen by block parity, and it is zeroed so it can hold the
    // furthest future block after the ring turns.
    float* current = slot (o, 0);
    float* out = scratch.levelOut.data;
    fft.inverse (current, out);
    Vec::mulC (out + level.size, scale, outputBlocks.row (o) + static_cast<int> (unit.block % 2) * level.size, level.size);
    Vec::zero (current, 2 * stride);
}

void ConvolutionLevel::addOutput (int o, int64_t periodIndex, float* block) const noexcept
{
    // Output only exists from the level's delay on. Before that, the block is left untouched.
    const int64_t sincePeriods = periodIndex - level.delayInPeriods (period);
    if (sincePeriods < 0)
        return;
    // Example: 9 periods past the delay with 4 periods per block gives level block 2, so the first
    // half of the output row, at segment 1, offset 256 for period 256.
    const int64_t levelBlock = sincePeriods / periodsPerBlock;
    const int segment = static_cast<int> (sincePeriods % periodsPerBlock);
    Vec::addI (outputBlocks.row (o) + static_cast<int> (levelBlock % 2) * level.size + segment * period, block, period);
}

void ConvolutionLevel::clearOutput (int o) noexcept
{
    // An output's count slots are contiguous (o·count up to o·count + count − 1), so one zeroing
    // covers all of them.
    Vec::zero (slots.item (o * level.count), level.count * slots.getLayout().floats());
}

} // namespace MN
