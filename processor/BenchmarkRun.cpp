/*
 * Builds a benchmark run on an offline runner that has default settings and is given the caller's
 * log. The constructor sets the pause, prepares the benchmark and installs a progress callback
 * before anything runs. While run works on the worker thread, that callback stores the samples
 * done in an atomic, which other threads read for progress. Results are read after run returns.
 */
#include "processor/BenchmarkRun.h"

#include "engine/offline/OfflineRunner.h"
#include "engine/offline/RunnerProperties.h"

#include <algorithm>
#include <atomic>

namespace MN
{

namespace
{
class OfflineBenchmarkRun final : public BenchmarkRun
{
public:
    OfflineBenchmarkRun (std::shared_ptr<PluginLog> log, double seconds, int pauseMs) : runner (RunnerProperties {}, std::move (log))
    {
        runner.setPauseMs (pauseMs);
        runner.prepareBenchmark (1000.0f, seconds);
        // The counter is read on its own, with no other data tied to it, so relaxed ordering is
        // enough.
        runner.setProgressCallback ([this] (int64_t done, int64_t) { samplesDone.store (done, std::memory_order_relaxed); });
    }

    void run() override { runner.run(); }
    void requestStop() noexcept override { runner.requestStop(); }
    int64_t getSamplesDone() const noexcept override { return samplesDone.load (std::memory_order_relaxed); }
    // Never below 1, so a progress ratio built on it never has a zero denominator.
    int64_t getTotalSamples() const noexcept override { return std::max (1, runner.getTotalSamples()); }

    juce::String resultsText (int samplesPerBlock, int hostSampleRate) const override
    {
        // A host rate of 0 or below falls back to the rate the runner used.
        const int rate = hostSampleRate > 0 ? hostSampleRate : runner.getSampleRate();
        return juce::String::fromUTF8 (runner.getResults().reportText (samplesPerBlock, rate).c_str());
    }

private:
    OfflineRunner runner;
    std::atomic<int64_t> samplesDone { 0 };
};
} // namespace

std::unique_ptr<BenchmarkRun> makeBenchmarkRun (std::shared_ptr<PluginLog> log, double seconds, int pauseMs)
{
    return std::make_unique<OfflineBenchmarkRun> (std::move (log), seconds, pauseMs);
}

} // namespace MN
