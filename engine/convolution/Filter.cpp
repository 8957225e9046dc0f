#include "engine/convolution/Filter.h"

#include "engine/convolution/InputDataBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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
    blockSize.store (block > 0 ? block : EngineSettings::defaultBlockSize, std::memory_order_relaxed);
    fftSize = settings.filterFftSize();
    halfSize = fftSize / 2;
    uniformOnly = settings.uniformPartitions;

    std::printf ("MN::Filter::create: setting fftsize to %d (%d/%d/%d)\n", fftSize, numInputs, numOutputs, mode);

    invFftSize = 1.0f / static_cast<float> (fftSize);
    // A filter built again starts as a new one would.
    irLength = initialIrLength;
    tailPending = 0;
    status.store (0, std::memory_order_relaxed);
    busyCount.store (0, std::memory_order_relaxed);
    audibleIrs.store (false, std::memory_order_release);
    if (irLength < fftSize)
        irLength = halfSize;

    plan = PartitionPlan::uniform (irLength, halfSize);
    setupLevels();
    prepareBuffers();
    irMatrix.allocate (numOutputs, numInputs, irLength, fftSize);
    partitionCount = IrMatrix::partitionsFor (irLength, halfSize);
    sampleRate = settings.sampleRate;
    inputBuffer = &sharedInputs;
    outputBuffer.setup (numOutputs, partitionCount, halfSize);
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
        if (levels[l] == nullptr)
            levels[l] = std::make_unique<ConvolutionLevel>();
        levels[l]->setup (plan.levels[l], halfSize, numInputs, numOutputs, static_cast<int> (l));
        levelPointers.push_back (levels[l].get());
        units += levels[l]->maxUnitsPerPeriod();
    }
    periodUnits.assign (static_cast<size_t> (units), LevelUnit {});
    periodIndex = 0;
}

bool Filter::updateIR (float gain)
{
    const int length = irMatrix.equaliseLengths();
    irLength = length;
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
    std::vector<const RealFft*> levelFfts;
    for (const auto& level : levels)
        levelFfts.push_back (&level->getFft());
    irMatrix.transform (length, fft, gain, mode == PropertiesBase::oneToOne, plan, levelFfts);
    bool anyAudible = false;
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
    if (! (headUnchanged && ! partitionsChanged && partner != nullptr && partner->irLength == length))
        outputBuffer.setup (numOutputs, plan.headPartitions, halfSize);
    refreshJobInputs();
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
    jobInputs.startFromEmpty = true;
    periodIndex = 0;
    startJobs();
}

int Filter::beginPeriod() noexcept
{
    const int count = static_cast<int> (levels.size());
    const int partitions = jobInputs.partitions;
    // An emptied ring owes nothing to the input before.
    jobInputs.tailFrom = jobInputs.startFromEmpty ? partitions : std::max (1, tailPending);
    jobInputs.tailTo = partitions;
    jobInputs.completesPeriod = true;
    jobInputs.periodIndex = periodIndex;
    tailPending = 1;
    periodWork = productWork * (jobInputs.tailTo - jobInputs.tailFrom + 1) + transformWork;
    if (count == 0)
        return numOutputs;

    int units = 0;
    for (int l = 0; l < count; ++l)
    {
        levels[static_cast<size_t> (l)]->writeInputs (*inputBuffer, periodIndex);
        const int added = levels[static_cast<size_t> (l)]->schedule (periodIndex, periodUnits.data() + units, l);
        for (int u = units; u < units + added; ++u)
            periodWork += levels[static_cast<size_t> (l)]->unitCost (periodUnits[static_cast<size_t> (u)], cellsPerOutput);
        units += added;
    }
    ++periodIndex;
    return numOutputs + units;
}

int Filter::beginTailSlice (double periodFraction) noexcept
{
    const int partitions = jobInputs.partitions;
    if (tailPending < 1 || tailPending >= partitions)
        return 0;
    // Even shares of the whole period's work, of which the block that completes
    // it keeps the transforms and partition 0: the tail is done that much sooner.
    const double periodInPartitions = productWork > 0.0 ? partitions + (transformWork + forwardWork) / productWork : partitions;
    const int wanted = std::min (partitions, 1 + static_cast<int> (std::ceil (periodFraction * periodInPartitions)));
    if (wanted <= tailPending)
        return 0;
    jobInputs.tailFrom = tailPending;
    jobInputs.tailTo = wanted;
    jobInputs.completesPeriod = false;
    tailPending = wanted;
    periodWork = productWork * (wanted - jobInputs.tailFrom);
    return numOutputs;
}

void Filter::runJob (int j, JobScratch& scratch) noexcept
{
    if (j < numOutputs)
    {
        MN::runOutputJob (jobInputs, j, scratch);
        return;
    }
    const LevelUnit& unit = periodUnits[static_cast<size_t> (j - numOutputs)];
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
    cellsPerOutput = static_cast<double> (shape.cells) / numOutputs;
    productWork = numOutputs * cellsPerOutput * PartitionPlan::productCost (halfSize);
    transformWork = numOutputs * PartitionPlan::transformCost (fftSize);
    forwardWork = numInputs * PartitionPlan::transformCost (fftSize);
    jobInputs.levels = levelPointers.data();
    jobInputs.levelCount = static_cast<int> (levelPointers.size());
    jobInputs.oneToOne = mode == PropertiesBase::oneToOne;
    jobInputs.scale = invFftSize;
    jobInputs.startFromEmpty = false;
}

} // namespace MN
