#pragma once

#include "engine/kit/ThreadPriority.h"
#include "engine/kit/WakeSignal.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace MN
{

class Filter;
class FilterWorker;
class JobScratch;

/** The worker threads of one filter, one per output, and the hand-over of a
    period's jobs.

    A period wakes only as many workers as its work pays for: on a machine
    with few cores, waking one thread per output costs more in hand-overs
    than the threads add.

    dispatch publishes the period's jobs and wakes the workers without waiting for them;
    workers take jobs from a shared counter. The audio thread, in waitIdle, takes
    any job no worker has started yet and spins only on jobs already running,
    for a bounded time when asked. No lock is shared between the audio thread
    and the workers. Workers take the priority they are asked to follow (the
    audio thread's) when they next wake. */
class WorkerPool
{
public:
    explicit WorkerPool (Filter& owner);
    ~WorkerPool();
    WorkerPool (const WorkerPool&) = delete;
    WorkerPool& operator= (const WorkerPool&) = delete;

    /** Off the audio thread with no jobs pending, allocates: reconfigures the
        workers in place when their count matches the owner's outputs, else
        replaces them (stopping the old threads). */
    void configure();
    /** Off the audio thread: starts the threads of workers that have none and
        returns once they run. */
    void start();
    /** Message thread: asks every thread to exit and joins it. */
    void stopAll() noexcept;
    /** Message thread: stops the threads and deletes the workers. */
    void destroyWorkers() noexcept;

    /** Audio thread, wait-free: starts one period of `jobs` jobs and wakes
        `workersToWake` workers (0: the audio thread takes them all at its next
        wait). Workers left asleep take part in a later period. */
    void dispatch (int jobs, int workersToWake) noexcept;
    /** Below this much work (PartitionPlan's cost units; about 15 microseconds
        here) a period is cheaper on the audio thread alone than handed over. */
    static constexpr double handOverCost = 250000.0;

    /** Workers worth waking for a period's estimated work (PartitionPlan's cost
        units) with this many jobs: none when the work costs less than a
        hand-over or inlineLimit, and never more than the cores besides the
        audio thread's. */
    int workersWorthWaking (double work, int jobs, double inlineLimit = 0.0) const noexcept;
    /** Audio thread: returns when the period's jobs are done, running unclaimed
        jobs itself with `helper`; never sleeps or locks. It spins on jobs a
        worker has claimed until `deadline` at most and returns false if they
        are still running then (they finish on their own). */
    bool waitIdle (JobScratch& helper, std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) noexcept;
    /** Any thread: jobs of the last dispatch are still pending. */
    bool isBusy() const noexcept { return pendingJobs.load (std::memory_order_acquire) > 0; }

    /** Worker thread: a place among the workers the current dispatch woke;
        without one a worker leaves the period's jobs to the others (a worker
        woken late, or for a priority change, takes none). */
    bool takeWorkerPlace() noexcept
    {
        return workerPlaces.fetch_sub (1, std::memory_order_acq_rel) > 0;
    }

    /** Worker or audio thread: takes one job and runs it; false when none is left. */
    bool runOneJob (JobScratch& scratch) noexcept;
    /** Any thread: claims one job of the period without running it (-1 when
        none is left); the claimer must then call runClaimedJob with it. */
    int claimJob() noexcept;
    /** Runs a job taken with claimJob and marks it done. */
    void runClaimedJob (int job, JobScratch& scratch) noexcept;

    /** Any thread, wait-free: the priority the workers are to run at. A
        change wakes every worker, so each takes it even if no period needs it. */
    void followPriority (ThreadPriority wanted) noexcept
    {
        if (wantedPriority.exchange (wanted.pack(), std::memory_order_acq_rel) != wanted.pack())
            wake.notifyAll();
    }
    ThreadPriority getWantedPriority() const noexcept { return ThreadPriority::unpack (wantedPriority.load (std::memory_order_acquire)); }
    /** Workers that could not take the wanted priority (the system refused). */
    int getPriorityRefusals() const noexcept { return priorityRefusals.load (std::memory_order_relaxed); }

    int getWorkerCount() const noexcept { return static_cast<int> (workers.size()); }
    const FilterWorker& getWorker (int index) const noexcept { return *workers[static_cast<size_t> (index)]; }
    FilterWorker& getWorker (int index) noexcept { return *workers[static_cast<size_t> (index)]; }
    uint64_t getDispatchCount() const noexcept { return dispatchCount.load (std::memory_order_acquire); }
    /** Dispatches refused because jobs were still pending. */
    int getRefusedDispatches() const noexcept { return refusedDispatches.load (std::memory_order_relaxed); }

    /** How long a worker that ran jobs watches for the next dispatch before
        it sleeps. A period whose inputs were transformed on the pool
        dispatches its own jobs right after; catching that here saves a sleep
        and a wake-up. */
    static constexpr std::chrono::microseconds spinBeforeSleep { 30 };
    /** Worker thread: spins while the wake signal's generation is `seen`, for
        spinBeforeSleep at most. A dispatch meanwhile wakes no sleeper for
        this worker's place. */
    void spinForDispatch (uint32_t seen) noexcept;

    // Read by the workers.
    WakeSignal& getWakeSignal() noexcept { return wake; }
    bool exitRequested() const noexcept { return exitFlag.load (std::memory_order_acquire); }
    void workerStarted() noexcept { startedCount.fetch_add (1, std::memory_order_acq_rel); }
    uint32_t getWantedPriorityWord() const noexcept { return wantedPriority.load (std::memory_order_acquire); }
    void countPriorityRefusal() noexcept { priorityRefusals.fetch_add (1, std::memory_order_relaxed); }

private:
    Filter& owner;
    bool configured = false;
    int jobCount = 0;
    int wakeLimit = 1;
    std::vector<std::unique_ptr<FilterWorker>> workers;
    std::atomic<int> startedCount { 0 };
    std::atomic<int> pendingJobs { 0 };
    std::atomic<int> jobCounter { 0 };
    std::atomic<int> workerPlaces { 0 };
    std::atomic<int> spinningWorkers { 0 };
    std::atomic<uint64_t> dispatchCount { 0 };
    std::atomic<int> refusedDispatches { 0 };
    std::atomic<bool> exitFlag { false };
    std::atomic<uint32_t> wantedPriority { 0 };
    std::atomic<int> priorityRefusals { 0 };
    WakeSignal wake;
};

} // namespace MN
