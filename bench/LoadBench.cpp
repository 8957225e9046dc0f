// vevidove-bench --load: how long a matrix file takes from the request until
// the engine plays it, loaded as `vevidove render` loads it (loadNewMatrix,
// then silent blocks until the change is taken over):
//   LOAD <name> matrix=KxM ir_length=.. first_ms=.. warm_ms=.. peak_rss_mb=.. first_peak_rss_mb=..
//        plans=.. warm_plans=.. wisdom=present|absent
//   FIRST <name> read_ms=.. plan_transform_ms=.. handover_ms=.. setup_ms=.. measure_ms=..

#include "LoadBench.h"

#include "engine/convolution/FilterChange.h"
#include "engine/convolution/FilterEngine.h"
#include "engine/convolution/IrMatrix.h"
#include "engine/files/IrMatrixLoader.h"
#include "engine/kit/FftPlans.h"
#include "engine/kit/LogSink.h"
#include "engine/offline/OfflineRunner.h"
#include "engine/offline/RunnerProperties.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace MN::Bench
{
namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msBetween (Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli> (to - from).count();
}

double peakRssMb()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_maxrss) / 1024.0;
}

/** The engine's log lines on stderr, stamped with the time since the phase began. */
class StampedLog : public LogSink
{
public:
    void startPhase (const char* name)
    {
        std::lock_guard<std::mutex> lock (mutex);
        phase = name;
        phaseStart = Clock::now();
    }

    void logMessage (const std::string& line) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        std::fprintf (stderr, "log %s +%.1f ms: %s\n", phase, msBetween (phaseStart, Clock::now()), line.c_str());
    }

private:
    std::mutex mutex;
    const char* phase = "setup";
    Clock::time_point phaseStart = Clock::now();
};

MatrixLoadOptions loadOptions()
{
    // As `vevidove render` with a 48 kHz input: the file must be at that rate.
    MatrixLoadOptions options;
    options.targetRate = 48000;
    return options;
}

/** The FFT sizes a filter transforms with: its own and each level's. */
std::vector<int> transformSizes (const Filter& filter)
{
    std::vector<int> sizes { filter.getFftSize() };
    for (const PartitionLevel& level : filter.getPlan().levels)
        sizes.push_back (2 * level.size);
    return sizes;
}

/** "measured", "estimated" or "mixed": the plans the process holds now for the filter's sizes. */
std::string planKind (const Filter& filter)
{
    const std::vector<int> sizes = transformSizes (filter);
    size_t measured = 0;
    for (const int size : sizes)
        if (const auto pair = FftPlans::shared().planFor (size); pair != nullptr && pair->isMeasured())
            ++measured;
    return measured == 0 ? "estimated" : (measured == sizes.size() ? "measured" : "mixed");
}

/** As planKind, for the first load of a process. With no wisdom file, nothing
    was measured before the request: plans measured while it ran came too late
    for its transforms. */
std::string firstLoadPlanKind (const Filter& filter, bool wisdomBefore)
{
    return wisdomBefore ? planKind (filter) : "estimated";
}

bool wisdomFileExists()
{
    const fs::path path = FftPlans::shared().wisdomPath();
    std::error_code error;
    return ! path.empty() && fs::exists (path, error);
}

/** Runs the FFT measurements still queued now; returns how long that took. */
double finishMeasurements()
{
    const auto start = Clock::now();
    if (! FftPlans::shared().measureQueuedNow (std::chrono::minutes (10)))
        std::fprintf (stderr, "vevidove-bench: FFT measurements still pending after 10 minutes\n");
    return msBetween (start, Clock::now());
}

struct TimedLoad
{
    std::string problem;   // empty when the engine plays the matrix
    double requestMs = 0.0;  // until loadNewMatrix returned: read, planned, transformed
    double totalMs = 0.0;    // until the engine played it
};

TimedLoad timeLoad (FilterEngine& engine, const LoadOptions& o, int block)
{
    TimedLoad timed;
    const auto start = Clock::now();
    const LoadResult result = loadNewMatrix (engine, o.path, o.inputs, o.outputs, loadOptions());
    const auto loaded = Clock::now();
    if (! result.isLoaded())
        return timed.problem = "not loaded: " + result.reason, timed;
    if (! settleFilterChange (engine, block))
        return timed.problem = "the engine did not take the matrix over", timed;
    timed.requestMs = msBetween (start, loaded);
    timed.totalMs = msBetween (start, Clock::now());
    return timed;
}

/** The file read alone, into a matrix of its own, as loadNewMatrix reads it. */
double timeRead (const LoadOptions& o)
{
    IrMatrix matrix;
    matrix.allocate (o.outputs, o.inputs, 0, 0);
    const auto start = Clock::now();
    loadMatrixFromFile (matrix, o.path, ! o.oneToOne, o.inputs, o.outputs, loadOptions());
    return msBetween (start, Clock::now());
}

