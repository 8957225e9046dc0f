#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace MN::ardourtest
{

/** How one run of an Ardour tool ended. */
struct ProcessOutcome
{
    bool started = false;
    bool timedOut = false;
    int signal = 0;    // the signal that ended it, 0 when it exited
    int exitCode = -1;
    std::string output; // stdout and stderr together

    bool crashed() const { return signal != 0 || exitCode > 128; }
    bool contains (const std::string& text) const { return output.find (text) != std::string::npos; }
    std::string describe() const;
};

/** Runs a program in its own process group, its output collected in logFile;
    after `limit` the group is killed and the run counts as hung. */
ProcessOutcome runProcess (const std::vector<std::string>& arguments, const std::filesystem::path& logFile,
                           std::chrono::seconds limit);

/** A step run with retries: Ardour 7.3's headless tools crash or hang now and
    then (heap corruption in its export graph, with or without a plug-in), so a
    run that crashed or hung is run again (after `prepare`, which restores what
    the step needs), up to `attempts` times. Its output is never kept, even when
    it printed doneMarker first: a corrupted heap can corrupt the export too. A
    run that ended normally without the marker is a failure, never retried. */
struct StepResult
{
    bool done = false;
    int retries = 0;
    ProcessOutcome last;
    std::string notes; // one line per retried run
};

/** The line a run that crashed or hung leaves in StepResult::notes. */
std::string noteFor (const std::string& name, int attempt, const ProcessOutcome& outcome);

template <typename Prepare>
StepResult runStep (const std::string& name, const std::vector<std::string>& arguments, const std::filesystem::path& logFile,
                    const std::string& doneMarker, Prepare prepare, std::chrono::seconds limit, int attempts = 8)
{
    StepResult result;
    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        if (! prepare())
            return result;
        result.last = runProcess (arguments, logFile, limit);
        const bool troubled = result.last.crashed() || result.last.timedOut;
        result.done = ! troubled && result.last.contains (doneMarker);
        if (troubled)
            result.notes += noteFor (name, attempt, result.last);
        if (! troubled || ! result.last.started)
            return result;
        ++result.retries;
    }
    return result;
}

} // namespace MN::ardourtest
