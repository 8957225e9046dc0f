// The plug-in as a user meets it in Ardour 7.3, headless: a new 48 kHz
// session, a 4-channel track with the plug-in inserted the default way
// (strict I/O, Ardour's pin wiring), its state naming a 4x4 Multi matrix,
// and the exported track compared with a double-precision direct convolution.

#include "ArdourProcess.h"
#include "ArdourSession.h"
#include "PluginState.h"
#include "Signals.h"

#include "tests/loading/SoundFileWriter.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace
{

using namespace MN::ardourtest;
namespace fs = std::filesystem;
using std::chrono::seconds;

// Four channels both ways with a 2048-sample IR at 48 kHz. period is the cycle size given to the
// scripts, and fftLatency is the latency the plug-in must report in the default test, where the
// FFT size is 1024.
constexpr int rate = 48000, channels = 4, irLength = 2048, period = 512, fftLatency = 512;
constexpr double tolerance = 1e-5; // relative to the peak; float rounding is near 1e-6
// A normal run takes seconds; Ardour's occasional hang is cut short and retried.
constexpr seconds stepLimit { 45 };
// Folder holding the Lua scripts and the export preset that the test passes to Ardour.
const fs::path here = VEVIDOVE_ARDOUR_TEST_DIR;
const std::string newSessionTool = "/usr/bin/ardour7-new_session", luaTool = "/usr/bin/ardour7-lua",
                  exportTool = "/usr/bin/ardour7-export";

// A non-empty environment variable overrides the bundle path set at build time; an unset or empty
// one keeps the built path.
fs::path bundle (const char* variable, const char* built)
{
    const char* chosen = std::getenv (variable);
    return chosen != nullptr && *chosen != 0 ? fs::path (chosen) : fs::path (built);
}

// What differs between the two plug-in formats Ardour loads.
struct Format
{
    const char* name;
    std::string pluginId;     // what Ardour's Lua finds the plug-in by
    bool normalisedParameters; // Ardour shows a VST3's parameters by label, 0..1; an LV2's as properties by ID, plain
};

// Lets Google Test print a parameter by its format name in test names and failure messages.
void PrintTo (const Format& format, std::ostream* out) { *out << format.name; }

const Format formats[] = { { "VST3", "vevidove", true }, { "LV2", VEVIDOVE_LV2_URI, false } };

/** The plug-in's latency from the export script's "LATENCY plug-in track" line. */
int reportedLatency (const std::string& figures)
{
    // Takes the first integer of the figures, which is the plug-in's latency; an empty text leaves
    // -1, which matches no expected latency.
    std::istringstream in (figures);
    int latency = -1;
    in >> latency;
    return latency;
}

// How the last run ended, followed by its whole output, for failure messages.
std::string describe (const StepResult& step)
{
    return step.last.describe() + "; output:\n" + step.last.output;
}

/** One session in the test's folder, from creation to exports. */
class ArdourExportTest : public ::testing::TestWithParam<Format>
{
protected:
    // Skips rather than fails where Ardour's tools cannot run; a fatal assertion here keeps the
    // test body from running.
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "Ardour cannot load a plug-in built with a sanitizer";
#endif
        if (! fs::exists (luaTool) || ! fs::exists (exportTool) || ! fs::exists (newSessionTool))
            GTEST_SKIP() << "Ardour 7's headless tools (ardour7-lua, ardour7-export, ardour7-new_session) are not installed";
        const fs::path vst3 = bundle ("VEVIDOVE_ARDOUR_VST3_BUNDLE", VEVIDOVE_VST3_BUNDLE);
        const fs::path lv2 = bundle ("VEVIDOVE_ARDOUR_LV2_BUNDLE", VEVIDOVE_LV2_BUNDLE);
        ASSERT_TRUE (fs::exists (vst3) && fs::exists (lv2)) << "no plug-in bundles at " << vst3 << " and " << lv2;
        // The environment is prepared inside the temporary folder, next to the sessions, logs and
        // exports.
        environment.root = folder.getPath();
        const std::string problem = environment.prepare (vst3, lv2, here / "float-wav.preset");
        ASSERT_TRUE (problem.empty()) << problem;
        // Builds the 4x4 IR set and writes it as the matrix file that createSession later names in
        // the plug-in's state.
        irs = MN::Test::makeIrSet (channels, channels, irLength, 23);
        ASSERT_TRUE (MN::test::writeMultiMatrixFile (matrix(), irs));
    }

    void TearDown() override
    {
        // VEVIDOVE_ARDOUR_KEEP=folder keeps the sessions, logs and exports for a look.
        const char* keep = std::getenv ("VEVIDOVE_ARDOUR_KEEP");
        std::error_code ignored;
        // Copy errors go into ignored, so keeping the files never fails a test.
        if (keep != nullptr && *keep != 0)
            fs::copy (folder.getPath(), fs::path (keep) / folder.getPath().filename(), fs::copy_options::recursive, ignored);
    }

    fs::path matrix() const { return folder / "matrix.wav"; }
    // Ardour's session file sits in the session folder under the folder's own name, e.g.
    // default/default.ardour.
    fs::path sessionFile() const { return session / (session.filename().string() + ".ardour"); }

    /** New session, track, plug-in, parameters set through Ardour and a
        recording; then the test's input in the recorded files and the matrix
        file named in the plug-in's saved state. */
    void createSession (const std::string& name, bool zeroLatency)
    {
        const Format& format = GetParam();
        session = folder / name;
        std::vector<std::string> setUp { luaTool, (here / "SetUpSession.lua").string(), session.string(), name, format.name,
                                         format.pluginId, std::to_string (period), "2" };
        if (format.normalisedParameters)
        {
            // A VST3 takes normalised values: 4 on a 1..64 scale maps to (4 - 1) / 63, which
            // std::to_string writes as "0.047619".
            const std::string fourOf64 = std::to_string ((4.0 - 1.0) / 63.0);
            setUp.insert (setUp.end(), { "Inputs=" + fourOf64, "Outputs=" + fourOf64 });
            if (zeroLatency)
                setUp.push_back ("Enables zero-latency=1");
        }
        else
        {
            // An LV2 takes plain values, set by property ID.
            setUp.insert (setUp.end(), { "INS=4", "OUTS=4" });
            if (zeroLatency)
                setUp.push_back ("ZeroLatency=1");
        }
        // The set-up step's prepare: each attempt removes whatever a crashed attempt left and
        // creates the session again. Returning false stops the set-up step without running it.
        const auto freshSession = [&] {
            fs::remove_all (session);
            const StepResult created = runStep ("ardour7-new_session", { newSessionTool, "-m", "4", "-s", std::to_string (rate),
                                                                         session.string(), name },
                                                folder / "new_session.log", "Created session", [] { return true; }, stepLimit);
            report (created);
            if (! created.done)
                ADD_FAILURE() << "ardour7-new_session failed: " << describe (created);
            return created.done;
        };
        // A run counts as done only when it neither crashed nor hung and its output contains
        // SETUP-DONE.
        const StepResult step = runStep ("set-up script", setUp, folder / (name + "-setup.log"), "SETUP-DONE", freshSession, stepLimit);
        report (step);
        ASSERT_TRUE (step.done) << "setting the session up failed: " << describe (step);
        const std::string pins = joined (step.last.output, "PINS ");
        std::printf ("[ardour %s] %s set up: %s\n", format.name, name.c_str(), pins.c_str());
        // The set-up script prints how Ardour wired the plug-in; strict I/O must give one instance
        // with 4 inputs and 4 outputs.
        EXPECT_NE (pins.find ("wired 4 in 4 out, 1 instance"), std::string::npos) << "not Ardour's strict-I/O wiring: " << pins;

        const RecordedSources sources = findRecordedSources (sessionFile());
        ASSERT_TRUE (sources.error.empty()) << sources.error;
        // Noise sized to the recorded files replaces their contents, so the track plays a known
        // input, and the reference is computed from that same input.
        input = makeNoise (channels, sources.frames, 0.25f, 5);
        ASSERT_EQ (writeRecordedSources (sources, input, rate), "");
        reference = MN::Test::referenceConvolution (input, irs, (int) irs.size(), 0, false);

        // The parameters came through Ardour; the state only gains the matrix file.
        const StateEdit edit { matrix().string() };
        const std::string problem = editSessionPluginState (sessionFile(), edit);
        ASSERT_TRUE (problem.empty()) << problem;
    }

    /** ardour7-lua loads the session, runs PERIOD-sample cycles for a while, exports. */
    Signal exportWithLua (const std::string& name, bool save, std::string& latencyLine)
    {
        const std::vector<std::string> arguments { luaTool, (here / "ExportSession.lua").string(), session.string(),
                                                   session.filename().string(), std::to_string (period), "2",
                                                   environment.exportPresetId, (folder / "exports").string(), name,
                                                   save ? "save" : "" };
        const fs::path out = folder / "exports" / (name + ".wav");
        const StepResult step = runStep ("export script (" + name + ")", arguments, folder / (name + "-export.log"), "EXPORT-DONE",
                                         [&] { return ! fs::exists (out) || fs::remove (out); }, stepLimit);
        report (step);
        // Kept even when the run failed, so the printed figures still show the latency it
        // reported.
        latencyLine = joined (step.last.output, "LATENCY ");
        EXPECT_TRUE (step.done) << "the Lua export failed: " << describe (step);
        return readSoundFile (out);
    }

    /** ardour7-export straight after loading the session. */
    Signal exportWithTool (const std::string& name)
    {
        const fs::path out = folder / "exports" / (name + ".wav");
        const StepResult step = runStep ("ardour7-export (" + name + ")",
                                         { exportTool, "-b", "float", "-o", out.string(), session.string(), session.filename().string() },
                                         folder / (name + "-export.log"), "* Done.", [&] { return ! fs::exists (out) || fs::remove (out); }, stepLimit);
        report (step);
        EXPECT_TRUE (step.done) << "ardour7-export failed: " << describe (step);
        return readSoundFile (out);
    }

    /** Prints the figures, then checks the export is exact and aligned. */
    void expectExactAndAligned (const std::string& what, const Signal& exported, const std::string& latencyLine)
    {
        // The comparison also searches other delays, so a shifted export shows its offset in
        // bestDelay instead of only a large error.
        const Comparison c = compare (exported, reference, -2048, 10000, tolerance);
        const std::string firstWrong = c.firstWrongSample < 0 ? "none" : std::to_string (c.firstWrongSample);
        std::printf ("[ardour %s] %s: peak %.3g, error %.3g of peak at delay 0, best delay %d (error %.3g there), "
                     "first wrong sample %s, reported latency (plug-in, track) %s, Ardour retries so far %d\n",
                     GetParam().name, what.c_str(), c.peak, c.errorAtZero, c.bestDelay, c.errorAtBest, firstWrong.c_str(),
                     latencyLine.empty() ? "-" : latencyLine.c_str(), retries);
        // Stops before the delay and error checks, which mean nothing for a missing or silent
        // export.
        ASSERT_EQ (exported.size(), size_t (channels)) << what << ": the export is missing or not 4 channels";
        ASSERT_GT (c.peak, 0.0) << what << ": the export is silent";
        // A positive bestDelay means the export lags the reference; a negative one means it leads.
        EXPECT_EQ (c.bestDelay, 0) << what << ": the export is " << std::abs (c.bestDelay) << " samples " << (c.bestDelay > 0 ? "late" : "early")
                                    << " (error there " << c.errorAtBest << ")";
        EXPECT_LT (c.errorAtZero, tolerance) << what << ": not the direct convolution (first wrong sample " << c.firstWrongSample
                                             << "); the plug-in's state in the session: " << sessionPluginXml (sessionFile());
    }

    void report (const StepResult& step)
    {
        // Retries add up over every step of the test and appear in each printed line.
        retries += step.retries;
        std::istringstream notes (step.notes);
        for (std::string line; std::getline (notes, line);)
            std::printf ("[ardour %s] %s\n", GetParam().name, line.c_str());
    }

    static std::string joined (const std::string& output, const std::string& key)
    {
        std::string text;
        // All matching lines in order, separated by "; "; empty when none matches.
        for (const auto& line : linesStartingWith (output, key))
            text += (text.empty() ? "" : "; ") + line;
        return text;
    }

    MN::test::TemporaryFolder folder { "vevidove-ardour" };
    ArdourEnvironment environment;
    IrSet irs;
    Signal input, reference;
    fs::path session;
    // Total retried runs of all steps so far.
    int retries = 0;
};

