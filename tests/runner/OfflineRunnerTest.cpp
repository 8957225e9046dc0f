/*
 * Tests the offline benchmark runner, its RunnerProperties defaults and the generated test matrix.
 * The fixture builds each runner with a shared CollectingLog, so a test can read the report lines
 * after a run. It also sets the pause between blocks to zero, so runs finish quickly. The tests
 * trace how a duration in seconds becomes whole blocks, what the report says, and how a stop
 * request ends a run. A parameterised test sends an impulse through the active matrix and compares
 * every output with its cell.
 */
#include "CollectingLog.h"

#include "engine/files/GeneratedMatrix.h"
#include "engine/offline/OfflineRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace MN
{
namespace
{

class OfflineRunnerTest : public ::testing::Test
{
protected:
    // The pause is zeroed here; a test that needs a slower run sets its own afterwards, as the
    // stop test does.
    std::unique_ptr<OfflineRunner> makeRunner (const RunnerProperties& settings = {}, int blockSize = OfflineRunner::defaultBlockSize)
    {
        auto runner = std::make_unique<OfflineRunner> (settings, log, blockSize);
        runner->setPauseMs (0);
        return runner;
    }

    std::shared_ptr<MN::Test::CollectingLog> log = std::make_shared<MN::Test::CollectingLog>();
};

TEST (RunnerProperties, HaveTheProcessorDefaults)
{
    RunnerProperties p;
    EXPECT_EQ (p.getInputs(), 2);
    EXPECT_EQ (p.getOutputs(), 2);
    EXPECT_EQ (p.getFftSize(), 1024);
    EXPECT_EQ (p.getSamplesPerBlock(), 512);
    EXPECT_EQ (p.getSampleRate(), 48000);
    EXPECT_EQ (p.getMode(), PropertiesBase::multi);
    EXPECT_FALSE (p.getZeroLatency());

    // 1500 is accepted and rounded up to the next power of two; a value that is too large is
    // refused and leaves the size as it was.
    EXPECT_TRUE (p.setFftSize (1500));
    EXPECT_EQ (p.getFftSize(), 2048);
    EXPECT_FALSE (p.setFftSize (8193));
    EXPECT_EQ (p.getFftSize(), 2048);
}

TEST_F (OfflineRunnerTest, BuildsItsFiltersForItsOwnBlockLength)
{
    auto runner = makeRunner();
    const FilterMT* active = runner->getEngine().activeFilter();
    ASSERT_NE (active, nullptr);
    // The filter is built for the runner's default block of 256, not the 512 in the properties,
    // and the properties are updated to match.
    EXPECT_EQ (active->getBlockSize(), 256);
    EXPECT_EQ (runner->getProperties().getSamplesPerBlock(), 256);
    EXPECT_EQ (active->getNumInputs(), 2);
    EXPECT_EQ (active->getFftSize(), 1024);
    // The per-block budget: 256 / 48000 s = 5.333 ms.
    EXPECT_NEAR (runner->getTargetMs(), 5.333333, 1e-6);
    const auto lines = log->getLines();
    // rfind with position 0 matches only at the start, so this works as a "starts with" test.
    EXPECT_NE (std::find_if (lines.begin(), lines.end(), [] (const std::string& line) { return line.rfind ("Created new ", 0) == 0; }),
               lines.end());
}

TEST_F (OfflineRunnerTest, FifteenSecondsAt48kHzRun2813BlocksTheLastOneWhole)
{
    auto runner = makeRunner();
    runner->prepareBenchmark (1000.0f, 15.0);
    // 15 s × 48000 Hz = 720000 samples, which is 2812.5 blocks of 256.
    EXPECT_EQ (runner->getTotalSamples(), 720000);
    runner->run();

    const BenchmarkResults& r = runner->getResults();
    EXPECT_EQ (r.samplesProcessed, 720000);
    // 2812 blocks of 256 and a last one of 128 samples still handed over as 256.
    EXPECT_EQ (runner->getEngine().getTotalSamples(), 2813 * 256);
    EXPECT_EQ (runner->getEngine().getActiveStatus(), 0);
    EXPECT_EQ (r.numInputs, 2);
    EXPECT_EQ (r.numOutputs, 2);
    EXPECT_EQ (r.numThreads, 2);
    EXPECT_LE (r.minMs, r.averageMs);
    EXPECT_LE (r.averageMs, r.maxMs);
    EXPECT_GE (r.minBlock, 0);
    // Block indices run from 0 to 2812, so any block named as the fastest or slowest lies below
    // 2813.
    EXPECT_LT (r.maxBlock, 2813);
    EXPECT_LT (r.minBlock, 2813);
    EXPECT_LE (r.blocksOverTarget, 2813);
}

TEST_F (OfflineRunnerTest, LogsTheHeaderAndTheSummary)
{
    auto runner = makeRunner();
    // 0.1 s at 48 kHz is the 4800 samples the summary line reports.
    runner->prepareBenchmark (1000.0f, 0.1);
    runner->run();

    // The report, without the engine's own lines about the filters it builds.
    auto lines = log->getLines();
    // Only the report is left: a first line and four more, which are checked by index below.
    lines.erase (std::remove_if (lines.begin(), lines.end(),
                                 [] (const std::string& line) { return line.rfind ("MN::Filter::create: ", 0) == 0; }),
                 lines.end());
    ASSERT_EQ (lines.size(), 5u);
    // A benchmark run gives no file, so the file fields show an empty name and zeros.
    EXPECT_EQ (lines[1],
               "\nStarting Morlen offline convolution"
               "\n-------------------------------------------------------------"
               "\nInput file: "
               "\n  channels: 0"
               "\n        fs: 0 Hz"
               "\n    length: 0 samples\n"
               "\nOutput file: "
               "\n   channels: 0"
               "\n\nDoing 2 x 2 convolution @ 0Hz.");
    // Both slice counts in these tests equal the IR size over half the FFT size, rounded up: 1024
    // / 512 = 2, and 3000 / 1024 gives 3.
    EXPECT_EQ (lines[2], "FFT size: 1024 samples\n IR size: 1024 samples\n audio block size: 256 samples\n           slices: 2");
    EXPECT_EQ (lines[3], "Convolution completed.");
    // Only the prefix is compared, because the timings differ from run to run.
    EXPECT_EQ (lines[4].rfind ("Processed: 4800 samples\nAverage processing time: ", 0), 0u) << lines[4];
}

TEST_F (OfflineRunnerTest, NoBlockLeavesMinimumAtItsStartAndAverageNotANumber)
{
    auto runner = makeRunner();
    // A length of zero yields no blocks. The minimum keeps its starting value of 1e6, the maximum
    // stays 0, and the average over no blocks is NaN; the stream prints these as "nan" and
    // "1e+06".
    runner->prepareBenchmark (1000.0f, 0.0);
    runner->run();

    const BenchmarkResults& r = runner->getResults();
    EXPECT_EQ (r.samplesProcessed, 0);
    EXPECT_EQ (r.minMs, 1000000.0);
    EXPECT_EQ (r.maxMs, 0.0);
    EXPECT_TRUE (std::isnan (r.averageMs));
    EXPECT_EQ (runner->getEngine().getTotalSamples(), 0);
    EXPECT_EQ (log->getLines().back(), "Processed: 0 samples\nAverage processing time: nan ms (max: 0, min: 1e+06)");
}

TEST_F (OfflineRunnerTest, StopRequestEndsTheRunAfterAWholeBlock)
{
    auto runner = makeRunner();
    // At 5 ms a block, 600 s (28.8 million samples, 112500 blocks) would take about 562 s, so the
    // stop after 100 ms always lands mid-run.
    runner->setPauseMs (5);
    runner->prepareBenchmark (1000.0f, 600.0);
    std::thread stopper ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        runner->requestStop();
    });
    runner->run();
    stopper.join();

    const int processed = runner->getResults().samplesProcessed;
    EXPECT_GT (processed, 0);
    EXPECT_LT (processed, runner->getTotalSamples());
    // The stop takes effect only between blocks, so the count is a whole number of 256-sample
    // blocks.
    EXPECT_EQ (processed % 256, 0);
}

