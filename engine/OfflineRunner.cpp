/*
 * Times a filter engine that the runner builds and owns. It feeds the engine blocks of a generated
 * sine outside any audio callback and records how long each process call takes. The constructor
 * fixes the block size and makes the engine's filters for it, and prepareBenchmark sets the tone
 * and the sample count. run then loops block by block until the count is used up or requestStop
 * clears the running flag, and fills the results that getResults returns. The stopwatch covers
 * only the process call, not the sine fill before it or the pause after it.
 */
#include "engine/OfflineRunner.h"

#include "engine/ArrayOfArrays.h"
#include "engine/NumberText.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

namespace MN
{

// The block length is clamped to at least 1, so 0 or -5 become 1.
OfflineRunner::OfflineRunner (const RunnerProperties& settings, SharedLog sharedLogger, int blockLength)
    : properties (settings),
      blockSize (std::max (1, blockLength)),
      logger (std::move (sharedLogger))
{
    // The settings' block size is overwritten before createFilters, so the filters expect exactly
    // the blockSize blocks that run hands them. Without this, settings of 512 would meet
    // 256-sample buffers.
    properties.samplesPerBlock = blockSize;
    engine.setLogger (logger);
    engine.createFilters (properties);
}

void OfflineRunner::prepareBenchmark (float frequency, double seconds)
{
    sine.setFrequency (frequency);
    synthetic = true;
    const double samples = static_cast<double> (getSampleRate()) * seconds;
    // The count is rate times seconds, for example 48000 × 2.5 = 120000. It is capped at INT_MAX
    // so the int cannot overflow. A zero or negative duration gives 0, and run then processes no
    // block.
    totalSamples = samples > 0.0 ? static_cast<int> (std::min (samples, static_cast<double> (INT_MAX))) : 0;
}

void OfflineRunner::run()
{
    // The flag is set before the loop, so a requestStop from another thread at any later point
    // ends the run after the current block.
    running.store (true);
    results = BenchmarkResults();
    // The channel counts are read once from the active filter. With no active filter both are 0:
    // the buffers are empty and process receives no channels.
    const FilterMT* active = engine.activeFilter();
    const int numInputs = active != nullptr ? active->getNumInputs() : 0;
    const int numOutputs = active != nullptr ? active->getNumOutputs() : 0;

    ArrayOfArrays<float> inputBlock;
    ArrayOfArrays<float> outputBlock;
    inputBlock.resize (numInputs, blockSize);
    outputBlock.resize (numOutputs, blockSize);
    // The row pointers are taken after resize, so they point into the final buffers that process
    // reads and writes.
    std::vector<float*> inputs, outputs;
    for (int i = 0; i < numInputs; ++i)
        inputs.push_back (inputBlock.row (i));
    for (int o = 0; o < numOutputs; ++o)
        outputs.push_back (outputBlock.row (o));

    logHeader (numInputs, numOutputs);
    stopWatch.reset();

    double maxMs = 0.0;
    // The minimum starts at 1,000,000 ms, so the first block's time replaces it.
    double minMs = 1000000.0;
    double sumMs = 0.0;
    int processed = 0;
    int index = 0;
    int over = 0;
    const double targetMs = getTargetMs();
    const int total = totalSamples;

    while (running.load() && processed < total)
    {
        // n is what this block adds toward the total. With blockSize 256, 1000 samples left gives
        // 256 and 100 left gives 100, while the block passed to the engine stays blockSize long.
        const int n = std::min (blockSize, total - processed);
        // Both buffers are zeroed before the sine is written, so nothing from the previous block
        // stays in them.
        inputBlock.clear();
        outputBlock.clear();
        sine.fill (inputs.data(), numInputs, blockSize, getSampleRate());

        stopWatch.start();
        // A last, shorter block still goes in whole: the engine's blocks stay equal.
        engine.process (inputs.data(), numInputs, outputs.data(), numOutputs, blockSize);
        stopWatch.stop();
        const double t = stopWatch.elapsedIn (StopWatch::milliseconds);

        // The pause falls after stopWatch.stop, so it lowers the load on the machine without
        // adding to the measured times.
        if (pauseMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));

        processed += n;
        sumMs += t;
        // Strict comparisons keep the first block that set a maximum or minimum. A later block
        // with an equal time does not move maxBlock or minBlock.
        if (t > maxMs)
        {
            maxMs = t;
            results.maxBlock = index;
        }
        if (t < minMs)
        {
            minMs = t;
            results.minBlock = index;
        }
        // A block is over target when it took longer than its own real-time length. For example,
        // 256 samples at 48000 Hz gives 5.333 ms.
        if (t > targetMs)
            ++over;
        ++index;
    }
    // The flag is cleared here as well, so it reads false after a normal finish and not only after
    // requestStop.
    running.store (false);

    inputBlock.release();
    outputBlock.release();

    // No block gives 0 / 0: the average is then not a number, on purpose.
    results.averageMs = sumMs / index;
    results.maxMs = maxMs;
    results.minMs = minMs;
    // After a requestStop this can be less than totalSamples.
    results.samplesProcessed = processed;
    results.numInputs = numInputs;
    results.numOutputs = numOutputs;
    results.blocksOverTarget = over;
    results.numThreads = active != nullptr ? active->getNumThreads() : 0;

    log ("Convolution completed.");
    log ("Processed: " + std::to_string (processed) + " samples\nAverage processing time: " + numberText (results.averageMs)
         + " ms (max: " + numberText (results.maxMs) + ", min: " + numberText (results.minMs) + ")");
}

// Logs the run's set-up as two messages: the files and the convolution size, then the FFT, IR,
// block and slice sizes. The filter's values read as 0 when no filter is active.
void OfflineRunner::logHeader (int numInputs, int numOutputs)
{
    using std::to_string;
    log ("\nStarting Morlen offline convolution"
         "\n-------------------------------------------------------------"
         "\nInput file: " + input.getFileName()
         + "\n  channels: " + to_string (input.info.channels)
         + "\n        fs: " + to_string (input.info.samplerate) + " Hz"
         + "\n    length: " + to_string (input.info.frames) + " samples\n"
         + "\nOutput file: " + output.getFileName()
         + "\n   channels: " + to_string (output.info.channels)
         + "\n\nDoing " + to_string (numInputs) + " x " + to_string (numOutputs) + " convolution @ "
         + to_string (input.info.samplerate) + "Hz.");

    const FilterMT* active = engine.activeFilter();
    log ("FFT size: " + to_string (engine.getFftSize()) + " samples\n"
         " IR size: " + to_string (active != nullptr ? active->getIrLength() : 0) + " samples\n"
         " audio block size: " + to_string (blockSize) + " samples\n"
         "           slices: " + to_string (active != nullptr ? active->getPartitionCount() : 0));
}

// Lines are dropped without output when no logger was given.
void OfflineRunner::log (const std::string& line) const
{
    if (logger != nullptr)
        logger->logMessage (line);
}

} // namespace MN
