/*
 * Runs a filter engine outside any audio callback, fed either by a generated sine (the benchmark)
 * or by a sound file whose convolution it writes to another file, and times every process call.
 * The constructor builds the engine for the runner's block size. prepareBenchmark or prepareRender
 * then picks the source and sets totalSamples, and run loops block by block: it fills the input,
 * processes, writes the output and gathers the times into results. A render ends in finishRender,
 * which closes the files. problem carries the first failure message through all these steps.
 */
#include "engine/offline/OfflineRunner.h"

#include "engine/kit/ArrayOfArrays.h"
#include "engine/kit/NumberText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace MN
{

OfflineRunner::OfflineRunner (const RunnerProperties& settings, SharedLog sharedLogger, int blockLength)
    : properties (settings),
      blockSize (std::max (1, blockLength)),
      logger (std::move (sharedLogger))
{
    // The settings' block length is overwritten so that the filters are built for exactly the
    // length run passes to process.
    properties.samplesPerBlock = blockSize;
    engine.setLogger (logger);
    engine.rebuild (EngineSettings::from (properties), MatrixOnRebuild::drop);
}

void OfflineRunner::prepareBenchmark (float frequency, double seconds)
{
    sine.setFrequency (frequency);
    synthetic = true;
    const double samples = static_cast<double> (getSampleRate()) * seconds;
    // The count is clamped to [0, INT_MAX]: 44100 Hz for 10 s gives 441000 samples, and a negative
    // duration gives none.
    totalSamples = samples > 0.0 ? static_cast<int> (std::min (samples, static_cast<double> (INT_MAX))) : 0;
}

bool OfflineRunner::prepareRender (const std::string& inputPath, const std::string& outputPath, int outputFormat, bool trimDelay,
                                   const std::string& nameOfOutput)
{
    outputName = nameOfOutput.empty() ? outputPath : nameOfOutput;
    problem.clear();
    // Both files are closed first, so a repeated call starts afresh whatever the last one left
    // open.
    input.close();
    output.close();
    const FilterMT* active = engine.activeFilter();
    if (active == nullptr)
        return problem = "the engine has no filters", false;

    input.setBufferFrames (0);
    if (input.open (inputPath, SFM_READ) == nullptr)
        return problem = "cannot open " + inputPath + ": " + SoundFile::openFailure (inputPath), false;
    if (input.info.channels != active->getNumInputs())
    {
        problem = inputPath + " has " + std::to_string (input.info.channels) + " channels, the matrix has "
                + std::to_string (active->getNumInputs()) + " inputs";
        input.close();
        return false;
    }
    // The engine's delay is half the FFT size: with N = 2048 the output starts 1024 samples late.
    const int64_t delay = engine.getFftSize() / 2;
    // These are the frames fed through the engine: the input, the IR tail and the delay. For
    // example, 48000 frames, a 1000-sample IR and N = 2048 give 48000 + 999 + 1024 = 50023. The
    // sum must fit the runner's int sample counter.
    const int64_t fed = input.info.frames + (active->getIrLength() - 1) + delay;
    if (input.info.frames <= 0 || fed > INT_MAX)
    {
        problem = inputPath + (input.info.frames <= 0 ? " holds no samples" : " is too long");
        input.close();
        return false;
    }
    // The read buffer is sized and allocated only after the file has passed every check above.
    input.setBufferFrames (blockSize);
    input.allocate();

    output.info = {};
    output.info.channels = active->getNumOutputs();
    output.info.samplerate = input.info.samplerate;
    output.info.format = outputFormat;
    output.setBufferFrames (0);
    SNDFILE* const written = output.open (outputPath, SFM_WRITE);
    if (written == nullptr)
    {
        problem = "cannot write " + outputName + ": " + SoundFile::openFailure (outputPath);
        input.close();
        return false;
    }
    // A peak chunk records when it was written, so two renders of the same
    // input would never be the same file.
    sf_command (written, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const int subtype = outputFormat & SF_FORMAT_SUBMASK;
    // Every subtype other than float and double counts as integer, which turns on clipping and the
    // count of samples beyond full scale.
    integerOutput = subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE;
    if (integerOutput)
        sf_command (written, SFC_SET_CLIPPING, nullptr, SF_TRUE); // rather than wrap around
    output.setBufferFrames (blockSize);
    output.allocate();

    synthetic = false;
    inputFramesLeft = static_cast<int> (input.info.frames);
    // With trimDelay, writeOutputBlock drops the first N/2 output frames, the engine's latency.
    skipFrames = trimDelay ? static_cast<int> (delay) : 0;
    totalSamples = static_cast<int> (fed);
    framesWritten = 0;
    clippedSamples = 0;
    peak = 0.0f;
    return true;
}

void OfflineRunner::run()
{
    running.store (true);
    // A stop asked for before the run began must not be forgotten.
    if (stopRequested.exchange (false))
        running.store (false);
    // Results are reset before any block, so a stopped or failed run still reports what it
    // processed.
    results = BenchmarkResults();
    const FilterMT* active = engine.activeFilter();
    const int numInputs = active != nullptr ? active->getNumInputs() : 0;
    const int numOutputs = active != nullptr ? active->getNumOutputs() : 0;

    ArrayOfArrays<float> inputBlock;
    ArrayOfArrays<float> outputBlock;
    // Each buffer holds one row of blockSize floats per channel; inputs and outputs are the row
    // pointers that process takes.
    inputBlock.resize (numInputs, blockSize);
    outputBlock.resize (numOutputs, blockSize);
    std::vector<float*> inputs, outputs;
    for (int i = 0; i < numInputs; ++i)
        inputs.push_back (inputBlock.row (i));
    for (int o = 0; o < numOutputs; ++o)
        outputs.push_back (outputBlock.row (o));

    logHeader (numInputs, numOutputs);
    stopWatch.reset();

    double maxMs = 0.0;
    double minMs = 1000000.0;
    double sumMs = 0.0;
    int processed = 0;
    int index = 0;
    int over = 0;
    const double targetMs = getTargetMs();
    const int total = totalSamples;

    while (running.load() && processed < total)
    {
        // n is the block's real length, so the last block may be shorter: 1000 samples in blocks
        // of 256 end with n = 232.
        const int n = std::min (blockSize, total - processed);
        // Clearing both buffers on every pass leaves certain input at zero: the tail of a short
        // last block, channels a read does not fill, and blocks after the input ends, which drive
        // out the IR tail and the delay.
        inputBlock.clear();
        outputBlock.clear();
        if (synthetic)
            sine.fill (inputs.data(), numInputs, blockSize, getSampleRate());
        else if (! readInputBlock (inputs.data(), numInputs))
            break;

        stopWatch.start();
        // A last, shorter block still goes in whole: the engine's blocks stay equal.
        engine.process (inputs.data(), numInputs, outputs.data(), numOutputs, blockSize);
        stopWatch.stop();
        // Only the process call is timed; reading, writing and the pause lie outside start and
        // stop.
        const double t = stopWatch.elapsedIn (StopWatch::milliseconds);

        // The block is written with its real length n, so the zero padding of a short last block
        // never reaches the file.
        if (! synthetic && ! writeOutputBlock (outputs.data(), numOutputs, processed, n))
            break;

        if (pauseMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));

        processed += n;
        if (synthetic && progress)
            progress (processed, total);
        sumMs += t;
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
        // Blocks slower than one block's real-time duration are counted as over target.
        if (t > targetMs)
            ++over;
        ++index;
    }
    running.store (false);
    // A render is finished whether it ran through, broke on a failure or was stopped; finishRender
    // tells these apart by problem and processed.
    if (! synthetic)
        finishRender (processed);

    inputBlock.release();
    outputBlock.release();

    // No block gives 0 / 0: the average is then not a number, on purpose.
    results.averageMs = sumMs / index;
    results.maxMs = maxMs;
    results.minMs = minMs;
    results.samplesProcessed = processed;
    results.numInputs = numInputs;
    results.numOutputs = numOutputs;
    results.blocksOverTarget = over;
    results.numThreads = active != nullptr ? active->getNumThreads() : 0;

    log ("Convolution completed.");
    log ("Processed: " + std::to_string (processed) + " samples\nAverage processing time: " + numberText (results.averageMs)
         + " ms (max: " + numberText (results.maxMs) + ", min: " + numberText (results.minMs) + ")");
}

bool OfflineRunner::readInputBlock (float* const* inputs, int numInputs)
{
    // Once the input is used up, the block stays as cleared: zeros that drive out the tail.
    if (inputFramesLeft <= 0)
        return true;
    const auto got = static_cast<int> (input.readAll());
    // A short read before the end is a damaged or shrinking file, not silence to render.
    if (got < std::min (blockSize, inputFramesLeft))
        return problem = "cannot read " + input.getFileName() + ": it ends " + std::to_string (inputFramesLeft - std::max (got, 0))
                       + " frames before its header says", false;
    // With unequal channel counts the rows are left as cleared instead of being filled.
    if (input.info.channels == numInputs)
        input.toRows (inputs, got);
    inputFramesLeft -= got;
    return true;
}

bool OfflineRunner::writeOutputBlock (float* const* outputs, int numOutputs, int blockStart, int n)
{
    // Output frame blockStart + j comes out of this block's sample j.
    const int first = std::clamp (skipFrames - blockStart, 0, n);
    const int count = n - first;
    if (count <= 0)
        return true;
    std::vector<float*> from (static_cast<size_t> (numOutputs));
    for (int o = 0; o < numOutputs; ++o)
    {
        from[static_cast<size_t> (o)] = outputs[o] + first;
        for (int j = 0; j < count; ++j)
        {
            // Peak and clipping are measured on the written samples, before the file applies any
            // clipping.
            const float magnitude = std::abs (outputs[o][first + j]);
            peak = std::max (peak, magnitude);
            clippedSamples += integerOutput && magnitude > 1.0f ? 1 : 0;
        }
    }
    output.fromRows (from.data(), count);
    // errno is cleared first, so a failure names a system error only if the write set one, and
    // otherwise the library's own message.
    errno = 0;
    if (output.write (count) != count)
        return problem = "cannot write " + outputName + ": " + (errno != 0 ? std::strerror (errno) : output.lastError()), false;
    framesWritten += count;
    if (progress)
        progress (framesWritten, static_cast<int64_t> (totalSamples) - skipFrames);
    return true;
}

namespace
{
/** Frames a decoder gets out of the file, reading it to its end; -1 when it cannot be opened. */
int64_t countReadableFrames (const std::string& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return -1;
    // The buffer holds one chunk of 4096 frames across all channels; a channel count of 0 or less
    // still gets a one-channel buffer.
    std::vector<float> chunk (static_cast<size_t> (4096) * static_cast<size_t> (std::max (1, info.channels)));
    int64_t frames = 0;
    for (sf_count_t got; (got = sf_readf_float (file, chunk.data(), 4096)) > 0;)
        frames += got;
    sf_close (file);
    return frames;
}
} // namespace

void OfflineRunner::finishRender (int processed)
{
    // Fewer samples than expected with no other message means a stop ended the run.
    if (problem.empty() && processed < totalSamples)
        problem = "interrupted";
    const std::string writtenPath = output.getFileName();
    const int container = output.info.format & SF_FORMAT_TYPEMASK;
    if (output.close() != 0 && problem.empty())
        problem = "cannot finish " + outputName;
    // A compressing encoder writes its last frames while closing and does not
    // report a failed write then, so its file is read back to be sure.
    const bool compressed = container == SF_FORMAT_FLAC || container == SF_FORMAT_OGG;
    // Standard output cannot be read back, so "-" skips the check.
    if (problem.empty() && compressed && writtenPath != "-" && countReadableFrames (writtenPath) != framesWritten)
        problem = "cannot write " + outputName + ": the file could not be completed (is the disk full?)";
    input.close();
    // A later run without a new prepareRender then generates the sine instead of reading the
    // closed file.
    synthetic = true;
}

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

void OfflineRunner::log (const std::string& line) const
{
    if (logger != nullptr)
        logger->logMessage (line);
}

} // namespace MN