int timeLoads (const LoadOptions& o)
{
    const std::string name = fs::path (o.path).stem().string();
    const bool wisdom = wisdomFileExists();
    const int block = o.block > 0 ? o.block : o.fftSize / 2;

    RunnerProperties settings;
    settings.inputs = o.inputs;
    settings.outputs = o.outputs;
    settings.fftSize = o.fftSize;
    settings.mode = o.oneToOne ? PropertiesBase::oneToOne : PropertiesBase::multi;
    auto log = std::make_shared<StampedLog>();

    // The engine exists before the request, as it does in a host or in `render`.
    const auto setupStart = Clock::now();
    OfflineRunner runner (settings, log, block);
    const double setupMs = msBetween (setupStart, Clock::now());
    FilterEngine& engine = runner.getEngine();

    log->startPhase ("first");
    const TimedLoad first = timeLoad (engine, o, block);
    if (! first.problem.empty())
    {
        std::fprintf (stderr, "vevidove-bench: %s: %s\n", o.path.c_str(), first.problem.c_str());
        return 1;
    }
    const double firstPeakMb = peakRssMb();
    const std::string firstPlans = firstLoadPlanKind (*engine.activeFilter(), wisdom);
    const int irLength = engine.activeFilter()->getIrLength();

    log->startPhase ("measure");
    const double measureMs = finishMeasurements();

    log->startPhase ("warm");
    const TimedLoad warm = timeLoad (engine, o, block);
    if (! warm.problem.empty())
    {
        std::fprintf (stderr, "vevidove-bench: %s (second load): %s\n", o.path.c_str(), warm.problem.c_str());
        return 1;
    }
    const double peakMb = peakRssMb();
    const std::string warmPlans = planKind (*engine.activeFilter());

    std::printf ("LOAD %s matrix=%dx%d ir_length=%d first_ms=%.1f warm_ms=%.1f peak_rss_mb=%.1f first_peak_rss_mb=%.1f "
                 "plans=%s warm_plans=%s wisdom=%s\n",
                 name.c_str(), o.inputs, o.outputs, irLength, first.totalMs, warm.totalMs, peakMb, firstPeakMb,
                 firstPlans.c_str(), warmPlans.c_str(), wisdom ? "present" : "absent");
    std::fflush (stdout);

    // Not timed: the next process finds every measured plan in the wisdom file.
    log->startPhase ("after");
    finishMeasurements();

    // The read again, alone, to split the first load; after the peak was taken,
    // since it holds the file's samples once more.
    const double readMs = timeRead (o);
    std::printf ("FIRST %s read_ms=%.1f plan_transform_ms=%.1f handover_ms=%.1f setup_ms=%.1f measure_ms=%.1f\n", name.c_str(),
                 readMs, std::max (0.0, first.requestMs - readMs), first.totalMs - first.requestMs, setupMs, measureMs);
    std::fflush (stdout);
    return 0;
}

bool parseCount (const char* name, const char* text, int min, int max, int& target, std::string& error)
{
    char* end = nullptr;
    const long value = std::strtol (text, &end, 10);
    if (end == text || *end != '\0' || value < min || value > max)
        return error = std::string (name) + " must be a whole number from " + std::to_string (min) + " to " + std::to_string (max)
                     + ", not " + text, false;
    target = static_cast<int> (value);
    return true;
}

} // namespace

bool wantsLoadMode (int argc, char** argv)
{
    for (int a = 1; a < argc; ++a)
        if (std::string (argv[a]) == "--load")
            return true;
    return false;
}

bool parseLoadOptions (int argc, char** argv, LoadOptions& o, std::string& error)
{
    for (int a = 1; a < argc; ++a)
    {
        const std::string arg = argv[a];
        const bool hasValue = a + 1 < argc;
        if (arg == "--load" && hasValue)
            o.path = argv[++a];
        else if (arg == "--inputs" && hasValue)
        {
            if (! parseCount ("--inputs", argv[++a], 1, 64, o.inputs, error))
                return false;
        }
        else if (arg == "--outputs" && hasValue)
        {
            if (! parseCount ("--outputs", argv[++a], 1, 64, o.outputs, error))
                return false;
        }
        else if (arg == "--fft" && hasValue)
        {
            if (! parseCount ("--fft", argv[++a], 64, 65536, o.fftSize, error))
                return false;
            if ((o.fftSize & (o.fftSize - 1)) != 0)
                return error = "--fft must be a power of two", false;
        }
        else if (arg == "--block" && hasValue)
        {
            if (! parseCount ("--block", argv[++a], 1, 32768, o.block, error))
                return false;
        }
        else if (arg == "--one-to-one")
            o.oneToOne = true;
        else
            return error = "unknown or incomplete option " + arg, false;
    }
    if (o.path.empty() || o.inputs == 0 || o.outputs == 0)
        return error = "--load needs FILE, --inputs K and --outputs M", false;
    if (o.block > o.fftSize / 2)
        return error = "--block must be at most half the FFT size", false;
    return true;
}

int runLoadBench (const LoadOptions& options)
{
    std::fflush (stdout);
    // A child process, so the first load finds nothing of an earlier one.
    const pid_t child = fork();
    if (child < 0)
    {
        std::perror ("fork");
        return 1;
    }
    if (child == 0)
    {
        const int status = timeLoads (options);
        std::fflush (nullptr);
        std::_Exit (status);
    }
    int status = 0;
    if (waitpid (child, &status, 0) != child)
        return 1;
    return WIFEXITED (status) ? WEXITSTATUS (status) : 1;
}

} // namespace MN::Bench
