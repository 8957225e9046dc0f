// The JACK client's process callback never allocates, locks or sleeps, while
// the file watcher reloads the matrix and the engine swaps filters in it.
//
// The client runs in this process against a real server; its test-only
// observer marks JACK's process thread for the probe from the start to the end
// of each callback, so what is counted is the callback's whole work (port
// buffers included) on the thread JACK really runs it on.

#include "Alignment.h"
#include "JackServer.h"
#include "JackTestClient.h"

#include "cli/vevidove/JackConvolver.h"
#include "tests/engine/RealtimeProbe.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <thread>

namespace MN::Test
{
namespace
{

using namespace std::chrono_literals;

class MarkingObserver : public Cli::JackConvolver::ProcessObserver
{
public:
    void processStarting() noexcept override { RealtimeProbe::markThisThread (true); }
    void processEnded() noexcept override
    {
        RealtimeProbe::markThisThread (false);
        calls.fetch_add (1, std::memory_order_relaxed);
    }
    std::atomic<int64_t> calls { 0 };
};

template <typename Condition>
bool waitFor (Condition condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (1ms);
    }
    return true;
}

TEST (JackConvolverRealtime, ProcessCallbackNeitherAllocatesNorLocksNorSleepsAcrossReloads)
{
    if (! RealtimeProbe::isAvailable())
        GTEST_SKIP() << "sanitizer builds replace the allocator";

    JackServer server (48000, 256);
    std::string problem;
    ASSERT_TRUE (server.start (problem)) << problem;
    test::TemporaryFolder folder ("vevidove-jack-rt");
    const auto matrix = folder / "matrix.wav";
    // IR lengths that change the partition count, so the filters' work changes at each swap.
    const IrSet matrices[] = { makeIrSet (4, 4, 500, 1), makeIrSet (4, 4, 2100, 2) };
    ASSERT_TRUE (writeMultiMatrix (matrix, matrices[0], 48000));

    Cli::JackOptions options;
    options.irPath = matrix.string();
    options.inputs = 4;
    options.outputs = 4;
    options.clientName = "vvrealtime";
    JackTestClient player ("vvplayer", makeNoise (4, 48000, 3), 0, 0);
    ASSERT_TRUE (player.isOpen());
    Cli::JackConvolver convolver (options, 48000);
    MarkingObserver observer;
    convolver.setProcessObserver (&observer);
    ASSERT_EQ (convolver.open (problem), Cli::JackConvolver::Problem::none) << problem;
    ASSERT_TRUE (convolver.activate (problem)) << problem;
    EXPECT_EQ (convolver.connect ("^vvplayer:", ""), std::vector<std::string> {});
    std::atomic<int> reported { 0 };
    std::atomic<int> loaded { 0 };
    convolver.startAutoreload (20, 50, [&] (const LoadResult& result) {
        loaded += result.isLoaded() ? 1 : 0;
        ++reported;
    });
    player.start();
    ASSERT_TRUE (waitFor ([&] { return observer.calls.load() > 20; }, 10s));

    RealtimeProbe::reset();
    const int64_t callsBefore = observer.calls.load();
    constexpr int rewrites = 6;
    for (int k = 1; k <= rewrites; ++k)
    {
        ASSERT_TRUE (writeMultiMatrix (matrix, matrices[k % 2], 48000));
        ASSERT_TRUE (waitFor ([&] { return reported.load() == k; }, 10s)) << "rewrite " << k;
        // Taken over and crossfaded by the process callback, the only caller of process.
        ASSERT_TRUE (waitFor ([&] { return ! convolver.isMatrixChangePending(); }, 10s)) << "rewrite " << k;
        std::this_thread::sleep_for (30ms); // a few periods on the new matrix
    }
    const auto counts = RealtimeProbe::read();
    const int64_t calls = observer.calls.load() - callsBefore;
    convolver.close();

    EXPECT_EQ (loaded.load(), rewrites);
    EXPECT_EQ (convolver.getReloads(), rewrites);
    EXPECT_GT (calls, rewrites * 4);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_EQ (counts.sleeps, 0);
}

} // namespace
} // namespace MN::Test
