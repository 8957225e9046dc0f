#pragma once

#include "engine/convolution/OutputJob.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace MN
{

class Filter;
class WorkerPool;

/** One worker thread of a filter's pool, named "MNFilterWorker_" + number.

    It sleeps on the pool's wake signal; woken for a dispatch, it takes the
    period's jobs until none are left, if the dispatch left it a place. It owns its
    inverse transform and buffers. */
class FilterWorker
{
public:
    FilterWorker (WorkerPool& pool, Filter& owner);
    ~FilterWorker();
    FilterWorker (const FilterWorker&) = delete;
    FilterWorker& operator= (const FilterWorker&) = delete;

    /** Message thread, allocates: copies the owner's shape, plans the transform. */
    void configure();
    /** Message thread: starts the thread; it ignores dispatches up to `dispatchesSeen`. */
    void startThread (uint32_t generationSeen, uint64_t dispatchesSeen);
    /** Message thread: waits for the thread to end (the pool asked it to exit). */
    void joinThread() noexcept;

    bool isRunning() const noexcept { return thread.joinable(); }
    int getNumber() const noexcept { return number; }
    /** "MNFilterWorker_" + number. */
    std::string getThreadName() const;
    /** The operating system's name for the thread: Linux keeps 15 characters,
        too few for the full name, so it is "MNFW_" + number. */
    std::string getSystemThreadName() const;
    /** Times a thread was started for this worker. */
    int getStartCount() const noexcept { return startCount; }
    /** Times the worker has taken part in a period since it was built. */
    uint64_t getRunCount() const noexcept { return runCount.load (std::memory_order_acquire); }
    int getPartitionCount() const noexcept { return partitionCount; }
    const JobScratch& getScratch() const noexcept { return scratch; }
    /** Loading thread, while the worker's filter does not play. */
    void takeMeasuredPlans() { scratch.fft.takeMeasuredPlans(); }

private:
    void run (uint32_t generationSeen, uint64_t dispatchesSeen) noexcept;
    /** Worker thread: takes the pool's wanted priority when it differs from `applied`. */
    void followWantedPriority (uint32_t& applied) noexcept;

    const int number;
    Filter& owner;
    WorkerPool& pool;
    int numInputs = 0;
    int fftSize = 0;
    int partitionCount = 0;
    JobScratch scratch;
    std::atomic<uint64_t> runCount { 0 };
    int startCount = 0;
    std::thread thread;
};

} // namespace MN
