#pragma once

#include "engine/kit/WakeSignal.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace MN
{

class Filter;
class FilterWorker;
class JobScratch;

/** The worker threads of one filter, one per output, and the hand-over of a
    period's output jobs.

    dispatch publishes K jobs and wakes the workers without waiting for them;
    workers take jobs from a shared counter. The audio thread, in waitIdle, takes
    any job no worker has started yet and spins only on jobs already running.
    No lock is shared between the audio thread and the workers. */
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

    /** Audio thread, wait-free: starts one period of K output jobs. */
    void dispatch() noexcept;
    /** Audio thread: returns when the period's jobs are done, running unclaimed
        jobs itself with `helper`; never sleeps or locks. */
    void waitIdle (JobScratch& helper) noexcept;
    /** Any thread: jobs of the last dispatch are still pending. */
    bool isBusy() const noexcept { return pendingJobs.load (std::memory_order_acquire) > 0; }

    /** Worker or audio thread: takes one job and runs it; false when none is left. */
    bool runOneJob (JobScratch& scratch) noexcept;

    /** Message thread: SCHED_FIFO priority for threads started from now on;
        0 (the default) keeps the priority of the thread that starts them. */
    void setRealtimePriority (int priority) noexcept { realtimePriority = priority; }
    int getRealtimePriority() const noexcept { return realtimePriority; }

    int getWorkerCount() const noexcept { return static_cast<int> (workers.size()); }
    const FilterWorker& getWorker (int index) const noexcept { return *workers[static_cast<size_t> (index)]; }
    uint64_t getDispatchCount() const noexcept { return dispatchCount.load (std::memory_order_acquire); }
    /** Dispatches refused because jobs were still pending. */
    int getRefusedDispatches() const noexcept { return refusedDispatches.load (std::memory_order_relaxed); }

    // Read by the workers.
    WakeSignal& getWakeSignal() noexcept { return wake; }
    bool exitRequested() const noexcept { return exitFlag.load (std::memory_order_acquire); }
    void workerStarted() noexcept { startedCount.fetch_add (1, std::memory_order_acq_rel); }

private:
    Filter& owner;
    bool configured = false;
    int realtimePriority = 0;
    int jobCount = 0;
    std::vector<std::unique_ptr<FilterWorker>> workers;
    std::atomic<int> startedCount { 0 };
    std::atomic<int> pendingJobs { 0 };
    std::atomic<int> jobCounter { 0 };
    std::atomic<uint64_t> dispatchCount { 0 };
    std::atomic<int> refusedDispatches { 0 };
    std::atomic<bool> exitFlag { false };
    WakeSignal wake;
};

} // namespace MN
