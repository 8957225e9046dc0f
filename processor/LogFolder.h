#pragma once

#include <juce_core/juce_core.h>

namespace MN
{

/** Where the log files live, and how many stay.

    The folder is the product's own, under the XDG state folder
    ($XDG_STATE_HOME, else ~/.local/state) on Linux and under the user's
    application-data folder elsewhere. A log file an instance still writes is
    claimed by it for its whole life, so clean-up never deletes it. */
namespace LogFolder
{
    constexpr int filesKept = 50;

    juce::File location();

    /** Deletes the oldest log files of the folder past the newest `keep`,
        skipping every file another instance has claimed. Returns how many went. */
    int removeOldLogs (const juce::File& folder, int keep = filesKept);
}

/** Marks one log file as written by a living instance (an advisory lock
    where the system has them; elsewhere the open file itself keeps it). */
class LogFileClaim
{
public:
    LogFileClaim() = default;
    explicit LogFileClaim (const juce::File& file);
    ~LogFileClaim();
    LogFileClaim (const LogFileClaim&) = delete;
    LogFileClaim& operator= (const LogFileClaim&) = delete;

    bool isHeld() const noexcept { return descriptor >= 0; }

    /** True when no instance claims the file (it may be deleted). */
    static bool isUnclaimed (const juce::File& file);

private:
    int descriptor = -1;
};

} // namespace MN