TEST_P (ArdourExportTest, DefaultInsertExportsExactAlignedAndAfterReopening)
{
    ASSERT_NO_FATAL_FAILURE (createSession ("default", false));
    std::string latency;
    {
        SCOPED_TRACE ("first export, the session saved again after it");
        // Saves the session after exporting, so the next export loads the state that Ardour itself
        // wrote.
        const Signal exported = exportWithLua ("a-first", true, latency);
        expectExactAndAligned ("a) strict I/O, FFT 1024, period 512", exported, latency);
        EXPECT_EQ (reportedLatency (latency), fftLatency) << "the plug-in's reported latency at FFT size 1024";
    }
    {
        SCOPED_TRACE ("the session Ardour saved, reopened");
        const Signal exported = exportWithLua ("c-reopened", false, latency);
        expectExactAndAligned ("c) reopened session", exported, latency);
    }
    for (int run = 1; run <= 3; ++run)
    {
        SCOPED_TRACE ("ardour7-export run " + std::to_string (run));
        // The export tool prints no latency line, so only the output is checked.
        const Signal exported = exportWithTool ("d-export-" + std::to_string (run));
        // The tool runs the dummy backend at its default period, 1024.
        expectExactAndAligned ("d) ardour7-export right after loading (period 1024), run " + std::to_string (run), exported, "");
    }
}

// With zero latency on, the plug-in must report one period, 512 samples, and still export aligned.
TEST_P (ArdourExportTest, ZeroLatencyReportsOneBlockAndExportsAligned)
{
    ASSERT_NO_FATAL_FAILURE (createSession ("zerolatency", true));
    std::string latency;
    const Signal exported = exportWithLua ("b-zero-latency", false, latency);
    expectExactAndAligned ("b) zero latency, period 512", exported, latency);
    EXPECT_EQ (reportedLatency (latency), period) << "the plug-in's reported latency with zero latency on (expected one block)";
}

// Names each instance after its format, so the runs appear as .../VST3 and .../LV2.
INSTANTIATE_TEST_SUITE_P (Formats, ArdourExportTest, ::testing::ValuesIn (formats),
                          [] (const ::testing::TestParamInfo<Format>& info) { return std::string (info.param.name); });

} // namespace
