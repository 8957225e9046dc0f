// The worker threads: names, counts, restarts, shutdown and the hand-over.

#include "TestSupport.h"

#include "engine/convolution/FilterWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <chrono>
#include <thread>

namespace MN::Test
{
namespace
{

std::vector<int> threadStarts (const FilterMT& filter)
{
    std::vector<int> starts;
    for (int w = 0; w < filter.getPool().getWorkerCount(); ++w)
        starts.push_back (filter.getPool().getWorker (w).getStartCount());
    return starts;
}

TEST (FilterMT, EachFilterHasOneNamedWorkerThreadPerOutput)
{
    for (int outputs : { 1, 3 })
    {
        EngineRig rig (2, outputs, 1024, 512);
        for (FilterMT* filter : { rig.engine.activeFilter(), rig.engine.standbyFilter() })
        {
            ASSERT_EQ (filter->getNumThreads(), outputs);
            const WorkerPool& pool = filter->getPool();
            for (int w = 0; w < outputs; ++w)
            {
                const FilterWorker& worker = pool.getWorker (w);
                EXPECT_TRUE (worker.isRunning());
                EXPECT_EQ (worker.getThreadName(), "MNFilterWorker_" + std::to_string (worker.getNumber()));
                if (w > 0)
                {
                    EXPECT_EQ (worker.getNumber(), pool.getWorker (w - 1).getNumber() + 1);
                }
                const auto names = threadNames();
                EXPECT_NE (std::find (names.begin(), names.end(), worker.getSystemThreadName()), names.end());
            }
        }
        EXPECT_EQ (waitForThreadCount ("MNFW_", 2 * outputs), 2 * outputs);
    }
    EXPECT_EQ (waitForThreadCount ("MNFW_", 0), 0);
}

// Sleeping workers are reconfigured in place: a new partition count starts no thread.
TEST (FilterMT, WorkerThreadsOutliveChangesOfThePartitionCount)
{
    EngineRig rig (1, 2, 1024, 512);
    rig.load ({ { makeIr (300, 1) }, { makeIr (300, 2) } }); // P 1
    FilterMT& loaded = *rig.engine.activeFilter();
    FilterMT& other = *rig.engine.standbyFilter();
    const auto before = threadStarts (loaded);
    const int firstNumber = loaded.getPool().getWorker (0).getNumber();

    rig.load ({ { makeIr (2000, 7) }, { makeIr (2000, 8) } }); // into `other`, P 4
    rig.load ({ { makeIr (2000, 9) }, { makeIr (2000, 10) } }); // into `loaded`, P 4
    ASSERT_EQ (rig.engine.activeFilter(), &loaded);
    ASSERT_EQ (loaded.getPartitionCount(), 4);
    EXPECT_EQ (other.getPartitionCount(), 4);
    EXPECT_EQ (threadStarts (loaded), before);
    EXPECT_EQ (loaded.getPool().getWorker (0).getNumber(), firstNumber);
    EXPECT_EQ (loaded.getPool().getWorker (0).getPartitionCount(), 4);

    const IrSet shorter { { makeIr (300, 11) }, { makeIr (300, 12) } };
    rig.load (shorter); // P 1 again
    const Signal input = makeNoise (1, 5000, 13);
    EXPECT_LT (relativeError (rig.run (input, { 512 }), referenceConvolution (input, shorter, 2, 512, false)), 1e-5);
    EXPECT_EQ (waitForThreadCount ("MNFW_", 4), 4);
}

TEST (FilterMT, NoWorkerThreadIsLeftAfterReleaseOrARebuild)
{
    EngineRig rig (2, 4, 1024, 512);
    EXPECT_EQ (waitForThreadCount ("MNFW_", 8), 8);

    rig.properties.outputs = 2;
    rig.engine.rebuild (EngineSettings::from (rig.properties), MatrixOnRebuild::drop);
    EXPECT_EQ (waitForThreadCount ("MNFW_", 4), 4);

    rig.engine.standbyFilter()->release();
    EXPECT_EQ (rig.engine.standbyFilter()->getNumThreads(), 0);
    EXPECT_EQ (waitForThreadCount ("MNFW_", 2), 2);
}

/** Scheduling policy of every thread whose name starts with prefix. */
std::vector<int> policiesOfThreadsNamed (const std::string& prefix)
{
    std::vector<int> policies;
    if (DIR* dir = opendir ("/proc/self/task"))
    {
        while (dirent* entry = readdir (dir))
        {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream stat (std::string ("/proc/self/task/") + entry->d_name + "/stat");
            std::string line;
            std::getline (stat, line);
            const auto open = line.find ('('), close = line.rfind (')');
            if (open == std::string::npos || line.compare (open + 1, prefix.size(), prefix) != 0)
                continue;
            std::istringstream fields (line.substr (close + 2));
            std::string field;
            for (int index = 3; index <= 41 && fields >> field; ++index)
                if (index == 41)
                    policies.push_back (std::stoi (field));
        }
        closedir (dir);
    }
    return policies;
}

TEST (FilterMT, WorkersTakeTheRealtimePriorityTheyAreGiven)
{
    bool permitted = false;
    std::thread probe ([&] {
        sched_param parameters {};
        parameters.sched_priority = 1;
        permitted = pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters) == 0;
    });
    probe.join();
    if (! permitted)
        GTEST_SKIP() << "real-time priority is not permitted here";

