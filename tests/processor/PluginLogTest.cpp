/*
 * Tests the per-instance log files the processor creates. Every processor writes its own file in
 * one log folder, named with an increasing instance number and a timestamp, and the file opens
 * with a banner of asterisks, product and build line, and start time. At start-up, old logs beyond
 * the newest fifty are removed, but a file held by a LogFileClaim survives, and so do files that
 * do not match the log name pattern.
 */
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

    // The product's own folder under the XDG state folder, never loose in ~/.config.
    EXPECT_EQ (firstFile.getParentDirectory(),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/state/vevidove"));

    // Group 1 captures the instance number, and an optional "(n)" suffix is allowed after the
    // timestamp. The second processor's number must be exactly one more than the first's.
    const std::regex name ("vevidove_([0-9]+)_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}(\\([0-9]+\\))?\\.log");
    std::smatch firstMatch, secondMatch;
    const auto firstName = firstFile.getFileName().toStdString();
    const auto secondName = secondFile.getFileName().toStdString();
    ASSERT_TRUE (std::regex_match (firstName, firstMatch, name)) << firstName;
    ASSERT_TRUE (std::regex_match (secondName, secondMatch, name)) << secondName;
    EXPECT_EQ (std::stoi (secondMatch[1]), std::stoi (firstMatch[1]) + 1);

    juce::StringArray lines;
    firstFile.readLines (lines);
    // Leading blank lines are dropped so the banner check starts at the first line that has text.
    while (! lines.isEmpty() && lines[0].isEmpty())
        lines.remove (0);
    ASSERT_GE (lines.size(), 3);
    EXPECT_TRUE (lines[0].containsOnly ("*"));
    EXPECT_EQ (lines[1], juce::String ("This is vevidove version 6.146.0 - Build of ")
                             + MN::PluginLog::buildDate() + " @ " + MN::PluginLog::buildTime());
    EXPECT_TRUE (lines[2].startsWith ("Log started: "));

    // The build stamp must read as a three-letter month, a day padded with a space or a digit, a
    // four-digit year, then the time as hh:mm:ss.
    const std::regex buildStamp ("[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} @ [0-9]{2}:[0-9]{2}:[0-9]{2}");
    EXPECT_TRUE (std::regex_search (lines[1].toStdString(), buildStamp)) << lines[1];
}

TEST (PluginLogTest, StartUpKeepsTheNewestFiftyLogsAndEveryLogAnInstanceStillWrites)
{
    const auto folder = MN::PluginLog::logFolder();
    // The folder is emptied first so the final count includes only files made by this test.
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());

    // 60 old logs, oldest first; one of the oldest belongs to an instance still running.
    const auto now = juce::Time::getCurrentTime();
    juce::Array<juce::File> old;
    for (int i = 0; i < 60; ++i)
    {
        auto file = folder.getChildFile ("vevidove_" + juce::String (i) + "_2026-01-01_00-00-00.log");
        ASSERT_TRUE (file.replaceWithText ("old"));
        // File i is 100 − i hours old, so a higher index is newer: old[0] is the oldest at 100 h
        // and old[59] the newest at 41 h.
        file.setLastModificationTime (now - juce::RelativeTime::hours (100 - i));
        old.add (file);
    }
    // The claim is held on the oldest file, which age-based pruning would otherwise remove first.
    const MN::LogFileClaim stillWritten (old[0]);
    ASSERT_TRUE (stillWritten.isHeld());
    const auto unrelated = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (unrelated.replaceWithText ("not a log"));

    MNAudioProcessor processor;
    const auto own = processor.getLogger()->getLogFile();

    EXPECT_TRUE (own.existsAsFile());
    EXPECT_TRUE (old[0].existsAsFile()) << "a log another instance writes was deleted";
    EXPECT_TRUE (unrelated.existsAsFile());
    // The new log and the 49 newest old ones stay, besides the claimed one.
    for (int i = 1; i < 60; ++i)
        EXPECT_EQ (old[i].existsAsFile(), i >= 11) << old[i].getFileName();
    // 51 = the new log + old[11..59] (49 files) + the claimed old[0]. The notes file does not
    // match the pattern and is not counted.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "vevidove_*.log").size(), 51);

    // Once its instance has gone, the next start-up removes it.
    EXPECT_FALSE (MN::LogFileClaim::isUnclaimed (own));
}
}
