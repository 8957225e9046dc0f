// The audio thread's liveness: a bounded wait on jobs a worker holds, and
// workers that run at the priority of the thread that drives them.

#include "TestSupport.h"

#include "engine/convolution/FilterWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>

namespace MN::Test
{
namespace
{

constexpr int block = 512;

/** The scheduling of the thread of this process named `name`, policy -1 when none is. */
ThreadPriority priorityOfThreadNamed (const std::string& name)
{
    DIR* dir = opendir ("/proc/self/task");
    if (dir == nullptr)
        return { -1, 0 };
    ThreadPriority found { -1, 0 };
    while (const dirent* entry = readdir (dir))
    {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
        std::string threadName;
        std::getline (comm, threadName);
        if (threadName != name)
            continue;
        const pid_t tid = static_cast<pid_t> (std::stoi (entry->d_name));
        sched_param parameters {};
        sched_getparam (tid, &parameters);
        found = { sched_getscheduler (tid), parameters.sched_priority };
    }
    closedir (dir);
    return found;
}

bool realtimePriorityPermitted()
{
    bool permitted = false;
    std::thread probe ([&] { permitted = ThreadPriority::applyToCallingThread ({ SCHED_FIFO, 1 }); });
    probe.join();
    return permitted;
}

/** What became of a block whose period's job a worker held for a second. */
struct HeldJobRun
{
    bool jobHeld = false;
    Signal output;
    int dropped = 0;                   // the block processed while the job was held
    std::chrono::steady_clock::duration waited {};
    int64_t lateBlocksThen = 0;
    int64_t lateBlocksAfter = 0;
    bool busyStatus = false;
};

constexpr int heldInputs = 4, heldOutputs = 8, maxBlocks = 64, blocksAfterDrop = 6;

/** Plays blocks on a thread of its own, real-time scheduled or not, until a
    thread watching for a dispatch takes one of its jobs before a worker wakes,
    holds it for a second (a preempted worker), then plays on. */
HeldJobRun runWithAHeldJob (EngineRig& rig, const Signal& input, bool realtimeThread)
{
    HeldJobRun run;
    std::thread audio ([&] {
        if (realtimeThread)
            ThreadPriority::applyToCallingThread ({ SCHED_FIFO, 1 });
        // Threads started here inherit the scheduling; the helpers play ordinary threads.
        const auto ordinary = [] { ThreadPriority::applyToCallingThread ({ SCHED_OTHER, 0 }); };
        rig.engine.setRealtimeJobWait (48000.0); // a bound of 9.6 ms for blocks of 512

        run.output = makeSilence (heldOutputs, maxBlocks * block);
        Signal io = makeSilence (std::max (heldInputs, heldOutputs), block);
        std::vector<float*> pointers;
        for (auto& channel : io)
            pointers.push_back (channel.data());
        auto processBlock = [&] (int b) {
            for (int i = 0; i < heldInputs; ++i)
                std::copy_n (input[(size_t) i].begin() + b * block, block, io[(size_t) i].begin());
            rig.engine.process (pointers.data(), heldInputs, pointers.data(), heldOutputs, block);
            for (int o = 0; o < heldOutputs; ++o)
                std::copy_n (io[(size_t) o].begin(), block, run.output[(size_t) o].begin() + b * block);
        };

        // Each block ends by dispatching the inputs' transforms, waiting for
        // them, then dispatching the period's jobs. A thread watching for that
        // second dispatch takes one of its jobs before a worker wakes, and holds it.
        WorkerPool& pool = rig.engine.activeFilter()->getPool();
        int held = -1;
        for (int b = 0; b < maxBlocks - blocksAfterDrop && held < 0; ++b)
        {
            const uint64_t dispatched = pool.getDispatchCount();
            std::atomic<bool> blockDone { false };
            std::thread thief ([&] {
                // Above the workers where the system allows it: they take a
                // period's jobs between blocks, and the thief must get one first.
                if (! ThreadPriority::applyToCallingThread ({ SCHED_FIFO, 2 }))
                    ordinary();
                while (pool.getDispatchCount() < dispatched + 2 && ! (blockDone && pool.getDispatchCount() > dispatched))
                    std::this_thread::yield();
                held = pool.claimJob();
            });
            processBlock (b);
            blockDone = true;
            thief.join();
            run.dropped = b + 1;
        }
        run.jobHeld = held >= 0;
        if (! run.jobHeld)
            return;

        JobScratch scratch;
        scratch.configure (2 * block, heldInputs);
        std::thread preemptedWorker ([&] {
            ordinary();
            std::this_thread::sleep_for (std::chrono::seconds (1));
            pool.runClaimedJob (held, scratch);
        });
        const auto start = std::chrono::steady_clock::now();
        processBlock (run.dropped);
        run.waited = std::chrono::steady_clock::now() - start;
        preemptedWorker.join();
        run.lateBlocksThen = rig.engine.getLateJobBlocks();
        run.busyStatus = (rig.engine.getActiveStatus() & Filter::statusBusy) != 0;

        for (int b = run.dropped + 1; b <= run.dropped + blocksAfterDrop; ++b)
            processBlock (b);
        run.lateBlocksAfter = rig.engine.getLateJobBlocks();
    });
    audio.join();
    return run;
}

// On a real-time thread, a worker that holds one of the period's jobs
// (preempted, say) costs the audio thread at most 90% of a block: the rest of
// that block is silent and its input unheard, every later block is exact, and
// the latency stays N/2.
TEST (Liveness, TheAudioThreadWaitsABoundedTimeForAJobAWorkerHolds)
{
    if (! realtimePriorityPermitted())
        GTEST_SKIP() << "real-time scheduling is not permitted here";
    EngineRig rig (heldInputs, heldOutputs, 2 * block, block);
    const auto irs = makeIrSet (heldOutputs, heldInputs, 3000, 17);
    rig.load (irs);
    const Signal input = makeNoise (heldInputs, maxBlocks * block, 3);
    const HeldJobRun run = runWithAHeldJob (rig, input, true);
    ASSERT_TRUE (run.jobHeld) << "the workers always took every job first";
    const int dropped = run.dropped;

    EXPECT_LT (run.waited, std::chrono::milliseconds (250));
    EXPECT_EQ (run.lateBlocksThen, 1);
    EXPECT_TRUE (run.busyStatus);
    EXPECT_EQ (peak (run.output, dropped * block, (dropped + 1) * block), 0.0f);
    EXPECT_EQ (run.lateBlocksAfter, 1);

    // The engine heard the input without the dropped block; the host hears its
    // output with that block silent.
    const int heard = (dropped + blocksAfterDrop) * block;
    Signal engineInput = makeSilence (heldInputs, heard);
    for (int i = 0; i < heldInputs; ++i)
    {
        auto& source = input[(size_t) i];
        std::copy_n (source.begin(), dropped * block, engineInput[(size_t) i].begin());
        std::copy_n (source.begin() + (dropped + 1) * block, blocksAfterDrop * block, engineInput[(size_t) i].begin() + dropped * block);
    }
    const Signal engineOutput = referenceConvolution (engineInput, irs, heldOutputs, block, false);
    Signal expected = makeSilence (heldOutputs, heard + block);
    Signal actual = makeSilence (heldOutputs, heard + block);
    for (int o = 0; o < heldOutputs; ++o)
    {
        const auto& from = engineOutput[(size_t) o];
        std::copy_n (from.begin(), dropped * block, expected[(size_t) o].begin());
        std::copy (from.begin() + dropped * block, from.end(), expected[(size_t) o].begin() + (dropped + 1) * block);
        std::copy_n (run.output[(size_t) o].begin(), heard + block, actual[(size_t) o].begin());
    }
    EXPECT_LT (relativeError (actual, expected), 1e-5);
}

// A host that renders faster than real time on an ordinary thread without
// saying it renders offline still has no deadline: the block waits for the
// held job and nothing is lost.
TEST (Liveness, OnAnOrdinaryThreadTheLiveDeadlineCutsNothing)
{
    EngineRig rig (heldInputs, heldOutputs, 2 * block, block);
    const auto irs = makeIrSet (heldOutputs, heldInputs, 3000, 17);
    rig.load (irs);
    const Signal input = makeNoise (heldInputs, maxBlocks * block, 3);
    const HeldJobRun run = runWithAHeldJob (rig, input, false);
    ASSERT_TRUE (run.jobHeld) << "the workers always took every job first";

    EXPECT_GE (run.waited, std::chrono::milliseconds (900));
    EXPECT_EQ (run.lateBlocksAfter, 0);
    EXPECT_FALSE (run.busyStatus);
    const int heard = (run.dropped + blocksAfterDrop + 1) * block;
    Signal actual = makeSilence (heldOutputs, heard);
    for (int o = 0; o < heldOutputs; ++o)
        std::copy_n (run.output[(size_t) o].begin(), heard, actual[(size_t) o].begin());
    Signal heardInput = makeSilence (heldInputs, heard);
    for (int i = 0; i < heldInputs; ++i)
        std::copy_n (input[(size_t) i].begin(), heard, heardInput[(size_t) i].begin());
    EXPECT_LT (relativeError (actual, referenceConvolution (heardInput, irs, heldOutputs, block, false)), 1e-5);
}

// Offline, the engine waits for its workers however long they take.
TEST (Liveness, WithoutARealtimeDeadlineNoBlockIsCutShort)
{
    EngineRig rig (2, 8, 2 * block, block);
    rig.load (makeIrSet (8, 2, 3000, 5));
    const auto input = makeNoise (2, 40 * block, 9);
    rig.run (input, { block });
    EXPECT_EQ (rig.engine.getLateJobBlocks(), 0);
    EXPECT_EQ (rig.engine.getActiveStatus() & Filter::statusBusy, 0);
}

// Workers built on an ordinary thread take the priority of the real-time
// thread that processes, when they next wake, also when it was raised late.
TEST (Liveness, WorkersTakeThePriorityOfTheThreadThatProcesses)
{
    if (! realtimePriorityPermitted())
        GTEST_SKIP() << "real-time priority is not permitted here";

    EngineRig rig (2, 3, 2 * block, block);
    rig.load (makeIrSet (3, 2, 600, 2));
    const FilterMT& filter = *rig.engine.activeFilter();
    const std::string firstWorker = filter.getPool().getWorker (0).getSystemThreadName();
    ASSERT_EQ (priorityOfThreadNamed (firstWorker).policy, SCHED_OTHER);

    // The host raises its audio thread's priority after its first blocks.
    std::thread audioThread ([&] {
        rig.run (makeNoise (2, 4 * block, 1), { block });
        ASSERT_TRUE (ThreadPriority::applyToCallingThread ({ SCHED_FIFO, 3 }));
        rig.run (makeNoise (2, 80 * block, 1), { block });
    });
    audioThread.join();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    bool allFollowed = false;
    while (! allFollowed && std::chrono::steady_clock::now() < deadline)
    {
        allFollowed = true;
        for (int w = 0; w < filter.getPool().getWorkerCount(); ++w)
            allFollowed = allFollowed && priorityOfThreadNamed (filter.getPool().getWorker (w).getSystemThreadName()) == ThreadPriority { SCHED_FIFO, 3 };
        if (! allFollowed)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    EXPECT_TRUE (allFollowed);
    EXPECT_EQ (rig.engine.getWorkerPriorityRefusals(), 0);
}

} // namespace
} // namespace MN::Test
