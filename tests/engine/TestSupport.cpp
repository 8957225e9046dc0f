/*
 * Helpers for engine tests. Seeded noise and decaying IRs give signals and matrices that repeat
 * from run to run. loadMatrix writes a matrix into the engine's standby filter, settleChange feeds
 * silent blocks until the pending change is taken over, and runEngine processes a signal in blocks
 * of cycling lengths. referenceConvolution computes the expected output directly, and peak and
 * relativeError compare the two. Thread names read from /proc let tests count worker threads, and
 * MeasuringPlansBeside runs FFT plan measurement on its own thread for as long as it lives.
 */
#include "TestSupport.h"

#include "engine/kit/FftPlans.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <filesystem>
#include <random>

namespace MN::Test
{

void CollectingLog::logMessage (const std::string& line)
{
    // The mutex lets engine threads log while the test thread reads the lines.
    std::lock_guard<std::mutex> lock (mutex);
    lines.push_back (line);
}

std::vector<std::string> CollectingLog::getLines()
{
    std::lock_guard<std::mutex> lock (mutex);
    // Returns a copy taken under the lock, so the caller can iterate over it while more lines
    // arrive.
    return lines;
}

Signal makeNoise (int channels, int samples, uint32_t seed)
{
    // The same seed gives the same samples on every run; channels draw one after another from one
    // generator, so they differ from each other.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    Signal signal (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (samples)));
    for (auto& channel : signal)
        for (auto& x : channel)
            x = uniform (random);
    return signal;
}

Signal makeSilence (int channels, int samples)
{
    return Signal (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (samples), 0.0f));
}

std::vector<float> makeIr (int length, uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> ir (static_cast<size_t> (length));
    for (int n = 0; n < length; ++n)
        ir[static_cast<size_t> (n)] = uniform (random) * std::exp (-3.0f * static_cast<float> (n) / static_cast<float> (length));
    return ir;
}

IrSet makeIrSet (int outputs, int inputs, int length, uint32_t seed, int skipEvery)
{
    IrSet irs (static_cast<size_t> (outputs), std::vector<std::vector<float>> (static_cast<size_t> (inputs)));
    for (int o = 0; o < outputs; ++o)
        for (int i = 0; i < inputs; ++i)
            if (skipEvery <= 0 || (o + i) % skipEvery != skipEvery - 1)
                irs[static_cast<size_t> (o)][static_cast<size_t> (i)] = makeIr (length, seed + static_cast<uint32_t> (o * 131 + i * 7));
    return irs;
}

bool loadMatrix (FilterEngine& engine, const IrSet& irs)
{
    // The lambda fills the standby filter's matrix, and the LoadResult it returns decides what
    // loadMatrix returns.
    return engine.editStandby ([&irs] (FilterMT& standby) {
        IrMatrix& matrix = standby.getIrMatrix();
        for (int o = 0; o < matrix.getRows(); ++o)
            for (int i = 0; i < matrix.getCols(); ++i)
            {
                IrMatrixCell& cell = *matrix.cell (o, i);
                // Cells past the IrSet's rows or columns count as unloaded, so a smaller set
                // clears the rest of the matrix.
                const std::vector<float>* ir = (o < static_cast<int> (irs.size()) && i < static_cast<int> (irs[static_cast<size_t> (o)].size()))
                                                   ? &irs[static_cast<size_t> (o)][static_cast<size_t> (i)]
                                                   : nullptr;
                if (ir == nullptr || ir->empty())
                {
                    // Releasing the samples and clearing loaded keeps an IR from an earlier load
                    // from being heard.
                    cell.samples.release();
                    cell.loaded = false;
                    continue;
                }
                // The buffer is resized to the IR's length before the copy, so it holds exactly
                // that many samples.
                cell.samples.resize (static_cast<int> (ir->size()));
                cell.samples.copyFrom (ir->data(), static_cast<int> (ir->size()));
                cell.loaded = true;
            }
        return LoadResult::loaded (0, matrix.getCols());
    }).isLoaded();
}

