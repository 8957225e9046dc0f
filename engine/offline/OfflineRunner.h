#pragma once

#include "engine/offline/BenchmarkResults.h"
#include "engine/convolution/FilterEngine.h"
#include "engine/kit/LogSink.h"
#include "engine/offline/RunnerProperties.h"
#include "engine/offline/SineSource.h"
#include "engine/kit/SoundFile.h"
#include "engine/kit/StopWatch.h"

#include <atomic>
#include <cstdint>
#include <functional>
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
    /** The input becomes a sound file with M channels, and the output the
        whole convolution written to outputPath with K channels at the input's
        rate, in outputFormat (libsndfile's format word): the input's length
        plus the IR length - 1, after the engine's delay of N/2 samples unless
        trimDelay drops it. Opens both files; false, with getProblem() saying
        why, when that fails. Load the matrix first: its length sets the tail.
        outputName is how problems name the output (the file a temporary one
        replaces); empty: outputPath. "-" is standard output. */
    bool prepareRender (const std::string& inputPath, const std::string& outputPath, int outputFormat, bool trimDelay,
                        const std::string& outputName = {});
    /** Processes the whole input; results are valid when it returns. A render
        closes both files; getProblem() is empty when the output is complete. */
    void run();
    const std::string& getProblem() const noexcept { return problem; }
    /** Called after every block with the output frames written so far and their total
        (a benchmark: the samples processed so far and their total). */
    void setProgressCallback (std::function<void (int64_t written, int64_t total)> callback) { progress = std::move (callback); }
    int64_t getFramesWritten() const noexcept { return framesWritten; }
    /** The frames a complete render writes. */
    int64_t getFramesExpected() const noexcept { return static_cast<int64_t> (totalSamples) - skipFrames; }
    /** The largest magnitude among the samples of a render, before any clipping. */
    float getPeak() const noexcept { return peak; }
    /** Samples of a render beyond full scale, clipped in an integer output format. */
    int64_t getClippedSamples() const noexcept { return clippedSamples; }
    /** Any thread, also from a signal handler: the run ends after the block in
        progress, or at once if it has not started yet. */
    void requestStop() noexcept
    {
        stopRequested.store (true);
        running.store (false);
    }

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
    bool readInputBlock (float* const* inputs, int numInputs);
    bool writeOutputBlock (float* const* outputs, int numOutputs, int blockStart, int n);
    void finishRender (int processed);
    void logHeader (int numInputs, int numOutputs);
    void log (const std::string& line) const;

    RunnerProperties properties;
    SoundFile input;
    SoundFile output;
    FilterEngine engine;
    int blockSize = defaultBlockSize;
    std::atomic<bool> running { false };
    std::atomic<bool> stopRequested { false };
    bool synthetic = true;
    SineSource sine;
    int totalSamples = 0;
    int pauseMs = defaultPauseMs;
    int inputFramesLeft = 0;
    int skipFrames = 0;
    bool integerOutput = false;
    int64_t framesWritten = 0;
    int64_t clippedSamples = 0;
    float peak = 0.0f;
    std::string outputName;
    std::string problem;
    std::function<void (int64_t, int64_t)> progress;
    BenchmarkResults results;
    SharedLog logger;
    StopWatch stopWatch;
};

} // namespace MN
