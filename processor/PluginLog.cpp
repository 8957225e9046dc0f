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

juce::File PluginLog::logFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    // Without a home folder the log still needs a place; the temporary folder always exists.
    return folder.getFullPathName().isNotEmpty() ? folder
                                                 : juce::File::getSpecialLocation (juce::File::tempDirectory);
}

std::shared_ptr<PluginLog> PluginLog::createForNewInstance()
{
    const int instanceNumber = nextInstanceNumber++;
    const auto folder = logFolder();
    const auto fileNameRoot = juce::String (productName) + "_" + juce::String (instanceNumber) + "_";

    std::unique_ptr<juce::FileLogger> logger (juce::FileLogger::createDateStampedLogger (
        folder.getFullPathName(), fileNameRoot, ".log", welcomeMessage()));

    std::cout << "Log file in '" << folder.getFullPathName() << "/" << fileNameRoot << ".log" << std::endl;

    return std::make_shared<PluginLog> (std::move (logger));
}

PluginLog::PluginLog (std::unique_ptr<juce::FileLogger> logger)
    : fileLogger (std::move (logger))
{
}

void PluginLog::logMessage (const std::string& line)
{
    fileLogger->logMessage (juce::String::fromUTF8 (line.c_str(), (int) line.size()));
}

void PluginLog::logMessage (const juce::String& line)
{
    fileLogger->logMessage (line);
}

} // namespace MN
