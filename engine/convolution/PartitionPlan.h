#pragma once

#include <vector>

namespace MN
{

/** One level of non-uniform partitions: `count` partitions of `size` samples
    (a multiple of the period T), covering IR samples [offset, offset + count * size).

    A level works in blocks of `size` input samples. Its work for a block is
    spread over the size / T periods that follow the block, and its output is
    first heard size / T periods after that, which is why offset + T is exactly
    2 * size: the IR samples before the offset are covered by faster levels. */
struct PartitionLevel
{
    int size = 0;
    int offset = 0;
    int count = 0;

    int periodsPerBlock (int period) const noexcept { return size / period; }
    /** Of a block's periods, how many transform the inputs; the rest add the
        outputs' products and transform them back. The split follows the
        estimated work of full rows of cells, so no period carries a whole stage. */
    int transformPeriods (int period, int inputs, int outputs) const noexcept;
    /** Periods between the start of a level block's input and its output. */
    int delayInPeriods (int period) const noexcept { return offset / period; }
};

/** How a filter cuts its IRs: `headPartitions` partitions of the period T,
    computed every period, then slower levels of growing partitions. With no
    levels this is uniform partitioning.

    Chosen by an estimate of the work per period for the matrix's shape, so a
    uniform plan stays where it is cheapest (short IRs, large periods, many
    cells per transform). */
struct PartitionPlan
{
    int period = 0;
    int headPartitions = 1;
    std::vector<PartitionLevel> levels;

    bool isUniform() const noexcept { return levels.empty(); }
    /** IR samples the plan's partitions cover (at least the IR length). */
    int coveredLength() const noexcept;
    int largestLevelSize() const noexcept { return levels.empty() ? 0 : levels.back().size; }
    bool operator== (const PartitionPlan& other) const noexcept;

    /** The shape whose cost the plan is chosen for. */
    struct Shape
    {
        int irLength = 0;
        int period = 0;
        int inputs = 1;
        int outputs = 1;
        int cells = 1;   // cells that are convolved (loaded, and used by the mode)
    };

    /** P = ceil(L / T) partitions of T. */
    static PartitionPlan uniform (int irLength, int period);
    /** The head's first level is firstRatio * T long; each later level is
        `growth` times the one before, up to maxLevelSize, which the last level
        keeps for the rest of the IR. */
    static PartitionPlan growing (int irLength, int period, int firstRatio, int growth, int maxLevelSize);
    /** The cheapest plan for the shape by estimatedCost, among uniform and
        growing plans, within the memory bound, whose heaviest period costs no
        more than twice its mean or than every period of the uniform plan. */
    static PartitionPlan choose (const Shape& shape);
    /** Relative work per period: transforms and spectral products. */
    static double estimatedCost (const PartitionPlan& plan, const Shape& shape);
    /** Relative work of the plan's heaviest period: every level's heaviest
        share of its block falls into one period when their blocks start together. */
    static double heaviestPeriodCost (const PartitionPlan& plan, const Shape& shape);
    /** The units of estimatedCost: one real FFT of fftSize, and one spectral
        multiply-accumulate of a partition of halfSize. */
    static double transformCost (int fftSize) noexcept;
    /** Cost units one core gets through per second, on the slow side. */
    static constexpr double costUnitsPerSecond = 1.0e10;
    static double productCost (int halfSize) noexcept;
};

} // namespace MN