TEST_F (OfflineRunnerTest, RunsTheBlockLengthAndSizeItWasGiven)
{
    RunnerProperties settings;
    settings.inputs = 16;
    settings.outputs = 16;
    settings.fftSize = 2048;
    settings.sampleRate = 44100;
    auto runner = makeRunner (settings, 1024);
    ASSERT_TRUE (loadGeneratedMatrix (runner->getEngine(), 3000, 1024));
    // Loading the matrix may already push samples through the engine, so the count is taken as a
    // baseline for the later check.
    const int64_t settleSamples = runner->getEngine().getTotalSamples();
    runner->prepareBenchmark (1000.0f, 0.5);
    // 0.5 s × 44100 Hz = 22050 samples, or 21.53 blocks of 1024. That is 22 blocks, with the last
    // one padded, hence 22 × 1024 at the check below.
    EXPECT_EQ (runner->getTotalSamples(), 22050);
    runner->run();

    const BenchmarkResults& r = runner->getResults();
    EXPECT_EQ (r.samplesProcessed, 22050);
    EXPECT_EQ (r.numInputs, 16);
    EXPECT_EQ (r.numOutputs, 16);
    EXPECT_EQ (r.numThreads, 16);
    EXPECT_EQ (runner->getEngine().getTotalSamples() - settleSamples, 22 * 1024);
    EXPECT_EQ (runner->getEngine().getActiveStatus(), 0);
    const auto lines = log->getLines();
    EXPECT_NE (std::find (lines.begin(), lines.end(),
                          "FFT size: 2048 samples\n IR size: 3000 samples\n audio block size: 1024 samples\n           slices: 3"),
               lines.end());
}

