#pragma once

#include "Signals.h"

#include <filesystem>
#include <string>
#include <vector>

namespace MN::ardourtest
{

/** Ardour's headless tools and the private places the test points them at:
    HOME and the XDG folders in the test's temporary folder (fresh config and
    plug-in cache), VST3_PATH and LV2_PATH at copies of the built bundles. */
struct ArdourEnvironment
{
    std::filesystem::path root;      // the test's temporary folder
    std::filesystem::path vst3Folder, lv2Folder;
    std::string exportPresetId;

    /** Sets the environment up; an error text, empty when done. */
    std::string prepare (const std::filesystem::path& vst3Bundle, const std::filesystem::path& lv2Bundle,
                         const std::filesystem::path& exportPreset);
};

/** The mono files a recording on the session's track left, in channel order. */
struct RecordedSources
{
    std::vector<std::filesystem::path> files;
    int frames = 0;
    std::string error;
};
RecordedSources findRecordedSources (const std::filesystem::path& sessionFile);

/** Replaces the recorded audio with the test's input, one channel per file. */
std::string writeRecordedSources (const RecordedSources& sources, const Signal& input, int sampleRate);

/** Lines of the tools' output that start with `key` (the rest of the line). */
std::vector<std::string> linesStartingWith (const std::string& output, const std::string& key);

} // namespace MN::ardourtest
