/*
 * Builds and runs one convolution filter: a head of uniform N/2 partitions served by output jobs,
 * plus the longer levels of a PartitionPlan, each run by a ConvolutionLevel. create sizes
 * everything for an initial IR length. updateIR equalises the matrix's lengths, picks a plan,
 * transforms the IRs and rebuilds only what changed. Each period goes through
 * beginInputTransforms, then beginPeriod, and then optionally beginTailSlice or
 * beginDeferredUnits. Each of these returns a job count and sets the schedule and jobInputs that
 * runJob reads to tell whether a job index is an input transform, an output job or a level unit.
 */
#include "engine/convolution/Filter.h"

#include "engine/convolution/InputDataBuffer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

namespace MN
{

void Filter::create (const EngineSettings& settings, InputDataBuffer& sharedInputs, SharedLog log, int serialNumber)
{
    serial = serialNumber;
    logger = std::move (log);

    numInputs = settings.clampedInputs();
    numOutputs = settings.clampedOutputs();
    mode = settings.mode;
    const int block = settings.samplesPerBlock;
    // Stored relaxed at setup time. A block size of 0 or below becomes 512.
    blockSize.store (block > 0 ? block : EngineSettings::defaultBlockSize, std::memory_order_relaxed);
    fftSize = settings.filterFftSize();
    halfSize = fftSize / 2;
    uniformOnly = settings.uniformPartitions;

    // To the engine's log, not stdout: a program that prints its own status
    // there (vevidove jack) must not have to divert the whole process's output.
    if (logger != nullptr)
        logger->logMessage ("MN::Filter::create: setting fftsize to " + std::to_string (fftSize) + " (" + std::to_string (numInputs)
                            + "/" + std::to_string (numOutputs) + "/" + std::to_string (mode) + ")");

    invFftSize = 1.0f / static_cast<float> (fftSize);
    // A filter built again starts as a new one would.
    irLength = initialIrLength;
    // The status and busy counters start from zero, and the filter reports no audible IRs until
    // updateIR finds spectra.
    status.store (0, std::memory_order_relaxed);
    busyCount.store (0, std::memory_order_relaxed);
    audibleIrs.store (false, std::memory_order_release);
    if (irLength < fftSize)
        irLength = halfSize;

    // The first plan is uniform for the initial length, with N/2 as its period; the levels are
    // built from it.
    plan = PartitionPlan::uniform (irLength, halfSize);
    setupLevels();
    prepareBuffers();
    // The matrix has one row per output and one column per input.
    irMatrix.allocate (numOutputs, numInputs, irLength, fftSize);
    partitionCount = IrMatrix::partitionsFor (irLength, halfSize);
    sampleRate = settings.sampleRate;
    inputBuffer = &sharedInputs;
    outputBuffer.setup (numOutputs, partitionCount, halfSize);
    // Called last, so the job inputs point at the buffers and plan just set up.
    refreshJobInputs();
}

void Filter::prepareBuffers()
{
    fft.init (fftSize);
    callerScratch.configure (fftSize, numInputs, plan.largestLevelSize());
}

PartitionPlan::Shape Filter::shapeFor (int length) const noexcept
{
    PartitionPlan::Shape shape;
    shape.irLength = length;
    shape.period = halfSize;
    shape.inputs = numInputs;
    shape.outputs = numOutputs;
    shape.cells = 0;
    // Only loaded cells count, and in one-to-one mode only those on the diagonal. The count is
    // kept at least 1, so an empty matrix is costed as one cell.
    for (int o = 0; o < irMatrix.getRows(); ++o)
        for (int i = 0; i < irMatrix.getCols(); ++i)
        {
            const IrMatrixCell* c = irMatrix.cell (o, i);
            if (c->loaded && (mode != PropertiesBase::oneToOne || o == i))
                ++shape.cells;
        }
    shape.cells = std::max (1, shape.cells);
    return shape;
}

void Filter::setupLevels()
{
    levels.resize (plan.levels.size());
    levelPointers.clear();
    int units = 0;
    for (size_t l = 0; l < levels.size(); ++l)
    {
        // Existing level objects are reused; setup resizes their buffers to the new plan.
        if (levels[l] == nullptr)
            levels[l] = std::make_unique<ConvolutionLevel>();
        levels[l]->setup (plan.levels[l], halfSize, numInputs, numOutputs);
        levelPointers.push_back (levels[l].get());
        // The schedule's unit array holds the sum of every level's maximum, enough for one period
        // of all levels together.
        units += levels[l]->maxUnitsPerPeriod();
    }
    // Nothing a period of the old plan owes carries over: its units name freed levels.
    schedule = PeriodSchedule (units);
}

bool Filter::updateIR (float gain)
{
    // Every later size comes from this one equalised length.
    const int length = irMatrix.equaliseLengths (mode == PropertiesBase::oneToOne);
    irLength = length;
    // A matrix without cells is allocated at the equalised length before the transform.
    if (! irMatrix.hasCells())
        irMatrix.allocate (numOutputs, numInputs, length, fftSize);

    const PartitionPlan chosen = uniformOnly ? PartitionPlan::uniform (length, halfSize) : PartitionPlan::choose (shapeFor (length));
    const int largestBefore = plan.largestLevelSize();
    const bool planChanged = ! (chosen == plan);
    if (planChanged)
    {
        plan = chosen;
        setupLevels();
    }
    // Plans measured since this filter was made serve it from this matrix on.
    fft.takeMeasuredPlans();
    callerScratch.fft.takeMeasuredPlans();
    std::vector<const RealFft*> levelFfts;
    for (const auto& level : levels)
    {
        level->takeMeasuredPlans();
        levelFfts.push_back (&level->getFft());
    }
    irMatrix.transform (length, fft, gain, mode == PropertiesBase::oneToOne, plan, levelFfts);
    bool anyAudible = false;
    // The search stops at the first cell with spectra.
    for (int row = 0; row < irMatrix.getRows() && ! anyAudible; ++row)
        for (int col = 0; col < irMatrix.getCols() && ! anyAudible; ++col)
            anyAudible = irMatrix.cell (row, col)->hasSpectra();
    audibleIrs.store (anyAudible, std::memory_order_release);

    // The workers' scratch holds the largest level's transform.
    const bool scratchChanged = plan.largestLevelSize() != largestBefore;
    if (scratchChanged)
        callerScratch.configure (fftSize, numInputs, plan.largestLevelSize());

    const int newPartitions = IrMatrix::partitionsFor (length, halfSize);
    const bool partitionsChanged = newPartitions != partitionCount;
    partitionCount = newPartitions;
    const bool headUnchanged = plan.headPartitions == outputBuffer.getPartitions();
    // The output buffer is kept only when the head partitions and partition count are unchanged
    // and a partner filter exists with the same IR length. Otherwise it is set up again for the
    // new head.
    if (! (headUnchanged && ! partitionsChanged && partner != nullptr && partner->irLength == length))
        outputBuffer.setup (numOutputs, plan.headPartitions, halfSize);
    refreshJobInputs();
    // True when the partition count or the scratch size changed.
    return partitionsChanged || scratchChanged;
}

size_t Filter::dataBytes() const noexcept
{
    size_t bytes = irMatrix.dataBytes() + outputBuffer.dataBytes() + callerScratch.dataBytes();
    for (const auto& level : levels)
        bytes += level->dataBytes();
    return bytes;
}

void Filter::release()
{
    for (auto& level : levels)
        level->release();
    levels.clear();
    levelPointers.clear();
    outputBuffer.release();
    callerScratch.release();
    fft.release();
}

void Filter::startJobsFromEmptyRing() noexcept
{
    // Restarts the level schedule at period 0 and makes the next period owe nothing to earlier
    // input.
    jobInputs.startFromEmpty = true;
    schedule.periodIndex = 0;
    startJobs();
}

int Filter::beginInputTransforms() noexcept
{
    schedule.transformingInputs = true;
    // In this dispatch every job index is an input window transform, and only the forward
    // transforms count as work.
    inputBuffer->beginTransforms();
    schedule.dispatchWork = forwardWork;
    return numInputs;
}

int Filter::beginPeriod() noexcept
{
    schedule.transformingInputs = false;
    const int count = static_cast<int> (levels.size());
    const int partitions = jobInputs.partitions;
    // An emptied ring owes nothing to the input before, nor to earlier level work.
    jobInputs.tailFrom = jobInputs.startFromEmpty ? partitions : std::max (1, schedule.tailPending);
    jobInputs.tailTo = partitions;
    jobInputs.completesPeriod = true;
    jobInputs.periodIndex = schedule.periodIndex;
    // The next slices continue after partition 0.
    schedule.tailPending = 1;
    schedule.dispatchWork = productWork * (jobInputs.tailTo - jobInputs.tailFrom + 1) + transformWork;
    schedule.unitsFrom = 0;
    schedule.unitCount = 0;
    schedule.unitsDone = 0;
    schedule.deferredUnitsWork = 0.0;
    schedule.doneThisPeriod = 0.0;
    // Without levels, the period's jobs are the output jobs alone.
    if (count == 0)
        return numOutputs;

    int units = 0;
    for (int l = 0; l < count; ++l)
    {
        levels[static_cast<size_t> (l)]->writeInputs (*inputBuffer, schedule.periodIndex);
        // Each level appends its units after the previous level's, into the one shared array.
        units += levels[static_cast<size_t> (l)]->schedule (schedule.periodIndex, schedule.units.data() + units, l);
    }
    // Advanced after every level has used it, so all levels see the same period.
    ++schedule.periodIndex;
    schedule.unitCount = units;
    const double work = unitsWork (0, units);
    // A level's units are due one period after the one that lists them at the
    // earliest (the head reads a level block from the period after its last
    // unit on): with several blocks to a period they wait for the next
    // period's blocks, which do them before it completes.
    if (spreadOverBlocks)
    {
        schedule.deferredUnitsWork = work;
        return numOutputs;
    }
    // Without spreading, all units run in this dispatch after the output jobs.
    schedule.unitsDone = units;
    schedule.dispatchWork += work;
    return numOutputs + units;
}

void Filter::fastForwardPeriods (int64_t periods) noexcept
{
    // A level's windows repeat every 3 of its blocks and its output blocks every 2.
    int64_t cycle = 1;
    // The cycle keeps every level's window and output positions unchanged. Levels with 4 and 8
    // periods per block give lcm(24, 48) = 48, so skipping 100 periods advances 96.
    for (const auto& level : levels)
        cycle = std::lcm (cycle, static_cast<int64_t> (6 * level->getPeriodsPerBlock()));
    schedule.periodIndex += periods / cycle * cycle;
}

int Filter::beginTailSlice (double periodFraction, bool lastBeforeCompletion) noexcept
{
    const int partitions = jobInputs.partitions;
    // Partitions 1 to partitions−1 of the previous period can still be owed.
    const bool tailLeft = schedule.tailPending >= 1 && schedule.tailPending < partitions;
    if (! tailLeft && schedule.unitsDone >= schedule.unitCount)
        return 0;
    schedule.transformingInputs = false;

    // Even shares of the whole period's work. A slice runs in the block after
    // the one that starts it: the deferred level units first (all of them
    // before the period completes), then the previous period's later
    // partitions. The block that completes the period also transforms the
    // inputs, so its slice is smaller by that; the first block of the next
    // period runs partition 0, the inverse transforms and what tail is left.
    const double periodTotal = schedule.deferredUnitsWork + productWork * partitions + transformWork + forwardWork;
    // Example: fraction 0.5 of a period total of 100, with 20 already done, leaves a budget of 30.
    double budget = periodFraction * periodTotal - schedule.doneThisPeriod - (lastBeforeCompletion ? forwardWork : 0.0);

    const int firstUnit = schedule.unitsDone;
    int units = schedule.unitsDone;
    for (; units < schedule.unitCount; ++units)
    {
        const double cost = unitsWork (units, units + 1);
        // The slice before completion takes every remaining unit whatever the budget, so all units
        // finish within the period.
        if (budget <= 0.0 && ! lastBeforeCompletion)
            break;
        budget -= cost;
        schedule.doneThisPeriod += cost;
    }
    int wanted = schedule.tailPending;
    if (tailLeft && productWork > 0.0 && budget > 0.0)
    {
        // The budget buys whole partitions, rounded up and capped at the head's count. A budget of
        // 25 with productWork 10 adds 3 partitions.
        wanted = std::min (partitions, schedule.tailPending + static_cast<int> (std::ceil (budget / productWork)));
        schedule.doneThisPeriod += productWork * (wanted - schedule.tailPending);
    }
    // Neither a unit nor a partition fits, so the slice dispatches no jobs.
    if (units == firstUnit && wanted == schedule.tailPending)
        return 0;

    jobInputs.tailFrom = schedule.tailPending;
    jobInputs.tailTo = wanted;
    jobInputs.completesPeriod = false;
    schedule.unitsFrom = firstUnit;
    schedule.unitsDone = units;
    schedule.tailPending = wanted;
    schedule.dispatchWork = productWork * (wanted - jobInputs.tailFrom) + unitsWork (firstUnit, units);
    return numOutputs + (units - firstUnit);
}

int Filter::beginDeferredUnits() noexcept
{
    if (schedule.unitsDone >= schedule.unitCount)
        return 0;
    schedule.transformingInputs = false;
    // This dispatch runs no head partitions, only the output jobs and all units still left.
    jobInputs.tailFrom = jobInputs.tailTo = 0;
    jobInputs.completesPeriod = false;
    schedule.unitsFrom = schedule.unitsDone;
    const int remaining = schedule.unitCount - schedule.unitsDone;
    schedule.unitsDone = schedule.unitCount;
    schedule.dispatchWork = unitsWork (schedule.unitsFrom, schedule.unitCount);
    return numOutputs + remaining;
}

double Filter::unitsWork (int from, int to) const noexcept
{
    double work = 0.0;
    for (int u = from; u < to; ++u)
    {
        const LevelUnit& unit = schedule.units[static_cast<size_t> (u)];
        work += levels[static_cast<size_t> (unit.level)]->unitCost (unit, cellsPerOutput);
    }
    return work;
}

void Filter::runJob (int j, JobScratch& scratch) noexcept
{
    // The flag set by the begin calls decides how job indices read: input windows, then outputs,
    // then level units from unitsFrom.
    if (schedule.transformingInputs)
    {
        inputBuffer->transformWindow (j, scratch.fft);
        return;
    }
    if (j < numOutputs)
    {
        MN::runOutputJob (jobInputs, j, scratch);
        return;
    }
    // Job numOutputs is the first unit of this dispatch, unitsFrom.
    const LevelUnit& unit = schedule.units[static_cast<size_t> (schedule.unitsFrom + j - numOutputs)];
    levels[static_cast<size_t> (unit.level)]->run (unit, irMatrix, mode == PropertiesBase::oneToOne, scratch);
}

void Filter::transformInputs (InputDataBuffer& inputs) noexcept
{
    inputs.transformWindows (fft);
}

void Filter::readBlock (float* const* outputs, int numOutputsGiven, int n, float gain) noexcept
{
    outputBuffer.readBlock (outputs, numOutputsGiven, n, gain);
}

void Filter::readCrossfade (float* const* outputs, int numOutputsGiven, int n, const Filter& outgoing,
                            int fadePosition, int fadeLength, float gain) noexcept
{
    outputBuffer.readCrossfade (outputs, numOutputsGiven, n, outgoing.outputBuffer, fadePosition, fadeLength, gain);
}

void Filter::refreshJobInputs() noexcept
{
    jobInputs.matrix = &irMatrix;
    jobInputs.input = inputBuffer;
    jobInputs.output = &outputBuffer;
    jobInputs.numInputs = numInputs;
    jobInputs.partitions = plan.headPartitions;
    const PartitionPlan::Shape shape = shapeFor (irLength);
    // For example, 4 loaded cells over 2 outputs gives 2 cells per output, which scales the
    // product costs used to share work over slices.
    cellsPerOutput = static_cast<double> (shape.cells) / numOutputs;
    productWork = numOutputs * cellsPerOutput * PartitionPlan::productCost (halfSize);
    transformWork = numOutputs * PartitionPlan::transformCost (fftSize);
    forwardWork = numInputs * PartitionPlan::transformCost (fftSize);
    jobInputs.levels = levelPointers.data();
    jobInputs.levelCount = static_cast<int> (levelPointers.size());
    jobInputs.oneToOne = mode == PropertiesBase::oneToOne;
    jobInputs.scale = invFftSize;
    // Only startJobsFromEmptyRing sets this again, so ordinary periods continue the previous
    // period's tail.
    jobInputs.startFromEmpty = false;
}

} // namespace MN
