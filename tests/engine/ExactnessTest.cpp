// The engine's output against a double-precision direct convolution, over FFT
// sizes, block patterns, modes, IR lengths and matrix shapes.

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace MN::Test
{
namespace
{

struct ExactCase
{
    const char* name;
    int fftSize;
    // A positive value turns on zero latency and sets the block size; fftSize is then 0, and the
    // test reads the real size from the engine.
    int zeroLatencyBlock; // 0: off
    std::vector<int> blocks;
    int mode;
    int inputs;
    int outputs;
    int irLength;
    // Passed to makeIrSet so that some cells stay empty.
    int skipEvery;        // leave some cells unloaded
    // A positive value compares only that many final samples, which keeps the large cases short.
    int compareLast;      // 0: the whole output
    // Checked against the active plan: true means a non-uniform plan.
    bool levels = false;  // the IRs are long enough to be cut into slower levels
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo (const ExactCase& c, std::ostream* os) { *os << c.name; }

class Exactness : public ::testing::TestWithParam<ExactCase>
{
};

TEST_P (Exactness, MatchesDirectConvolution)
{
    const ExactCase& c = GetParam();
    TestProperties properties;
    properties.inputs = c.inputs;
    properties.outputs = c.outputs;
    properties.fftSize = c.fftSize;
    properties.mode = c.mode;
    properties.zeroLatency = c.zeroLatencyBlock > 0;
    // In zero-latency cases the block is the zero-latency size; otherwise it is the first block of
    // the pattern.
    properties.samplesPerBlock = c.zeroLatencyBlock > 0 ? c.zeroLatencyBlock : c.blocks.front();

    FilterEngine engine;
    engine.rebuild (EngineSettings::from (properties), MatrixOnRebuild::drop);
    // Taken from the engine because zero-latency cases pass fftSize 0.
    const int n = engine.getFftSize();
    ASSERT_TRUE (engine.hasFilters());

    const IrSet irs = makeIrSet (c.outputs, c.inputs, c.irLength, 17, c.skipEvery);
    ASSERT_TRUE (loadMatrix (engine, irs));
    // Lets the loaded matrix take over before the run, so the whole output comes from it.
    settleChange (engine, c.inputs, c.outputs, n / 2);
    ASSERT_FALSE (engine.isChangePending());
    EXPECT_EQ (! engine.activeFilter()->getPlan().isUniform(), c.levels);

    // Covers the IR's full length plus two FFT sizes and 1000 more samples.
    const int length = c.irLength + 2 * n + 1000;
    const int from = c.compareLast > 0 ? length - c.compareLast : 0;
    const Signal input = makeNoise (c.inputs, length, 99);
    const Signal output = runEngine (engine, input, c.outputs, c.blocks);
    // The reference is delayed by n/2, the engine's latency, and pairs input i only with output i
    // in oneToOne mode.
    const Signal expected = referenceConvolution (input, irs, c.outputs, n / 2, c.mode == PropertiesBase::oneToOne, from);

    // Requires a clearly non-silent reference so the relative error means something.
    ASSERT_GT (peak (expected, from), 0.1f);
    EXPECT_LT (relativeError (output, expected, from), 1e-5);
    EXPECT_EQ (engine.getActiveStatus(), 0);
}

// A fixed installation runs for weeks: at zero latency with blocks of 64 the
// period counter passes 2^31 after 33 days. Levels index their buffers by it.
TEST (ExactnessOverLongRuns, APeriodCounterPast32BitsStaysExact)
{
    TestProperties properties;
    properties.inputs = 2;
    properties.outputs = 2;
    properties.zeroLatency = true;
    properties.samplesPerBlock = 64;
    FilterEngine engine;
    engine.rebuild (EngineSettings::from (properties), MatrixOnRebuild::drop);
    const IrSet irs = makeIrSet (2, 2, 6000, 23);
    ASSERT_TRUE (loadMatrix (engine, irs));
    settleChange (engine, 2, 2, 64);
    ASSERT_FALSE (engine.activeFilter()->getPlan().isUniform());

    // Starting at INT32_MAX - 200 = 2^31 - 201 and running 400 periods ends at 2^31 + 199, so the
    // counter crosses 2^31 midway.
    const int periodsToCross = 400;
    engine.activeFilter()->fastForwardPeriods (int64_t { INT32_MAX } - periodsToCross / 2);
    const Signal input = makeNoise (2, periodsToCross * 64, 7);
    const Signal output = runEngine (engine, input, 2, { 64 });
    // The reference is delayed by 64, the zero-latency block.
    const Signal expected = referenceConvolution (input, irs, 2, 64, false);
    EXPECT_LT (relativeError (output, expected), 1e-5);
}

// Uneven block sizes, from single samples up to 1024; the two lists below stay within their
// zero-latency blocks of 32 and 128.
const std::vector<int> varying { 1, 37, 500, 1024, 13, 700, 255 };
const std::vector<int> varyingBelow32 { 1, 7, 32, 19, 32, 3, 25 };
const std::vector<int> varyingBelow128 { 128, 50, 128, 77, 1, 128, 100 };

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P (
    Table, Exactness,
    ::testing::Values (
        ExactCase { "N1024_HalfBlock_Multi_2x2_ShortIr", 1024, 0, { 512 }, PropertiesBase::multi, 2, 2, 300, 0, 0 },
        ExactCase { "N1024_QuarterBlock_Multi_3in2out_IrOfHalf", 1024, 0, { 256 }, PropertiesBase::multi, 3, 2, 512, 0, 0 },
        ExactCase { "N2048_Block64_Multi_2in3out_IrNotMultiple", 2048, 0, { 64 }, PropertiesBase::multi, 2, 3, 2500, 0, 0 },
        ExactCase { "N2048_Varying_Multi_4x4_Unloaded", 2048, 0, varying, PropertiesBase::multi, 4, 4, 3000, 3, 0 },
        ExactCase { "N4096_QuarterBlock_Mono_2x2", 4096, 0, { 1024 }, PropertiesBase::mono, 2, 2, 5000, 0, 0 },
        ExactCase { "N4096_Varying_OneToOne_3x3", 4096, 0, { 1, 37, 500, 2048, 100 }, PropertiesBase::oneToOne, 3, 3, 2100, 0, 0 },
        ExactCase { "N8192_HalfBlock_OneToOne_2x2", 8192, 0, { 4096 }, PropertiesBase::oneToOne, 2, 2, 9000, 0, 0 },
        ExactCase { "N8192_Varying_Multi_1x1_IrOfHalf", 8192, 0, { 4096, 3, 1000 }, PropertiesBase::multi, 1, 1, 4096, 0, 0 },
        ExactCase { "ZeroLatency256_Multi_2x2", 0, 256, { 256 }, PropertiesBase::multi, 2, 2, 1000, 0, 0 },
        ExactCase { "ZeroLatency128_Varying_Mono_1in2out", 0, 128, { 1, 37, 128, 64 }, PropertiesBase::mono, 1, 2, 700, 0, 0 },
        ExactCase { "N1024_HalfBlock_Multi_16x16_Unloaded", 1024, 0, { 512 }, PropertiesBase::multi, 16, 16, 1500, 5, 0 },
        ExactCase { "N1024_HalfBlock_Multi_64x64", 1024, 0, { 512 }, PropertiesBase::multi, 64, 64, 520, 0, 700 },
        ExactCase { "N2048_Block64_OneToOne_64x64_WorkersBehind", 2048, 0, { 64 }, PropertiesBase::oneToOne, 64, 64, 3000, 0, 1500 },
        // Non-uniform partitions: from IRs shorter than one partition to many levels.
        ExactCase { "ZeroLatency32_Multi_2x2_IrShorterThanAPartition", 0, 32, { 32 }, PropertiesBase::multi, 2, 2, 20, 0, 0 },
        ExactCase { "ZeroLatency32_Varying_Multi_2x3_Levels", 0, 32, varyingBelow32, PropertiesBase::multi, 2, 3, 12000, 0, 0, true },
        ExactCase { "ZeroLatency64_Multi_2x2_ManyLevels", 0, 64, { 64 }, PropertiesBase::multi, 2, 2, 40000, 0, 9000, true },
        ExactCase { "ZeroLatency64_Mono_1in2out_Levels", 0, 64, { 64, 17, 64, 40 }, PropertiesBase::mono, 1, 2, 3000, 0, 0, true },
        ExactCase { "ZeroLatency128_Varying_OneToOne_4x4_Levels", 0, 128, varyingBelow128, PropertiesBase::oneToOne, 4, 4, 20000, 0, 9000, true },
        ExactCase { "ZeroLatency128_Multi_3x3_Unloaded_Levels", 0, 128, { 128 }, PropertiesBase::multi, 3, 3, 6000, 3, 0, true },
        ExactCase { "N2048_Block256_Multi_2x2_LongIr_Levels", 2048, 0, { 256 }, PropertiesBase::multi, 2, 2, 60000, 0, 9000, true },
        // Blocks shorter than the period spread its work; uneven ones complete it early.
        ExactCase { "N2048_Varying_Multi_3x2_LongIr_Levels", 2048, 0, varying, PropertiesBase::multi, 3, 2, 60000, 0, 9000, true }),
    [] (const ::testing::TestParamInfo<ExactCase>& info) { return std::string (info.param.name); });

} // namespace
} // namespace MN::Test
