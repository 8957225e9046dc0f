/*
 * Checks the text of the benchmark report and the six-significant-digit number formatting that it
 * prints with. reportText derives its timing lines from the block length and sample rate it is
 * given, not from anything stored in the results.
 */
#include "engine/offline/BenchmarkResults.h"
#include "engine/kit/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace MN
{
namespace
{

TEST (BenchmarkResults, ReportCountsBlocksAndBudgetOfTheGivenBlockLength)
{
    BenchmarkResults r;
    r.averageMs = 0.125;
    r.maxMs = 2.5;
    r.minMs = 0.031;
    r.maxBlock = 17;
    r.minBlock = 2800;
    r.samplesProcessed = 720000;
    r.numInputs = 2;
    r.numOutputs = 3;
    r.numThreads = 3;
    r.blocksOverTarget = 1;

    // Simulated time is 720000 / 48000 = 15 s. The block count is 720000 / 512 = 1406.25, cut to
    // 1406. The budget per block is 512 * 1000 / 48000 = 10.6667 ms.
    EXPECT_EQ (r.reportText (512, 48000),
               "Done.\nBenchmark results:\n\n"
               "Simulated time: 15 s (720000 samples)\n"
               "Audio blocks processed: 1406\n"
               "Input channels: 2\n"
               "Ouput channels: 3\n"
               "Processing threads: 3 \n\n"
               "- Average time for process function: 0.125 ms\n"
               "- Max. time for process function: 2.5 ms (block #17)\n"
               "- Min. time for process function: 0.031 ms (block #2800)\n\n"
               "Maximum allowed time for current audio buffer size (512 samples) : 10.6667 ms\n"
               "# of blocks processed over target time: 1");

    // At 44100 Hz the same samples last 720000 / 44100 = 16.3265 s. They fill 720000 / 256 =
    // 2812.5 blocks, reported as 2812, and each block may take 256000 / 44100 = 5.80499 ms.
    const std::string at44k = r.reportText (256, 44100);
    EXPECT_NE (at44k.find ("Simulated time: 16.3265 s (720000 samples)\nAudio blocks processed: 2812\n"), std::string::npos) << at44k;
    EXPECT_NE (at44k.find ("(256 samples) : 5.80499 ms\n"), std::string::npos) << at44k;
}

// One value and the exact text numberText must give for it.
struct NumberCase
{
    double value;
    const char* text;
};

class NumberTextTest : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P (NumberTextTest, SixSignificantDigits)
{
    EXPECT_EQ (numberText (GetParam().value), GetParam().text);
}

// The cases pin the rules: whole numbers print without a decimal point, and one million switches
// to an exponent. Small values keep six significant digits (-0.0001234567 becomes -0.000123457),
// and a NaN of either sign prints as plain "nan".
INSTANTIATE_TEST_SUITE_P (Values, NumberTextTest,
                          ::testing::Values (NumberCase { 0.0, "0" }, NumberCase { 15.0, "15" },
                                             NumberCase { 256 * 1000.0 / 48000, "5.33333" },
                                             NumberCase { 1000000.0, "1e+06" }, NumberCase { -0.0001234567, "-0.000123457" },
                                             NumberCase { std::nan (""), "nan" },
                                             NumberCase { -std::numeric_limits<double>::quiet_NaN(), "nan" }));

} // namespace
} // namespace MN
