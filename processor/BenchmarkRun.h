#pragma once

#include "processor/PluginLog.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace MN
{

/** One benchmark run: a filter engine of its own processing a synthetic
    signal for a while, writing its figures to the log.

    Threading: run on one worker thread; requestStop and getSamplesDone from
    any thread; the rest before run or after it returned. */
class BenchmarkRun
{
public:
    virtual ~BenchmarkRun() = default;
    virtual void run() = 0;
    virtual void requestStop() noexcept = 0;
    virtual int64_t getSamplesDone() const noexcept = 0;
    virtual int64_t getTotalSamples() const noexcept = 0;
    /** The results for the host's block size and rate; a host that has not
        given a rate yet (0) is measured at the rate the run used. */
    virtual juce::String resultsText (int samplesPerBlock, int hostSampleRate) const = 0;
};

/** A run of about `seconds`, pausing pauseMs after each block. */
std::unique_ptr<BenchmarkRun> makeBenchmarkRun (std::shared_ptr<PluginLog> log, double seconds, int pauseMs);

} // namespace MN
