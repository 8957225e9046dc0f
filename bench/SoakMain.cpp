// vevidove-soak: the M16 configuration paced in real time for minutes while a
// second thread reloads the matrix from a sound file every 2 s and changes the
// wet gain every 5 s, as a user working the plug-in during playback does.
// Prints a progress line every minute on stderr and, at the end, one line:
//   SOAK M16 seconds=.. blocks=.. late_blocks=.. longest_block_ms=.. deadline_ms=..
//        late_wakeups=.. realtime=yes|no reloads=.. reloads_busy=.. rss_start_mb=..
//        rss_after_1min_mb=.. rss_end_mb=.. rss_growth_after_1min_mb=.. threads_start=.. threads_end=..
//
//   vevidove-soak [--seconds S]      (default 600)

#include "BenchConfig.h"

#include "engine/convolution/FilterChange.h"
#include "engine/convolution/FilterEngine.h"
#include "engine/files/IrMatrixLoader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <sndfile.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace MN::Bench
{
namespace
{

using Clock = std::chrono::steady_clock;

// Paces the run and is the rate written into each matrix file; one block lasts block / 48000 s, so
// a 512-sample block lasts about 10.667 ms.
constexpr int sampleRate = 48000;
// The reload, gain and progress ticks count from the paced run's start, so reloads fall at 2, 4, 6
// s, gain changes at 5, 10 s and progress lines at 60, 120 s.
constexpr double reloadEverySeconds = 2.0;
constexpr double gainEverySeconds = 5.0;
constexpr double progressEverySeconds = 60.0;

/** A "Key:  value" line of /proc/self/status as a number (-1 when missing). */
long procStatusField (const char* key)
{
    // Stays -1 when the file cannot be opened or no line carries the key; rssMb then reports
    // -1/1024 instead of a size.
    long value = -1;
    if (FILE* f = std::fopen ("/proc/self/status", "r"))
    {
        char line[256];
        const size_t keyLength = std::strlen (key);
        while (std::fgets (line, sizeof (line), f) != nullptr)
            if (std::strncmp (line, key, keyLength) == 0 && line[keyLength] == ':')
            {
                // strtol skips the spaces after the colon and stops at the unit, so "VmRSS:
                // 20480 kB" gives 20480.
                value = std::strtol (line + keyLength + 1, nullptr, 10);
                break;
            }
        std::fclose (f);
    }
    return value;
}

// VmRSS is in kB; dividing by 1024 gives MB, so 20480 kB is 20.00 MB.
double rssMb() { return static_cast<double> (procStatusField ("VmRSS")) / 1024.0; }
long threadCount() { return procStatusField ("Threads"); }

/** A Multi matrix file: one channel per output, its inputs' IRs one after the
    other. Noise under an exponential decay; each seed gives other IRs. */
bool writeMatrixFile (const std::string& path, const BenchConfig& c, unsigned seed)
{
    // Each output channel holds every input's IR back to back, so with 2 inputs of 3 samples
    // frames 0-2 are input 0's IR and frames 3-5 input 1's.
    const sf_count_t frames = static_cast<sf_count_t> (c.inputs) * c.irLength;
    std::vector<float> interleaved (static_cast<size_t> (frames) * static_cast<size_t> (c.outputs));
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    for (int o = 0; o < c.outputs; ++o)
        for (int i = 0; i < c.inputs; ++i)
            for (int n = 0; n < c.irLength; ++n)
            {
                // Frame index within the output's channel; multiplied by the channel count below,
                // it gives the interleaved position.
                const size_t frame = static_cast<size_t> (i) * static_cast<size_t> (c.irLength) + static_cast<size_t> (n);
                // The envelope falls from 1 at n = 0 to about e^-5 ≈ 0.0067 at the IR's end, on
                // top of the 0.1 scale.
                interleaved[frame * static_cast<size_t> (c.outputs) + static_cast<size_t> (o)] =
                    0.1f * uniform (random) * std::exp (-5.0f * static_cast<float> (n) / static_cast<float> (c.irLength));
            }

    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = c.outputs;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open (path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    // sf_close still runs when the write fell short; success needs both all frames written and a
    // clean close.
    const bool written = sf_writef_float (file, interleaved.data(), frames) == frames;
    return sf_close (file) == 0 && written;
}

/** What the audio thread publishes for the progress lines. */
struct AudioCounters
{
    // The audio thread stores with relaxed order and the control thread only reads them for
    // progress lines, where slightly stale or unordered values are acceptable.
    std::atomic<long> blocks { 0 };
    std::atomic<long> late { 0 };
    std::atomic<long> lateWakeups { 0 };
    std::atomic<double> longestMs { 0.0 };
};

/** The second thread: matrix reloads, gain changes and progress lines on
    their own ticks from the start of the paced run, until stopped. */
class ControlThread
{
public:
    ControlThread (FilterEngine& e, const BenchConfig& c, std::vector<std::string> files, Clock::time_point runStart,
                   const AudioCounters& audioCounters)
        : engine (e), config (c), matrixFiles (std::move (files)), start (runStart), counters (audioCounters)
    {
        // Starts the thread only after every member has been initialised, since run reads them at
        // once.
        thread = std::thread ([this] { run(); });
    }

    // stop is also called explicitly by runSoak; the second call finds the thread no longer
    // joinable and skips the join.
    ~ControlThread() { stop(); }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

    // Written only by the control thread; runSoak reads them after stop() has joined it, which
    // makes the writes visible.
    long reloads = 0;
    long reloadsBusy = 0;
    long reloadsRefused = 0;
    double rssAfterOneMinute = -1.0;

private:
    void run()
    {
        // The audio thread's real-time priority is inherited; a loading thread
        // must not compete with it.
        sched_param normal {};
        pthread_setschedparam (pthread_self(), SCHED_OTHER, &normal);

        // Starting at 1 puts each first tick one interval after the start instead of at the start
        // itself.
        int nextReload = 1, nextGain = 1, nextProgress = 1;
        // With two files the index goes 1, 0, 1, ..., so every successful reload swaps to the
        // other matrix.
        size_t fileIndex = 1; // the first file is already loaded
        bool halfGain = false;
        const auto at = [this] (double seconds) {
            return start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));
        };

        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            // Sleeps until the earliest pending tick of the three.
            const auto next = std::min ({ at (nextReload * reloadEverySeconds), at (nextGain * gainEverySeconds),
                                          at (nextProgress * progressEverySeconds) });
            // The predicate makes a spurious wakeup wait again; a timeout returns false and runs
            // the ticks, a stop request returns true.
            if (wake.wait_until (lock, next, [this] { return stopping; }))
                return;
            const auto now = Clock::now();

            // Each tick advances by one per wake, so if a reload overran several ticks, the next
            // deadline is already past and the missed ones run back to back.
            if (now >= at (nextReload * reloadEverySeconds))
            {
                ++nextReload;
                // The mutex is held during the load, so a stop() request waits until this reload
                // returns.
                const LoadResult result = loadNewMatrix (engine, matrixFiles[fileIndex], config.inputs, config.outputs);
                if (result.isLoaded())
                {
                    ++reloads;
                    fileIndex = (fileIndex + 1) % matrixFiles.size();
                }
                else if (result.isBusy())
                    ++reloadsBusy; // the same file again at the next tick
                else
                {
                    ++reloadsRefused;
                    std::fprintf (stderr, "soak: reload refused: %s\n", result.reason.c_str());
                }
            }
            if (now >= at (nextGain * gainEverySeconds))
            {
                ++nextGain;
                // Alternates: 0.5 at 5 s, 1.0 at 10 s, 0.5 at 15 s, and so on.
                halfGain = ! halfGain;
                engine.setWetGain (halfGain ? 0.5f : 1.0f);
            }
            if (now >= at (nextProgress * progressEverySeconds))
            {
                const double rss = rssMb();
                // The one-minute reading is the baseline for growth; a run shorter than a minute
                // leaves -1, printed later as n/a.
                if (nextProgress == 1)
                    rssAfterOneMinute = rss;
                std::fprintf (stderr,
                              "soak %s minute=%d blocks=%ld late_blocks=%ld longest_block_ms=%.3f late_wakeups=%ld "
                              "reloads=%ld reloads_busy=%ld rss_mb=%.2f threads=%ld\n",
                              config.name.c_str(), nextProgress, counters.blocks.load(), counters.late.load(),
                              counters.longestMs.load(), counters.lateWakeups.load(), reloads, reloadsBusy, rss,
                              threadCount());
                ++nextProgress;
            }
        }
    }

    FilterEngine& engine;
    const BenchConfig config;
    const std::vector<std::string> matrixFiles;
    const Clock::time_point start;
    const AudioCounters& counters;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

/** A temporary folder with the two matrix files, removed at the end. */
class TempMatrices
{
public:
    explicit TempMatrices (const BenchConfig& c)
    {
        const char* tmp = std::getenv ("TMPDIR");
        std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/vevidove-soak-XXXXXX";
        // mkdtemp replaces the XXXXXX in place; on failure folder stays empty and ok stays false.
        if (mkdtemp (pattern.data()) == nullptr)
            return;
        folder = pattern;
        // Two seeds give two different matrices, so each reload really changes the IRs.
        for (unsigned seed : { 11u, 22u })
        {
            const std::string path = folder + "/matrix-" + std::to_string (seed) + ".wav";
            // Recorded before writing, so the destructor also removes a partly written file.
            files.push_back (path);
            if (! writeMatrixFile (path, c, seed))
                return;
        }
        ok = true;
    }

    ~TempMatrices()
    {
        for (const auto& path : files)
            std::remove (path.c_str());
        if (! folder.empty())
            rmdir (folder.c_str());
    }

    bool ok = false;
    std::string folder;
    std::vector<std::string> files;
};

int runSoak (double seconds)
{
    const BenchConfig* found = nullptr;
    // Takes the last configuration named M16; exit status 2 when there is none.
    for (const BenchConfig& config : standardConfigs())
        if (config.name == "M16")
            found = &config;
    if (found == nullptr)
        return 2;
    const BenchConfig& c = *found;

    TempMatrices matrices (c);
    if (! matrices.ok)
    {
        std::fprintf (stderr, "soak: cannot write the matrix files in %s\n", matrices.folder.c_str());
        return 1;
    }

    // The calling thread plays the host's audio thread: real-time priority when
    // the system allows it; the workers inherit it.
    sched_param parameters {};
    parameters.sched_priority = 70;
    // Without permission for SCHED_FIFO the run goes on at normal priority and reports
    // realtime=no.
    const bool realtime = sched_setscheduler (0, SCHED_FIFO, &parameters) == 0;

    EngineSettings settings;
    settings.inputs = c.inputs;
    settings.outputs = c.outputs;
    settings.fftSize = c.fftSize;
    settings.samplesPerBlock = c.block;
    settings.sampleRate = sampleRate;
    settings.mode = PropertiesBase::multi;
    FilterEngine engine;
    engine.rebuild (settings, MatrixOnRebuild::drop);

    // One set of buffers serves as both input and output, so it needs the larger of the two
    // channel counts.
    const int channels = std::max (c.inputs, c.outputs);
    std::vector<std::vector<float>> io (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (c.block)));
    std::vector<float*> pointers;
    for (auto& channel : io)
        pointers.push_back (channel.data());

    const LoadResult first = loadNewMatrix (engine, matrices.files[0], c.inputs, c.outputs);
    if (! first.isLoaded())
    {
        std::fprintf (stderr, "soak: first matrix not loaded: %s\n", first.reason.c_str());
        return 1;
    }
    settleFilterChange (engine, c.block);

    const auto noise = makeNoise (c.inputs);
    const int noiseLength = static_cast<int> (noise.front().size()); // a power of two

    const double rssStart = rssMb();
    const long threadsStart = threadCount();

    const double blockSeconds = static_cast<double> (c.block) / sampleRate;
    // Rounds up so at least the asked time is played: 600 s of 512-sample blocks is 600 /
    // 0.0106667 = 56250 blocks.
    const long blocks = static_cast<long> (std::ceil (seconds / blockSeconds));
    AudioCounters counters;
    long late = 0, lateWakeups = 0;
    double longestMs = 0.0;
    int noisePos = 0;

    // Both the pacing loop and the control thread count from this point, set 10 ms ahead so block
    // 0 is due after the control thread has been created rather than already past.
    const auto start = Clock::now() + std::chrono::milliseconds (10);
    ControlThread control (engine, c, matrices.files, start, counters);

    // Nothing here allocates, logs or reads files: the loop is the audio thread.
    for (long b = 0; b < blocks; ++b)
    {
        // Derived from the block number, not accumulated, so one late block does not shift later
        // deadlines; when behind, sleep_until returns at once.
        const auto due = start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (static_cast<double> (b) * blockSeconds));
        std::this_thread::sleep_until (due);
        for (int i = 0; i < c.inputs; ++i)
        {
            float* dst = pointers[static_cast<size_t> (i)];
            const float* src = noise[static_cast<size_t> (i)].data();
            for (int n = 0; n < c.block; ++n)
                dst[n] = src[(noisePos + n) & (noiseLength - 1)];
        }
        noisePos = (noisePos + c.block) & (noiseLength - 1);

        const auto t0 = Clock::now();
        engine.process (pointers.data(), c.inputs, pointers.data(), c.outputs, c.block);
        const auto t1 = Clock::now();

        // Late: longer than the block's own length from the moment it was
        // handed over. A pacing thread that woke late is counted apart.
        const auto handedOver = std::max (due, t0);
        // E.g. with a 10.667 ms block, processing that ends 11 ms after hand-over counts as late.
        if (std::chrono::duration<double> (t1 - handedOver).count() > blockSeconds)
            counters.late.store (++late, std::memory_order_relaxed);
        // A wake more than 1 ms after the deadline is blamed on the pacing, not the engine.
        if (t0 - due > std::chrono::milliseconds (1))
            counters.lateWakeups.store (++lateWakeups, std::memory_order_relaxed);
        const double ms = std::chrono::duration<double, std::milli> (t1 - t0).count();
        if (ms > longestMs)
            counters.longestMs.store (longestMs = ms, std::memory_order_relaxed);
        counters.blocks.store (b + 1, std::memory_order_relaxed);
    }
    // Measured from the paced start, so it includes the sleeps and should be close to the
    // requested length.
    const double wall = std::chrono::duration<double> (Clock::now() - start).count();

    // Stopping first ends reloads before the final RSS and thread counts and makes the control
    // thread's counters safe to read.
    control.stop();
    const double rssEnd = rssMb();
    const long threadsEnd = threadCount();

    char afterOneMinute[32] = "n/a", growth[32] = "n/a";
    if (control.rssAfterOneMinute >= 0.0)
    {
        std::snprintf (afterOneMinute, sizeof (afterOneMinute), "%.2f", control.rssAfterOneMinute);
        std::snprintf (growth, sizeof (growth), "%.2f", rssEnd - control.rssAfterOneMinute);
    }
    std::printf ("SOAK %s seconds=%.0f blocks=%ld late_blocks=%ld longest_block_ms=%.3f deadline_ms=%.3f late_wakeups=%ld "
                 "realtime=%s reloads=%ld reloads_busy=%ld rss_start_mb=%.2f rss_after_1min_mb=%s rss_end_mb=%.2f "
                 "rss_growth_after_1min_mb=%s threads_start=%ld threads_end=%ld\n",
                 c.name.c_str(), wall, blocks, late, longestMs, blockSeconds * 1000.0, lateWakeups, realtime ? "yes" : "no",
                 control.reloads, control.reloadsBusy, rssStart, afterOneMinute, rssEnd, growth, threadsStart, threadsEnd);
    std::fflush (stdout);
    // The SOAK line is still printed, but any refused reload makes the exit status 1.
    if (control.reloadsRefused > 0)
    {
        std::fprintf (stderr, "soak: %ld reloads refused\n", control.reloadsRefused);
        return 1;
    }
    return 0;
}

} // namespace
} // namespace MN::Bench

int main (int argc, char** argv)
{
    double seconds = 600.0;
    for (int a = 1; a < argc; ++a)
    {
        const std::string arg = argv[a];
        // A value that does not parse as a positive number, or any other argument, ends with the
        // usage line and status 2.
        if (arg == "--seconds" && a + 1 < argc && std::atof (argv[a + 1]) > 0.0)
            seconds = std::atof (argv[++a]);
        else
        {
            std::fprintf (stderr, "usage: %s [--seconds S]\n", argv[0]);
            return 2;
        }
    }
    return MN::Bench::runSoak (seconds);
}
