/*
 * Adds a worker pool to the filter. The pool stops before the buffers are rebuilt, restarts when
 * partitions change, and is destroyed before the buffers are freed. waitForJobs runs unstarted
 * jobs with the caller's scratch.
 */
#include "engine/FilterMT.h"

#include "engine/FilterEngine.h"

namespace MN
{

void FilterMT::create (FilterEngine& owner, const PropertiesBase& properties, int serialNumber)
{
    // Workers must be stopped before the base class reallocates what they read.
    pool.stopAll();
    Filter::create (owner, properties, serialNumber);
    // The priority is set before configure and start, so new threads receive it.
    pool.setRealtimePriority (owner.getWorkerRealtimePriority());
    pool.configure();
    pool.start();
}

bool FilterMT::updateIR (float gain)
{
    const bool partitionsChanged = Filter::updateIR (gain);
    if (partitionsChanged)
    {
        pool.configure();
        pool.start();
    }
    return partitionsChanged;
}

void FilterMT::release()
{
    pool.destroyWorkers();
    Filter::release();
}

void FilterMT::waitForJobs() noexcept
{
    pool.waitIdle (callerScratch);
    jobsFinished();
}

} // namespace MN
