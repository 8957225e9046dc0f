#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace MN
{

/** The forward and inverse plans of one real FFT size in the split spectrum
    layout. Immutable once made; executing one plan from several threads at once
    is safe, so every RealFft of the size shares it. */
class FftPlanPair
{
public:
    /** Plans on freshly allocated aligned buffers; check isValid(). */
    FftPlanPair (int size, bool measure);
    ~FftPlanPair();
    FftPlanPair (const FftPlanPair&) = delete;
    FftPlanPair& operator= (const FftPlanPair&) = delete;

    bool isValid() const noexcept { return forward != nullptr && inverse != nullptr; }
    int getSize() const noexcept { return size; }
    /** Chosen by timing on this machine (now or by an earlier run's wisdom),
        rather than estimated. */
    bool isMeasured() const noexcept { return measured; }
    void* forwardPlan() const noexcept { return forward; }
    void* inversePlan() const noexcept { return inverse; }

    /** A plan of the size only if the library's wisdom already holds it. */
    static std::unique_ptr<FftPlanPair> fromWisdom (int size);

private:
    FftPlanPair (int size, unsigned flags, bool measured);

    int size;
    bool measured;
    void* forward = nullptr;
    void* inverse = nullptr;
};

/** The process's FFT plans, one pair per size, made once and shared.

    A size asked for the first time is planned by estimate at once (milliseconds),
    unless the wisdom file holds a measured plan for it, and is then measured on a
    thread of low priority, once the loads that asked have had a quiet moment; the
    measured plan serves every later request (the next filter on) and goes to the
    wisdom file, so the next process finds it. Sizes above largestMeasuredSize
    stay estimated: their transforms run once per long block, and measuring them
    takes seconds that would hold the planner (and any unload) waiting.

    All planning in the process goes through one lock, and the library's own
    planner lock is switched on as well, for other FFTW users in a host. */
class FftPlans
{
public:
    static constexpr int largestMeasuredSize = 1 << 16;

    /** The process's registry, made on first use with the default wisdom file. */
    static FftPlans& shared();

    /** Message or loading thread. The best plan of the size the process has now,
        null if the library could not plan it. */
    std::shared_ptr<const FftPlanPair> planFor (int size);

    /** Measures what is queued now instead of after the quiet moment, and waits
        until nothing is queued or being measured. False when the limit passed first. */
    bool measureQueuedNow (std::chrono::milliseconds limit);
    /** Sizes queued or being measured. */
    int pendingMeasurements();

    /** Where measured plans are kept between runs; empty: nowhere. */
    std::filesystem::path wisdomPath();
    /** The last problem saving the wisdom file, empty if none. */
    std::string saveProblem();

    /** Stops measuring (the one in progress finishes) and joins the thread. */
    void stopMeasuring();

    ~FftPlans();

private:
    FftPlans();
    void queueMeasurement (int size);
    void measureLoop();
    std::shared_ptr<const FftPlanPair> measure (int size);

    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, std::shared_ptr<const FftPlanPair>> bySize;
    std::set<int> queued;
    int measuring = 0;
    bool urgent = false;
    bool stopping = false;
    bool wisdomLoaded = false;
    std::chrono::steady_clock::time_point lastRequest;
    std::filesystem::path wisdomFile;
    std::string lastSaveProblem;
    std::thread measurer;
};

} // namespace MN
