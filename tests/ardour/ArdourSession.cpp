/*
 * Sets up a private Ardour environment for a test and reads back what a recording left in a
 * session. prepare copies the plug-in bundles and an export preset into the test's root and
 * backdates the copies. It then points HOME, the XDG folders and the plug-in paths at them with
 * process-wide setenv, reads the preset's id, and runs the VST3 scanner so that its cache exists
 * before any headless tool starts. findRecordedSources parses the saved session text for the first
 * region's source files and checks them; writeRecordedSources then overwrites those files with the
 * test's input. Failures come back as an error text that is empty on success.
 */
#include "ArdourSession.h"

#include "ArdourProcess.h"

#include "tests/loading/SoundFileWriter.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace MN::ardourtest
{

namespace
{

// Absolute install path of the scanner; scanVst3 uses the same folder as the scanner's library
// path.
const char* vst3Scanner = "/usr/lib/ardour7/ardour-vst3-scanner";

// Reads the whole file as bytes; a missing file gives an empty string rather than an error, so
// callers notice only that what they search for is not there.
std::string readText (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/** Ardour's headless tools read VST3 plug-ins from its cache only; its scanner fills it. */
std::string scanVst3 (const fs::path& bundle, const fs::path& log)
{
    const std::string libraries = "/usr/lib/ardour7";
    // LD_LIBRARY_PATH is set for the scanner run only, and the earlier value, or its absence, is
    // restored afterwards so later processes see the caller's environment.
    const char* previous = std::getenv ("LD_LIBRARY_PATH");
    setenv ("LD_LIBRARY_PATH", libraries.c_str(), 1);
    // The scanner gets a 60 second limit; its output goes to the log and is also checked here.
    const ProcessOutcome scan = runProcess ({ vst3Scanner, bundle.string() }, log, std::chrono::seconds (60));
    if (previous != nullptr)
        setenv ("LD_LIBRARY_PATH", previous, 1);
    else
        unsetenv ("LD_LIBRARY_PATH");
    // Success is judged by the scanner's own message about saving the cache.
    if (! scan.contains ("Saved VST3 plugin cache"))
        return "Ardour's VST3 scanner did not cache " + bundle.string() + " (" + scan.describe() + "):\n" + scan.output;
    return {};
}

/** Ardour takes a cached VST3 scan as stale when the module looks newer than
    the cache, at sub-second resolution; copies made just now would race it. */
void backdate (const fs::path& tree)
{
    // One hour in the past is far older than the cache the scanner writes next, so the sub-second
    // comparison cannot go the wrong way.
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours (1);
    // Failures to set a time are ignored, as is a failing directory walk.
    std::error_code ignored;
    fs::last_write_time (tree, past, ignored);
    for (const auto& entry : fs::recursive_directory_iterator (tree, ignored))
        fs::last_write_time (entry.path(), past, ignored);
}

} // namespace

// The copies are backdated before the scan runs at the end, so the cache it writes is newer than
// every module.
std::string ArdourEnvironment::prepare (const fs::path& vst3Bundle, const fs::path& lv2Bundle, const fs::path& exportPreset)
{
    const fs::path home = root / "home";
    vst3Folder = root / "VST3";
    lv2Folder = root / "LV2";
    std::error_code error;
    for (const auto& folder : { home / ".config" / "ardour7" / "export", home / ".cache", vst3Folder, lv2Folder })
        fs::create_directories (folder, error);
    // Copies, so a rebuild of the bundles while the test runs cannot tear them.
    fs::copy (vst3Bundle, vst3Folder / vst3Bundle.filename(), fs::copy_options::recursive, error);
    fs::copy (lv2Bundle, lv2Folder / lv2Bundle.filename(), fs::copy_options::recursive, error);
    fs::copy_file (exportPreset, home / ".config" / "ardour7" / "export" / exportPreset.filename(), error);
    if (error)
        return "cannot copy the bundles or the export preset: " + error.message();
    backdate (vst3Folder);
    backdate (lv2Folder);

    // setenv changes the whole test process, so every process started afterwards inherits these
    // folders.
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv ("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv ("VST3_PATH", vst3Folder.c_str(), 1);
    setenv ("LV2_PATH", lv2Folder.c_str(), 1);

    std::smatch m;
    const std::string preset = readText (exportPreset);
    // The first ExportPreset id attribute in the preset file is kept; the regex is static, so it
    // is compiled once.
    static const std::regex id ("<ExportPreset id=\"([^\"]+)\"");
    if (! std::regex_search (preset, m, id))
        return "no preset id in " + exportPreset.string();
    exportPresetId = m[1];
    // The scan log sits in root beside the folders, and the scan's error text becomes prepare's
    // result.
    return scanVst3 (vst3Folder / vst3Bundle.filename(), root / "vst3-scan.log");
}

// Works on the session XML as text. Example: source-0="123" on the region and <Source
// name="Audio-1.wav" ... id="123"> give interchange/<session stem>/audiofiles/Audio-1.wav.
RecordedSources findRecordedSources (const fs::path& sessionFile)
{
    RecordedSources result;
    const std::string session = readText (sessionFile);
    const size_t playlist = session.find ("<Playlist ");
    const size_t region = session.find ("<Region ", playlist);
    if (playlist == std::string::npos || region == std::string::npos)
    {
        result.error = "no recorded region in the session's playlist";
        return result;
    }
    // The region's start tag, up to its first '>', is the only place searched for source-N
    // attributes.
    const std::string regionTag = session.substr (region, session.find ('>', region) - region);
    const fs::path audio = sessionFile.parent_path() / "interchange" / sessionFile.stem() / "audiofiles";
    // Channels are counted up from source-0 until source-N is absent, so the files end up in
    // channel order, one per channel.
    for (int c = 0;; ++c)
    {
        std::smatch id, source;
        if (! std::regex_search (regionTag, id, std::regex (" source-" + std::to_string (c) + "=\"([0-9]+)\"")))
            break;
        // [^>]* keeps the match inside one Source tag, so the name and the id come from the same
        // source.
        const std::regex named ("<Source name=\"([^\"]+)\"[^>]* id=\"" + id[1].str() + "\"");
        if (! std::regex_search (session, source, named))
        {
            result.error = "no source " + id[1].str() + " in the session";
            return result;
        }
        result.files.push_back (audio / source[1].str());
    }
    // Each file must be mono and non-empty and have the first file's length; frames takes that
    // length.
    for (const auto& file : result.files)
    {
        const Signal recorded = readSoundFile (file);
        if (recorded.size() != 1 || recorded[0].empty() || (result.frames != 0 && result.frames != int (recorded[0].size())))
        {
            result.error = "recorded file " + file.string() + " is missing, not mono, or of another length";
            return result;
        }
        result.frames = int (recorded[0].size());
    }
    return result;
}

// Needs one file per input channel, in the same order; each file becomes a float WAV of its
// channel at sampleRate. It stops at the first failed write, and files written before it stay
// replaced.
std::string writeRecordedSources (const RecordedSources& sources, const Signal& input, int sampleRate)
{
    if (sources.files.size() != input.size())
        return "the track recorded " + std::to_string (sources.files.size()) + " channels, not " + std::to_string (input.size());
    for (size_t c = 0; c < input.size(); ++c)
        if (! test::writeFloatWav (sources.files[c], { input[c] }, sampleRate))
            return "cannot write " + sources.files[c].string();
    return {};
}

// rfind at position 0 is a prefix test, and the key is cut off the result: key "gain=" on the
// output "gain=3\nx" gives {"3"}.
std::vector<std::string> linesStartingWith (const std::string& output, const std::string& key)
{
    std::vector<std::string> lines;
    std::istringstream in (output);
    for (std::string line; std::getline (in, line);)
        if (line.rfind (key, 0) == 0)
            lines.push_back (line.substr (key.size()));
    return lines;
}

} // namespace MN::ardourtest