void settleChange (FilterEngine& engine, int inputs, int outputs, int block)
{
    Signal in = makeSilence (inputs, block);
    Signal out = makeSilence (outputs, block);
    std::vector<float*> inPtrs, outPtrs;
    for (auto& c : in)
        inPtrs.push_back (c.data());
    for (auto& c : out)
        outPtrs.push_back (c.data());
    // Silent input keeps the transition from adding signal; the guard of 10000 blocks ends the
    // loop if the change never completes, so the test fails instead of hanging.
    for (int guard = 0; guard < 10000 && engine.isChangePending(); ++guard)
        engine.process (inPtrs.data(), inputs, outPtrs.data(), outputs, block);
}

Signal runEngine (FilterEngine& engine, const Signal& input, int outputs, const std::vector<int>& pattern, bool inPlace)
{
    const int inputs = static_cast<int> (input.size());
    // The length is taken from channel 0, so every input channel must be at least that long; empty
    // input gives length 0 and no blocks.
    const int length = input.empty() ? 0 : static_cast<int> (input[0].size());
    // The work buffer has max(inputs, outputs) channels, so in-place processing has room for every
    // output.
    const int channels = std::max (inputs, outputs);
    Signal work = makeSilence (channels, length);
    for (int i = 0; i < inputs; ++i)
        work[static_cast<size_t> (i)] = input[static_cast<size_t> (i)];
    Signal out = makeSilence (outputs, length);

    // At least one slot each, so data() points to storage even with zero channels.
    std::vector<float*> inPtrs (static_cast<size_t> (std::max (1, inputs))), outPtrs (static_cast<size_t> (std::max (1, outputs)));
    size_t next = 0;
    for (int pos = 0; pos < length;)
    {
        // Block lengths cycle through pattern, and the last block is cut to what remains: pattern
        // {100, 37} over 250 samples gives 100, 37, 100, 13. The pattern must not be empty, since
        // its size is the modulus.
        const int n = std::min (pattern[next++ % pattern.size()], length - pos);
        for (int i = 0; i < inputs; ++i)
            inPtrs[static_cast<size_t> (i)] = work[static_cast<size_t> (i)].data() + pos;
        for (int o = 0; o < outputs; ++o)
            outPtrs[static_cast<size_t> (o)] = (inPlace ? work[static_cast<size_t> (o)].data() : out[static_cast<size_t> (o)].data()) + pos;
        // In place, one pointer array serves as input and output and all work channels are passed
        // as inputs, so the engine reads and overwrites work.
        if (inPlace)
            engine.process (outPtrs.data(), channels, outPtrs.data(), outputs, n);
        else
            engine.process (inPtrs.data(), inputs, outPtrs.data(), outputs, n);
        pos += n;
    }
    // The in-place results sit in work, so they are copied into the returned signal.
    if (inPlace)
        for (int o = 0; o < outputs; ++o)
            out[static_cast<size_t> (o)] = work[static_cast<size_t> (o)];
    return out;
}

Signal referenceConvolution (const Signal& input, const IrSet& irs, int outputs, int delay, bool oneToOne, int from)
{
    const int length = input.empty() ? 0 : static_cast<int> (input[0].size());
    Signal out = makeSilence (outputs, length);
    // The sums are accumulated in double so many inputs and taps keep their precision; they become
    // float only at the end.
    std::vector<double> acc (static_cast<size_t> (length));
    for (int o = 0; o < outputs; ++o)
    {
        std::fill (acc.begin(), acc.end(), 0.0);
        for (int i = 0; i < static_cast<int> (input.size()); ++i)
        {
            if (oneToOne && i != o)
                continue;
            // Rows or columns missing from irs count as silent cells; an empty IR gives zero taps
            // and adds nothing.
            if (o >= static_cast<int> (irs.size()) || i >= static_cast<int> (irs[static_cast<size_t> (o)].size()))
                continue;
            const auto& h = irs[static_cast<size_t> (o)][static_cast<size_t> (i)];
            const auto& x = input[static_cast<size_t> (i)];
            // Samples before max(from, delay) stay 0; before delay no input has reached the
            // output.
            for (int t = std::max (from, delay); t < length; ++t)
            {
                const int newest = t - delay;
                // Taps are limited so that newest - j never goes below 0: for delay 4 and t 6,
                // newest is 2 and the sum is h0*x2 + h1*x1 + h2*x0.
                const int taps = std::min (static_cast<int> (h.size()), newest + 1);
                double sum = 0.0;
                for (int j = 0; j < taps; ++j)
                    sum += static_cast<double> (h[static_cast<size_t> (j)]) * static_cast<double> (x[static_cast<size_t> (newest - j)]);
                acc[static_cast<size_t> (t)] += sum;
            }
        }
        for (int t = 0; t < length; ++t)
            out[static_cast<size_t> (o)][static_cast<size_t> (t)] = static_cast<float> (acc[static_cast<size_t> (t)]);
    }
    return out;
}

