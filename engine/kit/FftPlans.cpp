#include "engine/kit/FftPlans.h"

#include "engine/kit/AlignedMemory.h"
#include "engine/kit/FftWisdomFile.h"
#include "engine/kit/Spectrum.h"

#include <fftw3.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace MN
{

namespace
{
// The library's planner and its wisdom are process-wide and not thread-safe.
// Never destroyed: plans still alive at exit release themselves through it.
std::mutex& plannerMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Loads ask for their sizes in a burst; measuring waits until they are done, so
// it never holds the planner while a load needs it.
constexpr auto quietBeforeMeasuring = std::chrono::milliseconds (1000);

void lowerPriorityOfCallingThread() noexcept
{
#ifdef __linux__
    // On Linux a nice value set for a thread id applies to that thread alone.
    setpriority (PRIO_PROCESS, static_cast<id_t> (syscall (SYS_gettid)), 10);
#endif
}

/** Stops the measuring thread when this library is unloaded or the process
    ends, before the code it runs goes away. */
struct MeasurerShutdown
{
    FftPlans* plans = nullptr;
    ~MeasurerShutdown()
    {
        if (plans != nullptr)
            plans->stopMeasuring();
    }
};
MeasurerShutdown measurerShutdown;
} // namespace

FftPlanPair::FftPlanPair (int newSize, bool measure)
    : FftPlanPair (newSize, measure ? FFTW_MEASURE : FFTW_ESTIMATE, measure)
{
}

std::unique_ptr<FftPlanPair> FftPlanPair::fromWisdom (int size)
{
    std::unique_ptr<FftPlanPair> pair (new FftPlanPair (size, FFTW_MEASURE | FFTW_WISDOM_ONLY, true));
    return pair->isValid() ? std::move (pair) : nullptr;
}

FftPlanPair::FftPlanPair (int newSize, unsigned flags, bool isMeasured) : size (newSize), measured (isMeasured)
{
    const SpectrumLayout layout { newSize / 2 };
    auto* samples = static_cast<float*> (alignedAllocate (sizeof (float) * static_cast<size_t> (newSize)));
    auto* spectrum = static_cast<float*> (alignedAllocate (sizeof (float) * static_cast<size_t> (layout.floats())));
    if (samples != nullptr && spectrum != nullptr)
    {
        // Each direction under the lock of its own: a load that needs the
        // planner while a size is measured waits for one plan, not two.
        fftwf_iodim dim { newSize, 1, 1 };
        {
            std::lock_guard<std::mutex> lock (plannerMutex());
            forward = fftwf_plan_guru_split_dft_r2c (1, &dim, 0, nullptr, samples, spectrum, spectrum + layout.stride(), flags);
        }
        if (forward != nullptr)
        {
            std::lock_guard<std::mutex> lock (plannerMutex());
            inverse = fftwf_plan_guru_split_dft_c2r (1, &dim, 0, nullptr, spectrum, spectrum + layout.stride(), samples, flags);
        }
    }
    alignedFree (samples);
    alignedFree (spectrum);
}

FftPlanPair::~FftPlanPair()
{
    std::lock_guard<std::mutex> lock (plannerMutex());
    if (forward != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (forward));
    if (inverse != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (inverse));
}

FftPlans& FftPlans::shared()
{
    // Never destroyed, so plans that outlive it at exit still find their lock;
    // its thread is stopped by measurerShutdown.
    static FftPlans* plans = []
    {
        auto* made = new FftPlans;
        measurerShutdown.plans = made;
        return made;
    }();
    return *plans;
}

FftPlans::FftPlans() : wisdomFile (FftWisdomFile::defaultPath())
{
    // The library's own lock guards its planner against other users in a host.
    std::lock_guard<std::mutex> lock (plannerMutex());
    fftwf_make_planner_thread_safe();
}

FftPlans::~FftPlans()
{
    stopMeasuring();
}

std::shared_ptr<const FftPlanPair> FftPlans::planFor (int size)
{
    if (size < 2 || (size % 2) != 0)
        return nullptr;
    std::unique_lock<std::mutex> lock (mutex);
    lastRequest = std::chrono::steady_clock::now();
    if (! wisdomLoaded)
    {
        wisdomLoaded = true;
        std::lock_guard<std::mutex> planner (plannerMutex());
        FftWisdomFile (wisdomFile).load();
    }
    if (auto known = bySize.find (size); known != bySize.end())
        return known->second;

    std::shared_ptr<const FftPlanPair> pair = FftPlanPair::fromWisdom (size);
    if (pair == nullptr)
    {
        auto estimated = std::make_shared<const FftPlanPair> (size, false);
        if (! estimated->isValid())
            return nullptr;
        pair = std::move (estimated);
        if (size <= largestMeasuredSize)
            queueMeasurement (size);
    }
    bySize[size] = pair;
    return pair;
}

void FftPlans::queueMeasurement (int size)
{
    queued.insert (size);
    if (stopping)
        return;
    if (! measurer.joinable())
        measurer = std::thread ([this] { measureLoop(); });
    changed.notify_all();
}

void FftPlans::measureLoop()
{
    lowerPriorityOfCallingThread();
    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        if (stopping)
            break;
        if (queued.empty())
        {
            changed.wait (lock);
            continue;
        }
        const auto due = lastRequest + quietBeforeMeasuring;
        if (! urgent && std::chrono::steady_clock::now() < due)
        {
            changed.wait_until (lock, due);
            continue;
        }
        // Smallest first: the period's own transforms run most often.
        const int size = *queued.begin();
        queued.erase (queued.begin());
        ++measuring;
        lock.unlock();
        auto pair = std::make_shared<const FftPlanPair> (size, true);
        std::string problem;
        bool saved = true;
        if (pair->isValid())
            saved = FftWisdomFile (wisdomFile).save (plannerMutex(), problem);
        lock.lock();
        if (pair->isValid())
            bySize[size] = std::move (pair);
        if (! saved)
            lastSaveProblem = problem;
        --measuring;
        if (queued.empty())
            urgent = false;
        changed.notify_all();
    }
}

bool FftPlans::measureQueuedNow (std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock (mutex);
    urgent = true;
    changed.notify_all();
    const bool done = changed.wait_for (lock, limit, [this] { return (queued.empty() && measuring == 0) || stopping; });
    return done && queued.empty() && measuring == 0;
}

int FftPlans::pendingMeasurements()
{
    std::lock_guard<std::mutex> lock (mutex);
    return static_cast<int> (queued.size()) + measuring;
}

std::filesystem::path FftPlans::wisdomPath()
{
    std::lock_guard<std::mutex> lock (mutex);
    return wisdomFile;
}

std::string FftPlans::saveProblem()
{
    std::lock_guard<std::mutex> lock (mutex);
    return lastSaveProblem;
}

void FftPlans::stopMeasuring()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
        changed.notify_all();
    }
    if (measurer.joinable() && measurer.get_id() != std::this_thread::get_id())
        measurer.join();
}

} // namespace MN
