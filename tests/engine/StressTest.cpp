// The hand-over between the audio thread, the workers and a loading thread,
// hammered; run under ThreadSanitizer this is the race check.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace MN::Test
{
namespace
{

#if defined(__SANITIZE_THREAD__)
constexpr int loads = 40;
#else
constexpr int loads = 150;
#endif

// Every matrix is a scaled unit impulse on the diagonal, padded to lengths that
// change the partition count; with a constant input every output sample is one
// of the gains or a crossfade between two of them. A torn matrix or a block
// read before its jobs finished shows up as a value outside that range.
TEST (Stress, FilterChangesUnderLoadKeepTheOutputInRange)
{
    constexpr int n = 1024;
    constexpr int channels = 3;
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
            loadMatrix (rig.engine, impulseMatrix (gain, 1 + 700 * (round % 4)));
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
    for (auto& c : work)
        ptrs.push_back (c.data());
    const int pattern[] = { 512, 100, 37, 375, 1, 511, 256 };
    float lowest = 1.0f, highest = 0.5f;
    int64_t processed = 0;
    for (int call = 0; ! loaderDone.load() || rig.engine.isChangePending(); ++call)
    {
        const int block = pattern[call % 7];
        for (auto& c : work)
            std::fill (c.begin(), c.begin() + block, 1.0f);
        rig.engine.process (ptrs.data(), channels, ptrs.data(), channels, block);
        processed += block;
        if (processed > n)
            for (auto& c : work)
                for (int t = 0; t < block; ++t)
                {
                    lowest = std::min (lowest, c[static_cast<size_t> (t)]);
                    highest = std::max (highest, c[static_cast<size_t> (t)]);
                }
    }
    loader.join();
    EXPECT_GE (lowest, 0.5f - 1e-5f);
    EXPECT_LE (highest, 1.0f + 1e-5f);

    // Once quiet, the last matrix alone is heard.
    const Signal ones (channels, std::vector<float> (2 * n, 1.0f));
    const Signal output = rig.run (ones, { 300 });
    for (const auto& c : output)
        for (float x : c)
            ASSERT_NEAR (x, 0.75f, 1e-5f);
    EXPECT_EQ (rig.engine.getActiveStatus(), 0);
}

} // namespace
} // namespace MN::Test
