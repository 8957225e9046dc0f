/*
 * Runs a Filter's jobs on a WorkerPool. Each begin call of the base filter returns a job count,
 * and dispatchJobs hands it to the pool, waking only the workers the period's estimated work pays
 * for. Every wait goes through pool.waitIdle with the caller's scratch and a deadline, and false
 * means the deadline passed. The periodJobsPending flag links startJobsAfterInputTransforms to
 * waitForJobs: when the input transforms miss the deadline, the next wait starts the period's jobs
 * instead.
 */
#include "engine/convolution/FilterMT.h"

#include "engine/convolution/FilterWorker.h"

namespace MN
{

void FilterMT::create (const EngineSettings& settings, InputDataBuffer& sharedInputs, SharedLog log, int serialNumber)
{
    Filter::create (settings, sharedInputs, std::move (log), serialNumber);
    pool.configure();
    pool.start();
}

bool FilterMT::updateIR (float gain)
{
    // Every worker takes the measured plans, whether or not the partitions changed; only a new
    // partition count reconfigures and restarts the pool.
    const bool partitionsChanged = Filter::updateIR (gain);
    for (int w = 0; w < pool.getWorkerCount(); ++w)
        pool.getWorker (w).takeMeasuredPlans();
    if (partitionsChanged)
    {
        pool.configure();
        pool.start();
    }
    return partitionsChanged;
}

void FilterMT::release()
{
    // The workers go before the base filter frees its buffers.
    pool.destroyWorkers();
    Filter::release();
}

size_t FilterMT::dataBytes() const noexcept
{
    size_t bytes = Filter::dataBytes();
    for (int w = 0; w < pool.getWorkerCount(); ++w)
        bytes += pool.getWorker (w).getScratch().dataBytes();
    return bytes;
}

void FilterMT::startJobs() noexcept
{
    dispatchJobs (beginPeriod(), JobWait::nextBlock);
}

void FilterMT::dispatchJobs (int jobs, JobWait wait) noexcept
{
    // Jobs first waited for at the next block have the time between blocks to
    // run on a worker; jobs waited for at once pay for its wake-up in this block.
    const double inlineLimit = wait == JobWait::atOnce ? getInlineWorkLimit() : 0.0;
    pool.dispatch (jobs, pool.workersWorthWaking (getPeriodWork(), jobs, inlineLimit));
}

bool FilterMT::startJobsAfterInputTransforms (Deadline deadline) noexcept
{
    dispatchJobs (beginInputTransforms(), JobWait::atOnce);
    // Set before waiting, so a missed deadline leaves the period's jobs for waitForJobs.
    setPeriodJobsPending (true);
    if (! pool.waitIdle (callerScratch, deadline))
        return false;
    setPeriodJobsPending (false);
    startJobs();
    return true;
}

void FilterMT::startTailSlice (double periodFraction, bool lastBeforeCompletion) noexcept
{
    if (const int jobs = beginTailSlice (periodFraction, lastBeforeCompletion); jobs > 0)
        dispatchJobs (jobs, JobWait::nextBlock);
}

bool FilterMT::finishDeferredUnits (Deadline deadline) noexcept
{
    if (! waitForJobs (deadline))
        return false;
    // Deferred units begin only once all earlier jobs are done, and are waited for in this same
    // call.
    if (const int jobs = beginDeferredUnits(); jobs > 0)
    {
        dispatchJobs (jobs, JobWait::atOnce);
        return waitForJobs (deadline);
    }
    return true;
}

bool FilterMT::waitForJobs (Deadline deadline) noexcept
{
    if (! pool.waitIdle (callerScratch, deadline))
        return false;
    // The input transforms finished late, so the period's jobs start now and this block waits for
    // them.
    if (periodJobsPending())
    {
        setPeriodJobsPending (false);
        dispatchJobs (beginPeriod(), JobWait::atOnce);
        if (! pool.waitIdle (callerScratch, deadline))
            return false;
    }
    jobsFinished();
    return true;
}

} // namespace MN
