#pragma once

#include "engine/Filter.h"
#include "engine/WorkerPool.h"

namespace MN
{

/** The filter whose output jobs run on one worker thread per output.

    The audio thread copies and transforms the inputs, reads the finished
    blocks, dispatches the period's jobs and, at the next read, takes any job
    no worker has started. Threads start in create and restart only when the
    partition count changes. */
class FilterMT : public Filter
{
public:
    FilterMT() = default;
    ~FilterMT() override { release(); }

    /** Message thread, allocates, starts K threads. */
    void create (FilterEngine& owner, const PropertiesBase& properties, int serialNumber) override;
    /** Loading thread, allocates; restarts the threads when P changes. */
    bool updateIR (float gain) override;
    int getNumThreads() const noexcept override { return pool.getWorkerCount(); }
    /** Message thread: stops and deletes the workers, frees the buffers. */
    void release() override;

    void waitForJobs() noexcept override;
    void startJobs() noexcept override { pool.dispatch(); }

    WorkerPool& getPool() noexcept { return pool; }
    const WorkerPool& getPool() const noexcept { return pool; }

private:
    WorkerPool pool { *this };
};

} // namespace MN
