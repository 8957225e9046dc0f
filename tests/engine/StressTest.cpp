// The hand-over between the audio thread, the workers and a loading thread,
// hammered; run under ThreadSanitizer this is the race check.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace MN::Test
{
namespace
{

#if defined(__SANITIZE_THREAD__)
constexpr int loads = 40;
#else
constexpr int loads = 150;
#endif

struct StressCase
{
    const char* name;
    int fftSize;
    std::vector<int> blocks;
    int lengthStep;   // IR lengths 1 + step * (round % 4)
};

void PrintTo (const StressCase& c, std::ostream* os) { *os << c.name; }

class Stress : public ::testing::TestWithParam<StressCase>
{
};

// Every matrix is a scaled unit impulse on the diagonal, padded to lengths that
// change the partition count (and, with small periods, the levels of growing
// partitions); with a constant input every output sample is one of the gains
// or a crossfade between two of them. A torn matrix or a block read before its
// jobs finished shows up as a value outside that range.
TEST_P (Stress, FilterChangesUnderLoadKeepTheOutputInRange)
{
    const StressCase& c = GetParam();
    const int n = c.fftSize;
    constexpr int channels = 3;
    // Loads take over measured FFT plans while playing, as on a first run.
    const MeasuringPlansBeside measuring;
    EngineRig rig (channels, channels, n, n / 2);

    auto impulseMatrix = [] (float gain, int length) {
        IrSet irs (channels, std::vector<std::vector<float>> (channels));
        for (int c = 0; c < channels; ++c)
        {
            irs[static_cast<size_t> (c)][static_cast<size_t> (c)].assign (static_cast<size_t> (length), 0.0f);
            irs[static_cast<size_t> (c)][static_cast<size_t> (c)][0] = gain;
        }
        return irs;
    };
    rig.load (impulseMatrix (0.5f, 1));

    std::atomic<bool> loaderDone { false };
    std::thread loader ([&] {
        for (int round = 0; round < loads; ++round)
        {
            const float gain = 0.5f + 0.5f * static_cast<float> (round % 7) / 6.0f;
            loadMatrix (rig.engine, impulseMatrix (gain, 1 + c.lengthStep * (round % 4)));
            if (round % 5 == 0)
                rig.engine.copyCell (0, 0, 1, 1);
        }
        // The last load must land: an edit may be refused when a change takes too long.
        while (! loadMatrix (rig.engine, impulseMatrix (0.75f, 1)))
        {
        }
        loaderDone = true;
    });

    Signal work = makeSilence (channels, n / 2);
    std::vector<float*> ptrs;
    for (auto& channel : work)
        ptrs.push_back (channel.data());
    float lowest = 1.0f, highest = 0.5f;
    int64_t processed = 0;
    for (int call = 0; ! loaderDone.load() || rig.engine.isChangePending(); ++call)
    {
        const int block = c.blocks[static_cast<size_t> (call) % c.blocks.size()];
        for (auto& channel : work)
            std::fill (channel.begin(), channel.begin() + block, 1.0f);
        rig.engine.process (ptrs.data(), channels, ptrs.data(), channels, block);
        processed += block;
        if (processed > n)
            for (auto& channel : work)
                for (int t = 0; t < block; ++t)
                {
                    lowest = std::min (lowest, channel[static_cast<size_t> (t)]);
                    highest = std::max (highest, channel[static_cast<size_t> (t)]);
                }
    }
    loader.join();
    EXPECT_GE (lowest, 0.5f - 1e-5f);
    EXPECT_LE (highest, 1.0f + 1e-5f);

    // Once quiet, the last matrix alone is heard.
    const Signal ones (channels, std::vector<float> (2 * n, 1.0f));
    const Signal output = rig.run (ones, { std::min (300, n / 2) });
    for (const auto& channel : output)
        for (float x : channel)
            ASSERT_NEAR (x, 0.75f, 1e-5f);
    EXPECT_EQ (rig.engine.getActiveStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P (
    Partitions, Stress,
    ::testing::Values (StressCase { "Uniform", 1024, { 512, 100, 37, 375, 1, 511, 256 }, 700 },
                       StressCase { "GrowingPartitions", 128, { 64, 13, 37, 1, 63, 64, 32 }, 6000 }),
    [] (const ::testing::TestParamInfo<StressCase>& info) { return std::string (info.param.name); });

} // namespace
} // namespace MN::Test
