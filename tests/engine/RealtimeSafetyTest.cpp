// The audio thread's calls never allocate, lock or sleep, while another thread
// loads matrices, edits cells and so changes filters (and restarts workers).

#include "RealtimeProbe.h"
#include "TestSupport.h"

#include "engine/kit/SoundFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace MN::Test
{
namespace
{

// Checks the probe itself: one marked scope holding a single array allocation, a mutex lock and a
// short sleep must yield exactly one of each, and unmarked work after a reset must add nothing.
TEST (RealtimeProbe, CountsAllocationsLocksAndSleepsOfMarkedThreadsOnly)
{
    if (! RealtimeProbe::isAvailable())
        GTEST_SKIP() << "sanitizer builds replace the allocator";
    RealtimeProbe::reset();
    std::mutex mutex;
    // Only the block below is marked, so gtest's own bookkeeping in the EXPECT lines stays
    // uncounted.
    RealtimeProbe::markThisThread (true);
    {
        auto block = std::make_unique<int[]> (100);
        block[0] = 1;
        std::lock_guard<std::mutex> lock (mutex);
        // sleep_for reaches nanosleep or clock_nanosleep, and either one adds to sleeps.
        std::this_thread::sleep_for (std::chrono::microseconds (1));
    }
    // Unmarking comes after the scope closes, so the array's release counts as the one free;
    // unlocking is not hooked and adds nothing.
    RealtimeProbe::markThisThread (false);
    const auto marked = RealtimeProbe::read();
    EXPECT_EQ (marked.allocations, 1);
    EXPECT_EQ (marked.frees, 1);
    EXPECT_EQ (marked.locks, 1);
    EXPECT_EQ (marked.sleeps, 1);

    RealtimeProbe::reset();
    // This thread is unmarked now, so this allocation must leave the counter at zero.
    auto unmarked = std::make_unique<int> (3);
    EXPECT_EQ (RealtimeProbe::read().allocations, 0);
}

// One parameter set: the FFT size picks the partition layout, and the blocks are cycled call by
// call as host block sizes.
struct ProbeCase
{
    const char* name;
    int fftSize;
    std::vector<int> blocks;
    int lengthBase;   // IR lengths base + step * (round % 5)
    int lengthStep;
};

void PrintTo (const ProbeCase& c, std::ostream* os) { *os << c.name; }

class RealtimeSafety : public ::testing::TestWithParam<ProbeCase>
{
};

TEST_P (RealtimeSafety, ProcessNeitherAllocatesNorLocksNorSleepsAcrossChangesAndEdits)
{
    if (! RealtimeProbe::isAvailable())
        GTEST_SKIP() << "sanitizer builds replace the allocator";

    const ProbeCase& c = GetParam();
    constexpr int channels = 4;
    // Loads take over measured FFT plans while playing, as on a first run.
    const MeasuringPlansBeside measuring;
    EngineRig rig (channels, channels, c.fftSize, c.fftSize / 2);
    // Starts from the middle length, for example 300 + 2 * 650 = 1600 for Uniform, before any
    // swap.
    rig.load (makeIrSet (channels, channels, c.lengthBase + 2 * c.lengthStep, 1));
    // Long IRs at small periods are cut into growing partitions, whose units this covers.
    EXPECT_EQ (rig.engine.activeFilter()->getPlan().isUniform(), c.fftSize >= 1024);
    // The process id keeps test processes running in parallel from sharing the file.
    const std::string path = ::testing::TempDir() + std::to_string (getpid()) + "_rt_cell.wav";
    {
        // Writes a 700-sample mono float file that the loader feeds to loadCell.
        const std::vector<float> ir = makeIr (700, 2);
        const float* rows[1] = { ir.data() };
        SoundFile file;
        file.info.samplerate = 48000;
        file.info.channels = 1;
        file.info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        ASSERT_NE (file.open (path, SFM_WRITE), nullptr);
        file.setBufferFrames (700);
        file.allocate();
        file.fromRows (rows, 700);
        file.write (-1);
    }

    std::atomic<bool> stop { false };
    std::atomic<int> edits { 0 };
    std::thread loader ([&] {
        // The IR lengths change P (and the plan), so workers restart too.
        for (int round = 0; ! stop.load(); ++round)
        {
            // Rounds cycle through matrix load, cell copy, cell load from file and gain change.
            // Matrix loads fall on rounds 0, 4, 8, 12 and 16, whose round % 5 is 0, 4, 3, 2 and 1,
            // so all five IR lengths are used.
            switch (round % 4)
            {
                case 0: loadMatrix (rig.engine, makeIrSet (channels, channels, c.lengthBase + c.lengthStep * (round % 5), static_cast<uint32_t> (round))); break;
                case 1: rig.engine.copyCell (0, 0, round % channels, (round / 2) % channels); break;
                case 2: rig.engine.loadCell (path, (round / 3) % channels, round % channels); break;
                default: rig.engine.setWetGain (0.5f + 0.1f * static_cast<float> (round % 5)); break;
            }
            edits.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // Input and output share these buffers, and 512 samples covers the largest block in either
    // case.
    Signal work = makeNoise (channels, 512, 3);
    std::vector<float*> ptrs;
    for (auto& channel : work)
        ptrs.push_back (channel.data());
    const FilterMT* lastActive = rig.engine.activeFilter();
    int swaps = 0;

    RealtimeProbe::reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    // Runs until at least 12 filter swaps and 40 edits have been seen, or until 20 seconds pass.
    for (int call = 0; (swaps < 12 || edits.load() < 40) && std::chrono::steady_clock::now() < deadline; ++call)
    {
        // Only the process call is marked, so the swap check and the loop logic never count.
        RealtimeProbe::markThisThread (true);
        rig.engine.process (ptrs.data(), channels, ptrs.data(), channels, c.blocks[static_cast<size_t> (call) % c.blocks.size()]);
        RealtimeProbe::markThisThread (false);
        // A changed active filter pointer counts as one swap.
        if (rig.engine.activeFilter() != lastActive)
        {
            ++swaps;
            lastActive = rig.engine.activeFilter();
        }
    }
    const auto counts = RealtimeProbe::read();
    stop = true;
    loader.join();
    std::remove (path.c_str());

    // Guards against the deadline ending the loop before enough swaps, which would leave the zero
    // counts covering few filter changes.
    EXPECT_GE (swaps, 12);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_EQ (counts.sleeps, 0);
}

// The name lambda turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P (
    Partitions, RealtimeSafety,
    ::testing::Values (ProbeCase { "Uniform", 1024, { 512, 100, 37, 375, 1, 511 }, 300, 650 },
                       ProbeCase { "GrowingPartitions", 128, { 64, 13, 37, 1, 63, 64 }, 3000, 4000 }),
    [] (const ::testing::TestParamInfo<ProbeCase>& info) { return std::string (info.param.name); });

} // namespace
} // namespace MN::Test
