#pragma once

#include "engine/convolution/Filter.h"
#include "engine/convolution/WorkerPool.h"

namespace MN
{

/** The filter whose output jobs run on one worker thread per output.

    The audio thread copies the inputs, has them transformed on the pool (taking
    a share itself), reads the finished blocks, dispatches the period's jobs
    and, at the next read, takes any job no worker has started. Threads start in create and restart only when the
    partition count changes. The workers follow the priority the pool is
    given (the engine hands them its audio thread's). */
class FilterMT : public Filter
{
public:
    FilterMT() = default;
    ~FilterMT() override { release(); }

    /** Off the audio thread with no jobs pending, allocates. Keeps the running
        worker threads when K is unchanged (they are reconfigured while they
        sleep); otherwise starts K new ones. */
    void create (const EngineSettings& settings, InputDataBuffer& sharedInputs, SharedLog log, int serialNumber) override;
    /** Loading thread, allocates; reconfigures the sleeping workers when P changes. */
    bool updateIR (float gain) override;
    int getNumThreads() const noexcept override { return pool.getWorkerCount(); }
    size_t dataBytes() const noexcept override;
    /** Message thread: stops and deletes the workers, frees the buffers. */
    void release() override;

    bool waitForJobs (Deadline deadline) noexcept override;
    void startJobs() noexcept override;
    /** Audio thread, at the end of a period: transforms the inputs on the
        pool, waiting for them until `deadline`, then starts the period's
        jobs. When the deadline passes first, the period's jobs start at the
        next waitForJobs instead, and false is returned. */
    bool startJobsAfterInputTransforms (Deadline deadline) noexcept;
    void startTailSlice (double periodFraction, bool lastBeforeCompletion) noexcept override;
    bool finishDeferredUnits (Deadline deadline) noexcept override;

    WorkerPool& getPool() noexcept { return pool; }
    const WorkerPool& getPool() const noexcept { return pool; }

private:
    enum class JobWait
    {
        atOnce,   // this block waits for the jobs right after the dispatch
        nextBlock // the next block waits for them
    };
    /** Audio thread: dispatches `jobs` jobs, waking the workers they pay for. */
    void dispatchJobs (int jobs, JobWait wait) noexcept;

    WorkerPool pool { *this };
};

} // namespace MN
