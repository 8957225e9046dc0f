// The choice of partitions: which shapes get slower levels, and the timing
// rule every plan must keep.

#include "engine/convolution/PartitionPlan.h"

#include <gtest/gtest.h>

#include <iostream>

namespace MN::Test
{
namespace
{

struct PlanCase
{
    const char* name;
    // Fields are IR length, period, inputs, outputs and cell count; for example, { 48000, 1024,
    // 64, 64, 64 } describes a diagonal with 64 cells.
    PartitionPlan::Shape shape;
    bool expectLevels;
};

void PrintTo (const PlanCase& c, std::ostream* os) { *os << c.name; }

std::string describe (const PartitionPlan& plan)
{
    // Renders a plan as "head x period" followed by ", count x size @offset" for each level.
    std::string text = std::to_string (plan.headPartitions) + " x " + std::to_string (plan.period);
    for (const auto& level : plan.levels)
        text += ", " + std::to_string (level.count) + " x " + std::to_string (level.size) + " @" + std::to_string (level.offset);
    return text;
}

class PlanChoice : public ::testing::TestWithParam<PlanCase>
{
};

TEST_P (PlanChoice, CoversTheIrWithLevelsThatAreReadyWhenHeard)
{
    const PlanCase& c = GetParam();
    const PartitionPlan plan = PartitionPlan::choose (c.shape);
    // Prints each chosen plan so the choices can be read in the test log.
    std::cout << "  " << c.name << ": " << describe (plan) << "\n";
    EXPECT_EQ (! plan.isUniform(), c.expectLevels) << describe (plan);

    const int t = c.shape.period;
    EXPECT_EQ (plan.period, t);
    EXPECT_GE (plan.coveredLength(), c.shape.irLength);
    // Padding costs at most a tenth over the uniform plan's memory.
    EXPECT_LE (plan.coveredLength(), 1.1 * PartitionPlan::uniform (c.shape.irLength, t).coveredLength());

    // The first level must begin right where the head's partitions end.
    int next = plan.headPartitions * t;
    for (const auto& level : plan.levels)
    {
        EXPECT_EQ (level.offset, next) << "levels tile the IR without gaps";
        EXPECT_EQ (level.size % t, 0);
        EXPECT_GE (level.size, 2 * t);
        // In the growing case the first level has offset 448 with t 64, and 448 + 64 = 512 = 2 ×
        // 256.
        EXPECT_EQ (level.offset + t, 2 * level.size) << "output due exactly when the spread work ends";
        EXPECT_GE (level.count, 1);
        next = level.offset + level.count * level.size;
    }
    // Slower levels are chosen only when they cost no more than uniform partitions.
    EXPECT_LE (PartitionPlan::estimatedCost (plan, c.shape),
               PartitionPlan::estimatedCost (PartitionPlan::uniform (c.shape.irLength, t), c.shape));
}

INSTANTIATE_TEST_SUITE_P (
    Shapes, PlanChoice,
    ::testing::Values (PlanCase { "ShortIrStaysUniform", { 3000, 1024, 2, 2, 4 }, false },
                       PlanCase { "FullMatrixOfShortIrsStaysUniform", { 2048, 1024, 64, 64, 4096 }, false },
                       PlanCase { "LargePeriodStaysUniform", { 96000, 4096, 2, 2, 4 }, false },
                       PlanCase { "ZeroLatency64_LongIr", { 96000, 64, 2, 2, 4 }, true },
                       PlanCase { "ZeroLatency128_Matrix8", { 24000, 128, 8, 8, 64 }, true },
                       PlanCase { "Stereo_N2048_LongIr", { 96000, 1024, 2, 2, 4 }, true },
                       PlanCase { "Diagonal64_N2048", { 48000, 1024, 64, 64, 64 }, true },
                       PlanCase { "OddPeriod", { 20000, 37, 1, 1, 1 }, true }),
    [] (const ::testing::TestParamInfo<PlanCase>& info) { return std::string (info.param.name); });

TEST (PartitionPlan, GrowingPlanFollowsItsRatios)
{
    // Head of 2 * 4 - 1 partitions of 64, then 6 of 256, 6 of 1024, and the rest in 4096.
    const PartitionPlan plan = PartitionPlan::growing (40000, 64, 4, 4, 4096);
    ASSERT_EQ (plan.levels.size(), 3u);
    EXPECT_EQ (plan.headPartitions, 7);
    EXPECT_EQ (plan.levels[0].size, 256);
    EXPECT_EQ (plan.levels[0].count, 6);
    EXPECT_EQ (plan.levels[1].size, 1024);
    // 448 is the head, 7 × 64, and 6 × 256 = 1536 follows it, so the level starts at 1984.
    EXPECT_EQ (plan.levels[1].offset, 448 + 6 * 256);
    EXPECT_EQ (plan.levels[2].size, 4096);
    // The third level starts at 1984 + 6 × 1024 = 8128, leaving 31872 samples, which round up to 8
    // partitions of 4096.
    EXPECT_EQ (plan.levels[2].count, (40000 - 8128 + 4095) / 4096);
    // A 400-sample IR fits inside the 448-sample head, so no levels are needed.
    EXPECT_TRUE (PartitionPlan::growing (400, 64, 4, 4, 4096).isUniform()); // the head covers it
}

} // namespace
} // namespace MN::Test
