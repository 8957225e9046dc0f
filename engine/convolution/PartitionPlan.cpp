#include "engine/convolution/PartitionPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace MN
{

namespace
{
int partitionsOf (int length, int size) noexcept
{
    return std::max (1, (length + size - 1) / size);
}

// The largest level FFT: beyond it the transforms no longer pay.
constexpr int maxLevelSizeLimit = 1 << 18;
} // namespace

double PartitionPlan::transformCost (int fftSize) noexcept
{
    // A real FFT, against the 8 flops of one complex multiply-accumulate; FFTW
    // runs at a lower rate per flop than the streaming products.
    const double n = fftSize;
    return 2.5 * n * std::log2 (n);
}

double PartitionPlan::productCost (int halfSize) noexcept
{
    return 8.0 * (halfSize + 1);
}

int PartitionPlan::coveredLength() const noexcept
{
    int covered = headPartitions * period;
    for (const auto& level : levels)
        covered = std::max (covered, level.offset + level.count * level.size);
    return covered;
}

int PartitionLevel::transformPeriods (int period, int inputs, int outputs) const noexcept
{
    const int periods = std::max (2, periodsPerBlock (std::max (1, period)));
    const double forward = inputs * PartitionPlan::transformCost (2 * size);
    const double backward = outputs * (static_cast<double> (inputs) * count * PartitionPlan::productCost (size)
                                       + PartitionPlan::transformCost (2 * size));
    const int byWork = static_cast<int> (std::lround (periods * forward / (forward + backward)));
    return std::clamp (byWork, 1, periods - 1);
}

bool PartitionPlan::operator== (const PartitionPlan& other) const noexcept
{
    if (period != other.period || headPartitions != other.headPartitions || levels.size() != other.levels.size())
        return false;
    for (size_t l = 0; l < levels.size(); ++l)
        if (levels[l].size != other.levels[l].size || levels[l].offset != other.levels[l].offset || levels[l].count != other.levels[l].count)
            return false;
    return true;
}

PartitionPlan PartitionPlan::uniform (int irLength, int period)
{
    PartitionPlan plan;
    plan.period = std::max (1, period);
    plan.headPartitions = partitionsOf (irLength, plan.period);
    return plan;
}

PartitionPlan PartitionPlan::growing (int irLength, int period, int firstRatio, int growth, int maxLevelSize)
{
    PartitionPlan plan;
    plan.period = std::max (1, period);
    const int t = plan.period;
    // Each level's offset is 2 * size - T: its output is needed exactly when
    // its spread work is done.
    plan.headPartitions = 2 * firstRatio - 1;
    if (irLength <= plan.headPartitions * t || firstRatio < 2)
        return uniform (irLength, period);

    int size = firstRatio * t;
    int offset = plan.headPartitions * t;
    while (offset < irLength)
    {
        const int remaining = irLength - offset;
        const int regular = 2 * growth - 2;
        const long nextSize = static_cast<long> (size) * growth;
        const bool last = remaining <= regular * size || nextSize > maxLevelSize || growth < 2;
        const int count = last ? partitionsOf (remaining, size) : regular;
        plan.levels.push_back ({ size, offset, count });
        offset += count * size;
        size = static_cast<int> (nextSize);
    }
    return plan;
}

double PartitionPlan::estimatedCost (const PartitionPlan& plan, const Shape& shape)
{
    const int t = plan.period;
    const double transforms = shape.inputs + shape.outputs;
    double cost = transforms * transformCost (2 * t) + shape.cells * plan.headPartitions * productCost (t);
    for (const auto& level : plan.levels)
    {
        const double periods = level.periodsPerBlock (t);
        // Copying the inputs into the level's windows and the outputs back.
        const double copies = 2.0 * transforms * t;
        cost += (transforms * transformCost (2 * level.size) + shape.cells * level.count * productCost (level.size)) / periods + copies;
    }
    return cost;
}

double PartitionPlan::heaviestPeriodCost (const PartitionPlan& plan, const Shape& shape)
{
    const int t = plan.period;
    const double transforms = shape.inputs + shape.outputs;
    double cost = transforms * transformCost (2 * t) + shape.cells * plan.headPartitions * productCost (t);
    for (const auto& level : plan.levels)
    {
        const int periods = std::max (2, level.periodsPerBlock (t));
        const int forwardPeriods = level.transformPeriods (t, shape.inputs, shape.outputs);
        const int productPeriods = periods - forwardPeriods;
        const double transform = transformCost (2 * level.size);
        const double forward = std::ceil (static_cast<double> (shape.inputs) / forwardPeriods) * transform;
        // An even share of the outputs' partitions, whole partitions only; each
        // output whose last partition is in the share is transformed back in it.
        const double share = std::ceil (static_cast<double> (shape.outputs) * level.count / productPeriods);
        const double completed = std::min<double> (shape.outputs, std::ceil (share / level.count) + 1.0);
        const double cellsPerOutput = static_cast<double> (shape.cells) / std::max (1, shape.outputs);
        const double backward = share * cellsPerOutput * productCost (level.size) + completed * transform;
        cost += std::max (forward, backward) + 2.0 * transforms * t;
    }
    return cost;
}

PartitionPlan PartitionPlan::choose (const Shape& shape)
{
    const PartitionPlan uniformPlan = uniform (shape.irLength, shape.period);
    if (shape.period < 1 || shape.irLength <= 3 * shape.period)
        return uniformPlan;
    // Levels cost more than the estimate says (copies, more jobs, the larger
    // transforms' cache misses), so they must promise a clear gain.
    constexpr double requiredGain = 0.85;
    // Padding the last level may not cost much more memory than the uniform plan.
    const double memoryBound = 1.1 * uniformPlan.coveredLength();
    PartitionPlan best = uniformPlan;
    const double uniformCost = estimatedCost (uniformPlan, shape);
    double bestCost = requiredGain * uniformCost;

    for (int firstRatio = 2; firstRatio <= 64; firstRatio *= 2)
        for (int growth = 2; growth <= 8; growth *= 2)
            for (int maxSize = firstRatio * shape.period; maxSize <= maxLevelSizeLimit; maxSize *= 2)
            {
                const PartitionPlan candidate = growing (shape.irLength, shape.period, firstRatio, growth, maxSize);
                if (candidate.isUniform() || candidate.coveredLength() > memoryBound)
                    continue;
                const double cost = estimatedCost (candidate, shape);
                // Lumpy periods make late blocks: a plan's worst period may not
                // cost more than both twice its mean and any uniform period.
                if (heaviestPeriodCost (candidate, shape) > std::max (2.0 * cost, uniformCost))
                    continue;
                if (cost < bestCost)
                {
                    best = candidate;
                    bestCost = cost;
                }
            }
    return best;
}

} // namespace MN
