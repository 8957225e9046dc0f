/*
 * Creates each plugin instance's date-stamped log file. A process-wide counter numbers the
 * instances so that instances write separate files, and each file opens with a banner naming the
 * build. The logger is wrapped in a PluginLog, which holds a claim on its file, and only then are
 * old logs pruned and the file's location printed.
 */
#include "processor/PluginLog.h"

#include <atomic>
#include <iostream>

namespace MN
{
namespace
{
    constexpr const char* productName = "vevidove";
    constexpr const char* versionString = "6.146.0";

    std::atomic<int> nextInstanceNumber { 0 };
}

const char* PluginLog::buildDate() noexcept { return __DATE__; }
const char* PluginLog::buildTime() noexcept { return __TIME__; }

juce::String PluginLog::welcomeMessage()
{
    return juce::String ("This is ") + productName + " version " + versionString
         + " - Build of " + buildDate() + " @ " + buildTime();
}

std::shared_ptr<PluginLog> PluginLog::createForNewInstance()
{
    // Atomic post-increment: the first instance gets 0 and the next 1, with no two callers getting
    // the same number even across threads.
    const int instanceNumber = nextInstanceNumber++;
    const auto folder = logFolder();
    const auto fileNameRoot = juce::String (productName) + "_" + juce::String (instanceNumber) + "_";

    std::unique_ptr<juce::FileLogger> logger (juce::FileLogger::createDateStampedLogger (
        folder.getFullPathName(), fileNameRoot, ".log", welcomeMessage()));

    auto log = std::make_shared<PluginLog> (std::move (logger));
    // Only once this instance's own file is claimed.
    LogFolder::removeOldLogs (folder);
    std::cout << "Log file in '" << folder.getFullPathName() << "/" << fileNameRoot << ".log" << std::endl;
    return log;
}

PluginLog::PluginLog (std::unique_ptr<juce::FileLogger> logger)
    : fileLogger (std::move (logger)),
      claim (fileLogger->getLogFile())
{
}

void PluginLog::logMessage (const std::string& line)
{
    // The explicit byte count converts the whole string, embedded null bytes included, without
    // scanning for a terminator.
    fileLogger->logMessage (juce::String::fromUTF8 (line.c_str(), (int) line.size()));
}

void PluginLog::logMessage (const juce::String& line)
{
    fileLogger->logMessage (line);
}

} // namespace MN
