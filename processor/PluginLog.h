#pragma once

#include "engine/kit/LogSink.h"
#include "processor/LogFolder.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace MN
{

/** One instance's date-stamped log file in the product's log folder (see
    LogFolder), which keeps only the newest files.

    Shared by the processor, the engine and the filters; lines may come from any
    thread except the audio thread, and each line is appended whole.
*/
class PluginLog final : public LogSink
{
public:
    /** Message thread: takes the next instance number, creates the file with its
        banner, claims it, removes the oldest files no instance writes, and
        prints where it is to standard output. */
    static std::shared_ptr<PluginLog> createForNewInstance();

    explicit PluginLog (std::unique_ptr<juce::FileLogger> logger);

    void logMessage (const std::string& line) override;
    void logMessage (const juce::String& line);

    juce::File getLogFile() const { return fileLogger->getLogFile(); }

    /** "This is vevidove version 6.146.0 - Build of <date> @ <time>" of this build. */
    static juce::String welcomeMessage();
    static const char* buildDate() noexcept;
    static const char* buildTime() noexcept;

    /** The folder the log files go to. */
    static juce::File logFolder() { return LogFolder::location(); }

private:
    std::unique_ptr<juce::FileLogger> fileLogger;
    LogFileClaim claim;
};

} // namespace MN
