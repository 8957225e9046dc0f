#pragma once

#include "engine/convolution/PartitionPlan.h"
#include "engine/kit/ArrayOf.h"
#include "engine/kit/ArrayOfArrays.h"
#include "engine/kit/RealFft.h"
#include "engine/kit/Spectrum.h"

#include <cstdint>

namespace MN
{

class InputDataBuffer;
class IrMatrix;
class JobScratch;

/** One unit of a level's work in a period, run as a job of that period. */
struct LevelUnit
{
    enum Kind : unsigned char { transformInput, accumulateOutput };

    int level = 0;
    Kind kind = transformInput;
    bool finishBlock = false;      // accumulateOutput: then transform the block back
    int index = 0;                 // input or output
    int firstPartition = 0;        // accumulateOutput: [first, last)
    int lastPartition = 0;
    int64_t block = 0;             // the level block the unit works for
};

/** The state of one level of a non-uniformly partitioned filter: its inputs'
    last blocks and their spectra, each output's ring of
    future spectra, and each output's last two blocks of time output.

    A level block of input is complete every size / T periods. The work for it
    is spread over the periods that follow, in even shares: the inputs'
    transforms in the first ones, then each output's products and, with its
    last partition, its inverse transform, all by the block's last period. The
    head reads the block's output from the period after that on.

    Threading: setup and release off the audio thread; the audio thread writes
    the windows and turns the ring between periods, when no unit runs; units of
    one period touch disjoint data and run on any thread, wait-free. */
class ConvolutionLevel
{
public:
    /** Off the audio thread, allocates. */
    void setup (const PartitionLevel& level, int period, int inputs, int outputs);
    void release() noexcept;

    const PartitionLevel& getLevel() const noexcept { return level; }
    int getPeriodsPerBlock() const noexcept { return periodsPerBlock; }
    const RealFft& getFft() const noexcept { return fft; }
    /** Loading thread, while the level's filter does not play. */
    void takeMeasuredPlans() { fft.takeMeasuredPlans(); }

    /** Audio thread, between periods: the newest period of every input into
        the windows, for the period that started at `periodIndex`. */
    void writeInputs (const InputDataBuffer& inputs, int64_t periodIndex) noexcept;
    /** Audio thread, between periods: the units of the period `periodIndex`,
        appended to units; returns how many. Turns the ring at a block's start. */
    int schedule (int64_t periodIndex, LevelUnit* units, int levelIndex) noexcept;

    /** Any thread, wait-free: one unit (see LevelUnit). */
    void run (const LevelUnit& unit, const IrMatrix& matrix, bool oneToOne, JobScratch& scratch) noexcept;

    /** Head job of output o, wait-free: adds this level's output for the
        period `periodIndex` to block (T samples), if it has any yet. */
    void addOutput (int o, int64_t periodIndex, float* block) const noexcept;
    /** Head job of output o, wait-free: empties o's future spectra. */
    void clearOutput (int o) noexcept;

    size_t dataBytes() const noexcept
    {
        return windows.dataBytes() + inputSpectra.dataBytes() + slots.dataBytes() + outputBlocks.dataBytes();
    }
    /** Units one period can need at most. */
    int maxUnitsPerPeriod() const noexcept;
    /** Estimated work of a unit (PartitionPlan's cost units), with
        cellsPerOutput cells convolved per output. */
    double unitCost (const LevelUnit& unit, double cellsPerOutput) const noexcept;

private:
    void transform (int input, int64_t block, JobScratch& scratch) noexcept;
    void accumulate (const LevelUnit& unit, const IrMatrix& matrix, bool oneToOne, JobScratch& scratch) noexcept;
    float* slot (int output, int blocksAhead) noexcept { return slots.item (output * level.count + ring[blocksAhead]); }

    PartitionLevel level;
    int period = 0;
    int periodsPerBlock = 1;
    int transformPeriods = 1;     // the first periods of a block's work, which transform the inputs
    int numInputs = 0;
    int numOutputs = 0;
    float scale = 1.0f;
    RealFft fft;
    // Each input's last blocks of `size` samples, block c at c % windowBlocks:
    // the next block is written while a delayed transform still reads two.
    static constexpr int windowBlocks = 3;
    ArrayOfArrays<float> windows;     // [input][windowBlocks * size]
    SpectrumArray inputSpectra;       // [input]
    SpectrumArray slots;              // [output * count + ring[k]]
    IndexCircularBuffer ring;
    ArrayOfArrays<float> outputBlocks; // [output][2 * size]: blocks c % 2
};

} // namespace MN