struct MatrixCase
{
    int mode;
    int inputs;
    int outputs;
};

class GeneratedMatrixTest : public ::testing::TestWithParam<MatrixCase>
{
};

// An impulse on input 0 must come out of output o as cell (o, 0), N/2 samples late.
TEST_P (GeneratedMatrixTest, BecomesTheActiveMatrix)
{
    const MatrixCase c = GetParam();
    RunnerProperties settings;
    settings.inputs = c.inputs;
    settings.outputs = c.outputs;
    settings.mode = c.mode;
    // No log is given, so nothing is reported, and the test never calls run.
    OfflineRunner runner (settings, {}, 256);
    FilterEngine& engine = runner.getEngine();
    constexpr int irLength = 700;
    ASSERT_TRUE (loadGeneratedMatrix (engine, irLength, 256));
    // No pending change means the generated matrix is already the active one, not merely queued.
    ASSERT_FALSE (engine.isChangePending());

    const FilterMT& active = *engine.activeFilter();
    const IrMatrix& matrix = active.getIrMatrix();
    // One-to-one loads only the diagonal, while multi loads every pair: 4 × 4 one-to-one gives 4
    // cells, and 2 × 3 multi gives 6.
    const int expectedCells = c.mode == PropertiesBase::oneToOne ? std::min (c.inputs, c.outputs) : c.inputs * c.outputs;
    EXPECT_EQ (matrix.countLoaded(), expectedCells);

    const int delay = engine.getFftSize() / 2;
    // For example, a delay of 512 gives 512 + 700 + 256 = 1468 samples.
    const int total = delay + irLength + 256;
    std::vector<std::vector<float>> in (static_cast<size_t> (c.inputs), std::vector<float> (static_cast<size_t> (total)));
    std::vector<std::vector<float>> out (static_cast<size_t> (c.outputs), std::vector<float> (static_cast<size_t> (total)));
    in[0][0] = 1.0f;
    // Only whole blocks are processed. For 1468 samples that means five blocks (1280 samples),
    // which still cover every checked sample up to 512 + 699.
    for (int pos = 0; pos + 256 <= total; pos += 256)
    {
        std::vector<float*> ins, outs;
        for (auto& ch : in)
            ins.push_back (ch.data() + pos);
        for (auto& ch : out)
            outs.push_back (ch.data() + pos);
        engine.process (ins.data(), c.inputs, outs.data(), c.outputs, 256);
    }

    for (int o = 0; o < c.outputs; ++o)
    {
        const IrMatrixCell& cell = *matrix.cell (o, 0);
        // In one-to-one mode, input 0 reaches only output 0; every other output must stay silent.
        const bool heard = c.mode != PropertiesBase::oneToOne || o == 0;
        for (int n = 0; n < irLength; ++n)
        {
            const float expected = heard ? cell.samples[n] : 0.0f;
            // The tolerance allows for rounding in the FFT convolution.
            ASSERT_NEAR (out[static_cast<size_t> (o)][static_cast<size_t> (delay + n)], expected, 1e-5f) << "output " << o << " sample " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Modes, GeneratedMatrixTest,
                          ::testing::Values (MatrixCase { PropertiesBase::multi, 2, 3 },
                                             MatrixCase { PropertiesBase::oneToOne, 4, 4 }));

} // namespace
} // namespace MN
