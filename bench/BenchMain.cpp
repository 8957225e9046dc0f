// vevidove-bench: drives the filter engine with deterministic white noise and
// prints one line per configuration:
//   CONFIG <name> rtf=.. cpu_per_audio_s=.. p99_block_ms=.. max_block_ms=.. peak_rss_mb=..
// followed by a DATA line (memory the engine's data needs, and the process's RSS
// before the engine existed) and, when paced, a PACED line with the blocks
// that missed their deadline.
//
//   vevidove-bench [--config NAME] [--paced] [--seconds S] [--compete N] [--workers-ordinary] [--uniform]
//
// Paced, the engine is built at ordinary priority, as a plug-in's is on a
// host's message thread, and the calling thread then plays the host's
// real-time audio thread. --compete starts N busy threads of ordinary priority
// beside it; --workers-ordinary keeps the workers at ordinary priority instead
// of letting them follow the audio thread, to show what that costs.

#include "BenchConfig.h"

#include "engine/convolution/FilterChange.h"
#include "engine/convolution/FilterEngine.h"
#include "engine/kit/FftPlans.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace MN::Bench
{
namespace
{

struct Options
{
    std::string config;
    bool paced = false;
    bool uniform = false;   // partitions of N/2 only, for comparison
    double seconds = 30.0;
    int competingThreads = 0;
    bool workersOrdinary = false;
};

/** Ordinary-priority threads that keep the cores busy, as other software does. */
class BusyThreads
{
public:
    explicit BusyThreads (int count)
    {
        for (int t = 0; t < count; ++t)
            threads.emplace_back ([this] {
                volatile uint64_t spin = 0;
                while (! stop.load (std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyThreads()
    {
        stop = true;
        for (auto& thread : threads)
            thread.join();
    }

private:
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
};

class BenchProperties : public PropertiesBase
{
public:
    explicit BenchProperties (const BenchConfig& c) : config (c) {}
    int getInputs() const override { return config.inputs; }
    int getOutputs() const override { return config.outputs; }
    int getFftSize() const override { return config.fftSize; }
    int getSamplesPerBlock() const override { return config.block; }
    int getSampleRate() const override { return 48000; }
    int getMode() const override { return config.oneToOne ? oneToOne : multi; }
    bool getZeroLatency() const override { return config.zeroLatency; }
    bool setFftSize (int) override { return false; }

private:
    BenchConfig config;
};

double peakRssMb()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_maxrss) / 1024.0;
}

double currentRssMb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double cpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
         + 1e-6 * static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void loadNoiseMatrix (FilterEngine& engine, const BenchConfig& c)
{
    engine.editStandby ([&c] (FilterMT& filter) {
        std::mt19937 random (1234);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        for (int o = 0; o < c.outputs; ++o)
            for (int i = 0; i < c.inputs; ++i)
            {
                if (c.oneToOne && i != o)
                    continue;
                IrMatrixCell& cell = *filter.getIrMatrix().cell (o, i);
                cell.samples.resize (c.irLength);
                for (int n = 0; n < c.irLength; ++n)
                    cell.samples[n] = 0.1f * uniform (random) * std::exp (-5.0f * static_cast<float> (n) / static_cast<float> (c.irLength));
                cell.loaded = true;
            }
        return LoadResult::loaded (0, c.irLength);
    });
}

void runConfig (const BenchConfig& c, const Options& options)
{
    const double baselineRss = currentRssMb();
    FilterEngine engine;
    if (options.workersOrdinary)
        engine.setWorkerPriority ({});
    BenchProperties properties (c);
    EngineSettings settings = EngineSettings::from (properties);
    settings.uniformPartitions = options.uniform;
    engine.rebuild (settings, MatrixOnRebuild::drop);
    // Two loads, so both filters hold a matrix as they do in use; the second
    // with the FFT plans measured, as every load after a machine's first is.
    for (int load = 0; load < 2; ++load)
    {
        loadNoiseMatrix (engine, c);
        settleFilterChange (engine, c.block);
        FftPlans::shared().measureQueuedNow (std::chrono::minutes (5));
    }

    const auto noise = makeNoise (c.inputs);
    const int noiseLength = static_cast<int> (noise.front().size()); // a power of two

    const int channels = std::max (c.inputs, c.outputs);
    std::vector<std::vector<float>> io (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (c.block)));
    std::vector<float*> pointers;
    for (auto& channel : io)
        pointers.push_back (channel.data());

    int noisePos = 0;
    auto fillInput = [&] {
        for (int i = 0; i < c.inputs; ++i)
        {
            float* dst = pointers[static_cast<size_t> (i)];
            for (int n = 0; n < c.block; ++n)
                dst[n] = noise[static_cast<size_t> (i)][static_cast<size_t> ((noisePos + n) & (noiseLength - 1))];
        }
        noisePos = (noisePos + c.block) & (noiseLength - 1);
    };


    // Paced, the calling thread now plays the host's audio thread: real-time
    // priority when the system allows it, and the live deadline on job waits.
    bool realtime = false;
    if (options.paced)
    {
        sched_param parameters {};
        parameters.sched_priority = 70;
        realtime = sched_setscheduler (0, SCHED_FIFO, &parameters) == 0;
        engine.setRealtimeJobWait (48000.0);
    }
    BusyThreads competitors (options.paced ? options.competingThreads : 0);

    const double blockSeconds = static_cast<double> (c.block) / 48000.0;
    const long blocks = static_cast<long> (std::ceil (options.seconds / blockSeconds));
    std::vector<double> blockMs;
    blockMs.reserve (static_cast<size_t> (blocks));
    long late = 0;
    long lateWakeups = 0;

    using Clock = std::chrono::steady_clock;
    const double cpuStart = cpuSeconds();
    const auto start = Clock::now();
    for (long b = 0; b < blocks; ++b)
    {
        const auto due = start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (static_cast<double> (b) * blockSeconds));
        if (options.paced)
            std::this_thread::sleep_until (due);
        fillInput();
        const auto t0 = Clock::now();
        engine.process (pointers.data(), c.inputs, pointers.data(), c.outputs, c.block);
        const auto t1 = Clock::now();
        const double ms = std::chrono::duration<double, std::milli> (t1 - t0).count();
        blockMs.push_back (ms);
        if (options.paced)
        {
            // Late: the block took longer than its own length from the moment it
            // was handed over. A pacing thread that woke late is counted apart.
            const auto handedOver = std::max (due, t0);
            if (std::chrono::duration<double> (t1 - handedOver).count() > blockSeconds)
                ++late;
            if (t0 - due > std::chrono::milliseconds (1))
                ++lateWakeups;
        }
    }
    const double wall = std::chrono::duration<double> (Clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuStart;
    const double audio = static_cast<double> (blocks) * blockSeconds;

    std::vector<double> sorted = blockMs;
    std::sort (sorted.begin(), sorted.end());
    const double p99 = sorted[static_cast<size_t> (0.99 * static_cast<double> (sorted.size() - 1))];

    std::printf ("CONFIG %s rtf=%.2f cpu_per_audio_s=%.4f p99_block_ms=%.3f max_block_ms=%.3f peak_rss_mb=%.1f\n",
                 c.name.c_str(), audio / wall, cpu / audio, p99, sorted.back(), peakRssMb());
    std::printf ("DATA %s data_mb=%.1f engine_mb=%.1f baseline_rss_mb=%.1f status=%d\n", c.name.c_str(),
                 engineDataBytes (c) / (1024.0 * 1024.0), static_cast<double> (engine.dataBytes()) / (1024.0 * 1024.0), baselineRss,
                 engine.getActiveStatus());
    const PartitionPlan& plan = engine.activeFilter()->getPlan();
    std::string levels;
    for (const auto& level : plan.levels)
        levels += (levels.empty() ? "" : ",") + std::to_string (level.count) + "x" + std::to_string (level.size);
    std::printf ("PLAN %s head=%dx%d levels=%s\n", c.name.c_str(), plan.headPartitions, plan.period, levels.empty() ? "none" : levels.c_str());
    double meanMs = 0.0;
    for (const double ms : blockMs)
        meanMs += ms;
    meanMs /= static_cast<double> (std::max<size_t> (1, blockMs.size()));
    if (options.paced)
        std::printf ("PACED %s late_blocks=%ld blocks=%ld deadline_ms=%.3f late_wakeups=%ld realtime=%d competing_threads=%d "
                     "workers=%s cut_short_blocks=%lld priority_refusals=%d mean_block_ms=%.3f max_over_mean=%.2f p99_over_mean=%.2f\n",
                     c.name.c_str(), late, blocks, blockSeconds * 1000.0, lateWakeups, realtime ? 1 : 0, options.competingThreads,
                     options.workersOrdinary ? "ordinary" : "follow", static_cast<long long> (engine.getLateJobBlocks()),
                     engine.getWorkerPriorityRefusals(), meanMs, sorted.back() / meanMs, p99 / meanMs);
    std::fflush (stdout);
}

} // namespace
} // namespace MN::Bench

int main (int argc, char** argv)
{
    using namespace MN::Bench;
    Options options;
    for (int a = 1; a < argc; ++a)
    {
        const std::string arg = argv[a];
        if (arg == "--config" && a + 1 < argc)
            options.config = argv[++a];
        else if (arg == "--paced")
            options.paced = true;
        else if (arg == "--seconds" && a + 1 < argc)
            options.seconds = std::atof (argv[++a]);
        else if (arg == "--compete" && a + 1 < argc)
            options.competingThreads = std::max (0, std::atoi (argv[++a]));
        else if (arg == "--workers-ordinary")
            options.workersOrdinary = true;
        else if (arg == "--uniform")
            options.uniform = true;
        else
        {
            std::fprintf (stderr, "usage: %s [--config NAME] [--paced] [--seconds S] [--compete N] [--workers-ordinary] [--uniform]\n", argv[0]);
            return 2;
        }
    }

    // The engine prints a line per filter it creates; keep stdout for results.
    bool found = false;
    for (const BenchConfig& config : standardConfigs())
    {
        if (! options.config.empty() && options.config != config.name)
            continue;
        found = true;
        std::fflush (stdout);
        // A process per configuration, so each peak RSS is its own.
        const pid_t child = fork();
        if (child == 0)
        {
            if (std::freopen ("/dev/null", "w", stderr) == nullptr)
                return 1;
            runConfig (config, options);
            std::_Exit (0);
        }
        int status = 0;
        waitpid (child, &status, 0);
    }
    if (! found)
    {
        std::fprintf (stderr, "unknown configuration %s\n", options.config.c_str());
        return 2;
    }
    return 0;
}
