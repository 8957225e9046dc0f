/*
 * Runs one filter's worker threads and hands each period's jobs to them through atomic counters.
 * configure builds one FilterWorker per output of the owner, start launches their threads and
 * stopAll joins them. On the audio thread, dispatch publishes a job count that workers and
 * waitIdle both draw from through claimJob; pendingJobs falls as each job finishes, so waitIdle
 * returns once it reaches zero. A dispatch is refused while jobs of the previous one are still
 * pending.
 */
#include "engine/convolution/WorkerPool.h"

#include "engine/convolution/Filter.h"
#include "engine/convolution/FilterWorker.h"

#include <algorithm>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace MN
{

namespace
{
inline void cpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}
} // namespace

WorkerPool::WorkerPool (Filter& ownerFilter) : owner (ownerFilter) {}

WorkerPool::~WorkerPool()
{
    stopAll();
}

void WorkerPool::configure()
{
    jobCount = owner.getNumOutputs();
    // The audio thread takes jobs too: one core is its own.
    wakeLimit = std::max (1, static_cast<int> (std::thread::hardware_concurrency()) - 1);
    jobCounter.store (0, std::memory_order_relaxed);
    pendingJobs.store (0, std::memory_order_relaxed);

    // Workers are reused only after an earlier configure has built them and only if their count
    // still matches the outputs.
    if (configured && getWorkerCount() == jobCount)
    {
        // The workers sleep until the next dispatch, which publishes what is
        // written here: reconfigure them in place and keep their threads.
        for (auto& worker : workers)
            worker->configure();
        return;
    }

    stopAll();
    configured = true;
    workers.clear();
    workers.reserve (static_cast<size_t> (jobCount));
    for (int i = 0; i < jobCount; ++i)
    {
        workers.push_back (std::make_unique<FilterWorker> (*this, owner));
        workers.back()->configure();
    }
}

void WorkerPool::start()
{
    exitFlag.store (false, std::memory_order_release);
    startedCount.store (0, std::memory_order_release);
    const uint32_t generation = wake.generation();
    const uint64_t dispatched = getDispatchCount();
    int starting = 0;
    for (auto& worker : workers)
        if (! worker->isRunning())
        {
            worker->startThread (generation, dispatched);
            ++starting;
        }
    // Only the threads started in this call are awaited, each of them calling workerStarted once
    // it runs; workers that were already running are not counted.
    while (startedCount.load (std::memory_order_acquire) < starting)
        std::this_thread::yield();
    // Reset so that the next start counts its own threads from zero.
    startedCount.store (0, std::memory_order_release);
}

void WorkerPool::stopAll() noexcept
{
    bool anyRunning = false;
    for (auto& worker : workers)
        anyRunning = anyRunning || worker->isRunning();
    if (! anyRunning)
        return;

    exitFlag.store (true, std::memory_order_release);
    wake.notifyAll();
    for (auto& worker : workers)
        worker->joinThread();
    // Lowered again after the joins, so the flag does not stay raised once the threads are gone.
    exitFlag.store (false, std::memory_order_release);
}

void WorkerPool::destroyWorkers() noexcept
{
    stopAll();
    workers.clear();
    configured = false;
}

int WorkerPool::workersWorthWaking (double work, int jobs, double inlineLimit) const noexcept
{
    // With handOverCost 250000, a work of 200000 wakes no worker. A work of 1e6 with 4 jobs, 4
    // workers and a wakeLimit of 7 wakes min(7, 4, 3) = 3 workers, leaving at least one job for
    // the audio thread's waitIdle.
    if (work < std::max (handOverCost, inlineLimit) || jobs < 2)
        return 0;
    return std::min ({ wakeLimit, getWorkerCount(), jobs - 1 });
}

void WorkerPool::dispatch (int jobs, int workersToWake) noexcept
{
    if (pendingJobs.load (std::memory_order_acquire) != 0)
    {
        // Cannot happen while callers wait before they dispatch; counted, never logged here.
        refusedDispatches.fetch_add (1, std::memory_order_relaxed);
        return;
    }
    jobCount = jobs;
    pendingJobs.store (jobCount, std::memory_order_relaxed);
    workerPlaces.store (workersToWake, std::memory_order_relaxed);
    // Stored last with release: a claimer that acquires jobCounter also sees pendingJobs and
    // workerPlaces.
    jobCounter.store (jobCount, std::memory_order_release);
    dispatchCount.fetch_add (1, std::memory_order_acq_rel);
    if (workersToWake > 0)
    {
        // The generation moves before the spinners are counted: a worker that
        // stops spinning after this is either counted out or sees the move.
        wake.advance();
        const int spinning = spinningWorkers.load (std::memory_order_seq_cst);
        // Spinning workers see the generation move on their own, so only the places beyond them
        // are filled from sleepers.
        if (workersToWake > spinning)
            wake.wakeSleepers (workersToWake - spinning);
    }
}

void WorkerPool::spinForDispatch (uint32_t seen) noexcept
{
    spinningWorkers.fetch_add (1, std::memory_order_seq_cst);
    const auto until = std::chrono::steady_clock::now() + spinBeforeSleep;
    // Ends on a new generation, an exit request or the timeout, whichever comes first.
    while (wake.generation() == seen && ! exitRequested() && std::chrono::steady_clock::now() < until)
        cpuRelax();
    spinningWorkers.fetch_sub (1, std::memory_order_seq_cst);
}

int WorkerPool::claimJob() noexcept
{
    int available = jobCounter.load (std::memory_order_acquire);
    while (available > 0)
        if (jobCounter.compare_exchange_weak (available, available - 1, std::memory_order_acq_rel, std::memory_order_acquire))
            return available - 1;
    return -1;
}

void WorkerPool::runClaimedJob (int job, JobScratch& scratch) noexcept
{
    owner.runJob (job, scratch);
    // Decremented only after the job has run, so a pendingJobs of zero means that every job is
    // finished, not merely claimed.
    pendingJobs.fetch_sub (1, std::memory_order_acq_rel);
}

bool WorkerPool::runOneJob (JobScratch& scratch) noexcept
{
    const int job = claimJob();
    if (job < 0)
        return false;
    runClaimedJob (job, scratch);
    return true;
}

bool WorkerPool::waitIdle (JobScratch& helper, std::chrono::steady_clock::time_point deadline) noexcept
{
    const bool bounded = deadline != std::chrono::steady_clock::time_point::max();
    int spins = 0;
    while (pendingJobs.load (std::memory_order_acquire) > 0)
    {
        if (runOneJob (helper))
            continue;
        cpuRelax();
        // The clock is read only every 64 idle spins, and the thread yields every 256.
        if (++spins % 64 != 0)
            continue;
        // Only jobs a worker has claimed are left.
        if (bounded && std::chrono::steady_clock::now() >= deadline)
            return false;
        // Let a worker that shares this core finish its job.
        if (spins % 256 == 0)
            std::this_thread::yield();
    }
    return true;
}

} // namespace MN
