#include "processor/PluginLog.h"
#include "tests/support/ProcessorFixture.h"

#include <regex>

namespace
{
TEST (PluginLogTest, EachInstanceGetsItsOwnDateStampedFileWithTheBanner)
{
    MNAudioProcessor first;
    MNAudioProcessor second;

    const auto firstFile = first.getLogger()->getLogFile();
    const auto secondFile = second.getLogger()->getLogFile();

    EXPECT_EQ (firstFile.getParentDirectory(), juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));

    const std::regex name ("vevidove_([0-9]+)_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}(\\([0-9]+\\))?\\.log");
    std::smatch firstMatch, secondMatch;
    const auto firstName = firstFile.getFileName().toStdString();
    const auto secondName = secondFile.getFileName().toStdString();
    ASSERT_TRUE (std::regex_match (firstName, firstMatch, name)) << firstName;
    ASSERT_TRUE (std::regex_match (secondName, secondMatch, name)) << secondName;
    EXPECT_EQ (std::stoi (secondMatch[1]), std::stoi (firstMatch[1]) + 1);

    juce::StringArray lines;
    firstFile.readLines (lines);
    while (! lines.isEmpty() && lines[0].isEmpty())
        lines.remove (0);
    ASSERT_GE (lines.size(), 3);
    EXPECT_TRUE (lines[0].containsOnly ("*"));
    EXPECT_EQ (lines[1], juce::String ("This is vevidove version 6.146.0 - Build of ")
                             + MN::PluginLog::buildDate() + " @ " + MN::PluginLog::buildTime());
    EXPECT_TRUE (lines[2].startsWith ("Log started: "));

    const std::regex buildStamp ("[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} @ [0-9]{2}:[0-9]{2}:[0-9]{2}");
    EXPECT_TRUE (std::regex_search (lines[1].toStdString(), buildStamp)) << lines[1];
}
}
