/*
 * Locates the log folder, prunes old log files and marks live ones. On Linux, BSD and macOS, a
 * claim is a shared, non-blocking flock kept open for the claim's life. A file counts as unclaimed
 * when an exclusive, non-blocking flock on it succeeds. On other systems, a file counts as
 * unclaimed once it has gone unmodified for a day. removeOldLogs sorts the files newest first and
 * deletes only unclaimed ones past the kept count, so a failed check keeps the file.
 */
#include "processor/LogFolder.h"

#include <algorithm>
#include <cstdlib>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <fcntl.h>
 #include <sys/file.h>
 #include <unistd.h>
 #define VEVIDOVE_HAS_FLOCK 1
#else
 #define VEVIDOVE_HAS_FLOCK 0
#endif

namespace MN
{
namespace
{
    constexpr const char* folderName = "vevidove";

    // On Linux and BSD this is XDG_STATE_HOME when absolute, else ~/.local/state when home is a
    // directory; otherwise, the application-data folder.
    juce::File stateRoot()
    {
       #if JUCE_LINUX || JUCE_BSD
        // The XDG rule: a relative XDG_STATE_HOME is invalid and ignored.
        if (const char* state = std::getenv ("XDG_STATE_HOME"); state != nullptr && juce::File::isAbsolutePath (state))
            return juce::File (state);
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        if (home.getFullPathName().isNotEmpty() && home.isDirectory())
            return home.getChildFile (".local/state");
       #endif
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }
}

juce::File LogFolder::location()
{
    const auto root = stateRoot();
    // Without a home folder the log still needs a place; the temporary folder always exists.
    const auto base = root.getFullPathName().isNotEmpty() ? root : juce::File::getSpecialLocation (juce::File::tempDirectory);
    return base.getChildFile (folderName);
}

int LogFolder::removeOldLogs (const juce::File& folder, int keep)
{
    auto logs = folder.findChildFiles (juce::File::findFiles, false, juce::String (folderName) + "_*.log");
    // With keep 50 and 50 logs, nothing is removed.
    if (logs.size() <= keep)
        return 0;

    std::sort (logs.begin(), logs.end(), [] (const juce::File& a, const juce::File& b) {
        // Newest first, so indices from keep onward are the oldest files.
        return a.getLastModificationTime() > b.getLastModificationTime();
    });
    int removed = 0;
    // A negative keep is clamped to 0, making every log a candidate.
    for (int i = std::max (0, keep); i < logs.size(); ++i)
        if (LogFileClaim::isUnclaimed (logs[i]) && logs[i].deleteFile())
            ++removed;
    return removed;
}

LogFileClaim::LogFileClaim (const juce::File& file)
{
   #if VEVIDOVE_HAS_FLOCK
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    // A failed open or lock leaves descriptor at -1, so isHeld reports false; shared locks let
    // several claims on one file coexist.
    if (descriptor >= 0 && ::flock (descriptor, LOCK_SH | LOCK_NB) != 0)
    {
        ::close (descriptor);
        descriptor = -1;
    }
   #else
    juce::ignoreUnused (file);
   #endif
}

LogFileClaim::~LogFileClaim()
{
   #if VEVIDOVE_HAS_FLOCK
    if (descriptor >= 0)
        ::close (descriptor); // releases the lock
   #endif
}

bool LogFileClaim::isUnclaimed (const juce::File& file)
{
   #if VEVIDOVE_HAS_FLOCK
    const int probe = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened counts as claimed and is kept.
    if (probe < 0)
        return false;
    // The exclusive lock fails while any claim holds its shared lock, so a claimed file is not
    // deleted.
    const bool free = ::flock (probe, LOCK_EX | LOCK_NB) == 0;
    ::close (probe);
    return free;
   #else
    // Without advisory locks: a file written to within the last day may be in use.
    return file.getLastModificationTime() < juce::Time::getCurrentTime() - juce::RelativeTime::days (1);
   #endif
}

} // namespace MN
