/*
 * Runs one pool worker thread. It sleeps on the pool's wake signal, and at each new generation it
 * follows the pool's wanted priority. If there is a dispatch it has not served and the pool gives
 * it a place, it runs jobs until none is left, counts the run and spins on the pool. The loop
 * checks the pool's exit request only after the generation changes, so stopping a sleeping worker
 * needs a new generation.
 */
#include "engine/convolution/FilterWorker.h"

#include "engine/convolution/Filter.h"
#include "engine/convolution/WorkerPool.h"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace MN
{

namespace
{
std::atomic<int>& workerNumbers()
{
    // One counter for all workers of every pool, so each worker gets its own number for its thread
    // names.
    static std::atomic<int> next { 0 };
    return next;
}
} // namespace

FilterWorker::FilterWorker (WorkerPool& ownerPool, Filter& ownerFilter)
    : number (workerNumbers().fetch_add (1)), owner (ownerFilter), pool (ownerPool)
{
}

// Destroying a joinable std::thread calls std::terminate, which the detach prevents.
FilterWorker::~FilterWorker()
{
    // The pool stops the thread first; this only guards a programming error.
    if (thread.joinable())
        thread.detach();
}

void FilterWorker::configure()
{
    numInputs = owner.getNumInputs();
    fftSize = owner.getFftSize();
    partitionCount = owner.getPartitionCount();
    // The scratch is sized from the owner's current FFT size, input count and largest plan level,
    // so this follows any change to the owner's plan.
    scratch.configure (fftSize, numInputs, owner.getPlan().largestLevelSize());
}

std::string FilterWorker::getThreadName() const
{
    return "MNFilterWorker_" + std::to_string (number);
}

std::string FilterWorker::getSystemThreadName() const
{
    return "MNFW_" + std::to_string (number);
}

void FilterWorker::startThread (uint32_t generationSeen, uint64_t dispatchesSeen)
{
    // Reset before the thread is created, so the new thread starts its count from zero.
    runCount.store (0, std::memory_order_release);
    ++startCount;
    thread = std::thread ([this, generationSeen, dispatchesSeen] { run (generationSeen, dispatchesSeen); });
#if defined(__linux__)
    // Linux allows 15 characters plus the terminator here, hence the cut.
    pthread_setname_np (thread.native_handle(), getSystemThreadName().substr (0, 15).c_str());
#endif
}

void FilterWorker::joinThread() noexcept
{
    if (thread.joinable())
        thread.join();
}

void FilterWorker::followWantedPriority (uint32_t& applied) noexcept
{
    const uint32_t wanted = pool.getWantedPriorityWord();
    if (wanted == applied)
        return;
    // Asked once per change: a refusal is counted, not retried at every wake-up.
    if (! ThreadPriority::applyToCallingThread (ThreadPriority::unpack (wanted)))
        pool.countPriorityRefusal();
    applied = wanted;
}

void FilterWorker::run (uint32_t seen, uint64_t dispatchesRun) noexcept
{
    // Starts from the priority the thread actually has, so a wanted priority equal to it is never
    // applied.
    uint32_t appliedPriority = ThreadPriority::ofCallingThread().pack();
    followWantedPriority (appliedPriority);
    pool.workerStarted();
    WakeSignal& wake = pool.getWakeSignal();
    for (;;)
    {
        const uint32_t now = wake.generation();
        if (now == seen)
        {
            // Sleeps while the generation is still seen; the continue re-reads it, so an early
            // wake-up costs only one more check.
            wake.waitWhile (seen);
            continue;
        }
        seen = now;
        followWantedPriority (appliedPriority);

        // Only the latest dispatch has jobs left, and only the workers it woke take them.
        const uint64_t dispatched = pool.getDispatchCount();
        // A worker that missed several dispatches jumps to the latest. For example, 3 run and 5
        // dispatched sets the count to 5 and takes one place.
        if (dispatchesRun < dispatched)
        {
            dispatchesRun = dispatched;
            if (pool.takeWorkerPlace())
            {
                while (pool.runOneJob (scratch))
                {
                }
                runCount.fetch_add (1, std::memory_order_acq_rel);
                pool.spinForDispatch (seen);
            }
        }

        // Exit is checked only here, after a generation change.
        if (pool.exitRequested())
            break;
    }
}

} // namespace MN