float peak (const Signal& signal, int from, int to)
{
    float result = 0.0f;
    for (const auto& channel : signal)
    {
        // A negative to means the end of each channel; a to beyond a channel's length is clamped
        // to it.
        const int end = to < 0 ? static_cast<int> (channel.size()) : std::min (to, static_cast<int> (channel.size()));
        for (int t = from; t < end; ++t)
            result = std::max (result, std::abs (channel[static_cast<size_t> (t)]));
    }
    return result;
}

double relativeError (const Signal& actual, const Signal& expected, int from)
{
    double worst = 0.0;
    // Channels and samples are counted from expected, so actual must have at least as many of
    // each.
    for (size_t c = 0; c < expected.size(); ++c)
        for (size_t t = static_cast<size_t> (from); t < expected[c].size(); ++t)
            worst = std::max (worst, std::abs (static_cast<double> (actual[c][t]) - static_cast<double> (expected[c][t])));
    const double top = peak (expected, from);
    // When expected is silent from `from` on, the absolute error is returned instead of dividing
    // by zero; a worst of 0.002 against a peak of 0.5 gives 0.004.
    return top > 0.0 ? worst / top : worst;
}

std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    // When /proc/self/task cannot be opened, the list comes back empty.
    if (DIR* dir = opendir ("/proc/self/task"))
    {
        while (dirent* entry = readdir (dir))
        {
            // Skips the "." and ".." entries.
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline (comm, name);
            names.push_back (name);
        }
        closedir (dir);
    }
    return names;
}

int countThreadsNamed (const std::string& prefix)
{
    const auto names = threadNames();
    // rfind (prefix, 0) == 0 is true only when the name starts with prefix.
    return static_cast<int> (std::count_if (names.begin(), names.end(), [&] (const std::string& n) { return n.rfind (prefix, 0) == 0; }));
}

int waitForThreadCount (const std::string& prefix, int expected)
{
    int count = countThreadsNamed (prefix);
    // Stops as soon as the count matches; otherwise the last count is returned, for the caller to
    // compare with expected.
    for (int attempt = 0; attempt < 200 && count != expected; ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        count = countThreadsNamed (prefix);
    }
    return count;
}

MeasuringPlansBeside::MeasuringPlansBeside()
{
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "vevidove-measuring-XXXXXX").string();
    if (mkdtemp (pattern.data()) != nullptr)
    {
        cacheFolder = pattern;
        // Only on success is the environment changed; otherwise cacheFolder stays empty and the
        // destructor removes nothing.
        setenv ("XDG_CACHE_HOME", cacheFolder.c_str(), 1);
    }
    // The thread uses stop through this; stop is declared before thread, so it is initialised
    // before the thread starts.
    thread = std::thread ([this] {
        while (! stop.load())
        {
            // stop is checked only between passes, so shutdown waits for the current pass to end.
            FftPlans::shared().measureQueuedNow (std::chrono::milliseconds (100));
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
}

MeasuringPlansBeside::~MeasuringPlansBeside()
{
    // stop must be set before join, or join would wait on a loop that never ends.
    stop = true;
    thread.join();
    if (! cacheFolder.empty())
    {
        std::error_code error;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all (cacheFolder, error);
    }
}

} // namespace MN::Test
