#pragma once

#include "processor/BenchmarkRun.h"
#include "processor/PluginLog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace MN
{

/** What the benchmark needs of the instance it measures for. */
struct BenchmarkHost
{
    /** true: the instance outputs silence until called with false. */
    std::function<void (bool suspend)> suspendProcessing;
    /** The instance's log, which the run writes to as well. */
    std::shared_ptr<PluginLog> log;
    /** The host's block size and sample rate, for the results. */
    std::function<int()> samplesPerBlock;
    std::function<int()> sampleRate;
};

/** The benchmark as the user meets it: a question, then a progress bar while
    a filter engine of its own runs on a worker thread (the window stays
    responsive, and its Cancel stops the run), then the results. The instance
    is suspended from "Start" until the results are closed, or until this
    object goes (a closed editor), which also stops the run. Message thread,
    no modal loops. */
class BenchmarkDialog final : private juce::Timer
{
public:
    BenchmarkDialog (BenchmarkHost host, juce::Component& parent, double seconds, int pauseMs);
    ~BenchmarkDialog() override;

    /** Shows the question; "Start" begins the run, "Cancel" (or Escape) changes nothing. */
    void start();
    /** Between "Start" and the closing of the results. */
    bool isActive() const noexcept { return suspended; }

private:
    void begin();
    void finish();
    /** The progress window's Cancel: stops the run, shows no results, resumes processing. */
    void cancel();
    void timerCallback() override;

    const BenchmarkHost host;
    juce::Component::SafePointer<juce::Component> parent;
    const double seconds;
    const int pauseMs;
    std::unique_ptr<juce::AlertWindow> question;
    std::unique_ptr<juce::AlertWindow> progressWindow;
    std::unique_ptr<juce::AlertWindow> resultsWindow;
    std::unique_ptr<BenchmarkRun> runner;
    std::thread worker;
    std::atomic<bool> runFinished { false };
    double progress = 0.0;
    bool suspended = false;
};

} // namespace MN
