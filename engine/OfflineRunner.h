#pragma once

#include "engine/BenchmarkResults.h"
#include "engine/FilterEngine.h"
#include "engine/LogSink.h"
#include "engine/RunnerProperties.h"
#include "engine/SineSource.h"
#include "engine/SoundFile.h"
#include "engine/StopWatch.h"

#include <atomic>
#include <string>

namespace MN
{

/** Drives a filter engine of its own outside any audio callback and times each
    process call: the machine's benchmark.

    Threading: everything runs on the thread that owns the runner (the message
    thread in the plug-in); run blocks it until the input is used up.
    requestStop may be called from any thread. */
class OfflineRunner
{
public:
    static constexpr int defaultBlockSize = 256;
    static constexpr int defaultPauseMs = 15;

    /** Allocates and starts the engine's workers. The filters are built for
        blockSize samples per call, whatever the settings' samples per block,
        so the engine and the runner's buffers agree. blockSize must not exceed
        half the FFT size: longer calls give silence. */
    explicit OfflineRunner (const RunnerProperties& settings = {}, SharedLog logger = {},
                            int blockSize = defaultBlockSize);

    /** The input becomes a sine of `frequency` Hz lasting `seconds`. */
    void prepareBenchmark (float frequency, double seconds);
    /** Processes the whole input; results are valid when it returns. */
    void run();
    /** Any thread: the run ends after the block in progress. */
    void requestStop() noexcept { running.store (false); }

    /** The pause after each block, which keeps a benchmark from hogging the
        machine; 0 runs the blocks back to back. */
    void setPauseMs (int ms) noexcept { pauseMs = ms > 0 ? ms : 0; }

    const BenchmarkResults& getResults() const noexcept { return results; }
    FilterEngine& getEngine() noexcept { return engine; }
    const RunnerProperties& getProperties() const noexcept { return properties; }
    int getBlockSize() const noexcept { return blockSize; }
    int getSampleRate() const noexcept { return properties.getSampleRate(); }
    int getTotalSamples() const noexcept { return totalSamples; }
    /** One block's duration: the time a process call may take in real time. */
    double getTargetMs() const noexcept { return blockSize * 1000.0 / getSampleRate(); }
    bool isSynthetic() const noexcept { return synthetic; }

private:
    void logHeader (int numInputs, int numOutputs);
    void log (const std::string& line) const;

    RunnerProperties properties;
    SoundFile input;
    SoundFile output;
    FilterEngine engine;
    int blockSize = defaultBlockSize;
    std::atomic<bool> running { false };
    bool synthetic = true;
    SineSource sine;
    int totalSamples = 0;
    int pauseMs = defaultPauseMs;
    BenchmarkResults results;
    SharedLog logger;
    StopWatch stopWatch;
};

} // namespace MN