    FilterEngine engine;
    engine.setWorkerPriority ({ SCHED_FIFO, 1 });
    TestProperties properties;
    properties.outputs = 3;
    engine.rebuild (EngineSettings::from (properties), MatrixOnRebuild::drop);
    ASSERT_EQ (waitForThreadCount ("MNFW_", 6), 6);
    const auto policies = policiesOfThreadsNamed ("MNFW_");
    ASSERT_EQ (policies.size(), 6u);
    for (int policy : policies)
        EXPECT_EQ (policy, SCHED_FIFO);
}

// A period wakes only the workers its work pays for: a light one none (the
// audio thread takes its jobs), a heavy one some. In real time the period's
// jobs, which have until the next block, still wake them, but the inputs'
// transforms, which the block waits for at once, stay on the audio thread
// while they fit a quarter of the block. A worker takes part in a dispatch at
// most once, and no dispatch is refused.
TEST (FilterMT, PeriodsWakeOnlyTheWorkersTheirWorkPaysFor)
{
    struct Load
    {
        int inputs, outputs, fftSize, irLength;
        double realtimeRate;
        bool wakesWorkers;
        bool transformsStayOnTheAudioThread;
    };
    for (const Load& load : { Load { 2, 6, 1024, 500, 0.0, false, true }, Load { 8, 8, 2048, 16384, 0.0, true, false },
                              Load { 8, 8, 2048, 16384, 48000.0, true, true } })
    {
        EngineRig rig (load.inputs, load.outputs, load.fftSize, load.fftSize / 2);
        rig.engine.setRealtimeJobWait (load.realtimeRate);
        rig.load (makeIrSet (load.outputs, load.inputs, load.irLength, 3));
        rig.run (makeNoise (load.inputs, load.fftSize * 20, 4), { load.fftSize / 2 });

        const WorkerPool& pool = rig.engine.activeFilter()->getPool();
        const uint64_t dispatches = pool.getDispatchCount();
        EXPECT_GT (dispatches, 30u);
        EXPECT_EQ (pool.getRefusedDispatches(), 0);
        uint64_t runs = 0;
        for (int w = 0; w < pool.getWorkerCount(); ++w)
        {
            EXPECT_LE (pool.getWorker (w).getRunCount(), dispatches) << "worker " << w;
            runs += pool.getWorker (w).getRunCount();
        }
        EXPECT_EQ (runs > 0, load.wakesWorkers) << load.outputs << " outputs, IRs of " << load.irLength << ", rate " << load.realtimeRate;
        // Every period dispatches its inputs' transforms, then its own jobs.
        if (load.transformsStayOnTheAudioThread)
        {
            EXPECT_LE (runs, dispatches / 2);
        }
    }
}

} // namespace
} // namespace MN::Test
