// The audio thread's liveness: a bounded wait on jobs a worker holds, and
// workers that run at the priority of the thread that drives them.

#include "TestSupport.h"

#include "engine/convolution/FilterWorker.h"

#include <gtest/gtest.h>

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

// A worker that holds one of the period's jobs (preempted, say) costs the
// audio thread at most 90% of a block: the rest of that block is silent and
// its input unheard, every later block is exact, and the latency stays N/2.
TEST (Liveness, TheAudioThreadWaitsABoundedTimeForAJobAWorkerHolds)
{
    constexpr int inputs = 4, outputs = 8;
    EngineRig rig (inputs, outputs, 2 * block, block);
    const auto irs = makeIrSet (outputs, inputs, 3000, 17);
    rig.load (irs);
    rig.engine.setRealtimeJobWait (48000.0); // a bound of 9.6 ms for blocks of 512

    constexpr int maxBlocks = 64, blocksAfterDrop = 6;
    const Signal input = makeNoise (inputs, maxBlocks * block, 3);
    Signal output = makeSilence (outputs, maxBlocks * block);
    Signal io = makeSilence (std::max (inputs, outputs), block);
    std::vector<float*> pointers;
    for (auto& channel : io)
        pointers.push_back (channel.data());
    auto processBlock = [&] (int b) {
        for (int i = 0; i < inputs; ++i)
            std::copy_n (input[(size_t) i].begin() + b * block, block, io[(size_t) i].begin());
        rig.engine.process (pointers.data(), inputs, pointers.data(), outputs, block);
        for (int o = 0; o < outputs; ++o)
            std::copy_n (io[(size_t) o].begin(), block, output[(size_t) o].begin() + b * block);
    };

    // Each block ends by dispatching the period's jobs. A thread watching for
    // the dispatch takes one before a worker wakes, and holds it.
    WorkerPool& pool = rig.engine.activeFilter()->getPool();
    int held = -1;
    int dropped = 0;
    for (int b = 0; b < maxBlocks - blocksAfterDrop && held < 0; ++b)
    {
        const uint64_t dispatched = pool.getDispatchCount();
        std::thread thief ([&] {
            while (pool.getDispatchCount() == dispatched)
                std::this_thread::yield();
            held = pool.claimJob();
        });
        processBlock (b);
        thief.join();
        dropped = b + 1;
    }
    ASSERT_GE (held, 0) << "the workers always took every job first";

    JobScratch scratch;
    scratch.configure (2 * block, inputs);
    std::thread preemptedWorker ([&] {
        std::this_thread::sleep_for (std::chrono::seconds (1));
        pool.runClaimedJob (held, scratch);
    });
    const auto start = std::chrono::steady_clock::now();
    processBlock (dropped);
    const auto waited = std::chrono::steady_clock::now() - start;
    preemptedWorker.join();

    EXPECT_LT (waited, std::chrono::milliseconds (250));
    EXPECT_EQ (rig.engine.getLateJobBlocks(), 1);
    EXPECT_NE (rig.engine.getActiveStatus() & Filter::statusBusy, 0);
    EXPECT_EQ (peak (output, dropped * block, (dropped + 1) * block), 0.0f);

    for (int b = dropped + 1; b <= dropped + blocksAfterDrop; ++b)
        processBlock (b);
    EXPECT_EQ (rig.engine.getLateJobBlocks(), 1);

    // The engine heard the input without the dropped block; the host hears its
    // output with that block silent.
    const int heard = (dropped + blocksAfterDrop) * block;
    Signal engineInput = makeSilence (inputs, heard);
    for (int i = 0; i < inputs; ++i)
    {
        auto& source = input[(size_t) i];
        std::copy_n (source.begin(), dropped * block, engineInput[(size_t) i].begin());
        std::copy_n (source.begin() + (dropped + 1) * block, blocksAfterDrop * block, engineInput[(size_t) i].begin() + dropped * block);
    }
    const Signal engineOutput = referenceConvolution (engineInput, irs, outputs, block, false);
    Signal expected = makeSilence (outputs, heard + block);
    Signal actual = makeSilence (outputs, heard + block);
    for (int o = 0; o < outputs; ++o)
    {
        const auto& from = engineOutput[(size_t) o];
        std::copy_n (from.begin(), dropped * block, expected[(size_t) o].begin());
        std::copy (from.begin() + dropped * block, from.end(), expected[(size_t) o].begin() + (dropped + 1) * block);
        std::copy_n (output[(size_t) o].begin(), heard + block, actual[(size_t) o].begin());
    }
    EXPECT_LT (relativeError (actual, expected), 1e-5);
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
