/*
 * Formats the stored statistics of a run as the report text shown after a benchmark.
 */
#include "engine/offline/BenchmarkResults.h"

#include "engine/kit/NumberText.h"

namespace MN
{

std::string BenchmarkResults::reportText (int samplesPerBlock, int sampleRate) const
{
    using std::to_string;
    const int n = samplesProcessed;
    // A non-positive block length or rate becomes 1, so the divisions below never divide by zero.
    const int b = samplesPerBlock > 0 ? samplesPerBlock : 1;
    const int fs = sampleRate > 0 ? sampleRate : 1;
    // For example, 480000 samples at 48000 Hz read as 10 s.
    const float simulatedSeconds = static_cast<float> (n) / static_cast<float> (fs);

    // The budget is one block's real-time duration: 256 samples at 48000 Hz give 256 * 1000 /
    // 48000, about 5.33 ms. The block count n / b leaves out a final partial block.
    return "Done.\nBenchmark results:\n\n"
           "Simulated time: " + numberText (simulatedSeconds) + " s (" + to_string (n) + " samples)\n"
           "Audio blocks processed: " + to_string (n / b) + "\n"
           "Input channels: " + to_string (numInputs) + "\n"
           "Ouput channels: " + to_string (numOutputs) + "\n"
           "Processing threads: " + to_string (numThreads) + " \n\n"
           "- Average time for process function: " + numberText (averageMs) + " ms\n"
           "- Max. time for process function: " + numberText (maxMs) + " ms (block #" + to_string (maxBlock) + ")\n"
           "- Min. time for process function: " + numberText (minMs) + " ms (block #" + to_string (minBlock) + ")\n\n"
           "Maximum allowed time for current audio buffer size (" + to_string (b) + " samples) : "
           + numberText (b * 1000.0 / fs) + " ms\n"
           "# of blocks processed over target time: " + to_string (blocksOverTarget);
}

} // namespace MN
