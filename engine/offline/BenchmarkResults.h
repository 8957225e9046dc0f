#pragma once

#include <string>

namespace MN
{

/** The statistics of one offline run, in milliseconds per process call. */
class BenchmarkResults
{
public:
    /** The text the benchmark shows the user. samplesPerBlock and sampleRate
        are the block length and rate the budget is measured against. */
    std::string reportText (int samplesPerBlock, int sampleRate) const;

    double averageMs = 0.0;
    double maxMs = 0.0;
    double minMs = 0.0;
    int maxBlock = 0;
    int minBlock = 0;
    int samplesProcessed = 0;
    int numInputs = 0;
    int numOutputs = 0;
    int numThreads = 0;
    int blocksOverTarget = 0;
};

} // namespace MN
