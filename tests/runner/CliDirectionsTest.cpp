// vevidove sofa-info, and SOFA measurements chosen by direction (--directions,
// --layout) in render, pack and jack, run as a user runs them.

#include "engine/kit/SoundFile.h"
#include "tests/engine/TestSupport.h"
#include "tests/files/KemarSet.h"
#include "tests/files/SofaFixtures.h"
#include "tests/loading/SoundFileWriter.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace MN
{
namespace
{

namespace fs = std::filesystem;
using Channels = std::vector<std::vector<float>>;
using test::QuadSet;

// exitCode stays -1 when the program did not exit normally, for instance when a signal ended it.
struct Outcome
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

class CliDirectionsTest : public ::testing::Test
{
protected:
    // Runs the program from the test folder through the shell, with its stdout and stderr sent to
    // files that are read back and then removed. Removing them keeps them out of later checks on
    // the folder. Standard input is /dev/null, so the program can never wait for typed input.
    Outcome runCli (const std::string& arguments) const
    {
        const fs::path out = folder / "stdout.txt";
        const fs::path err = folder / "stderr.txt";
        // VEVIDOVE_CLI is a string literal joined to its neighbours at compile time. The arguments
        // are pasted unquoted, so the shell splits them and honours any quoting written inside
        // them.
        const std::string command = "cd '" + folder.string() + "' && '" VEVIDOVE_CLI "' " + arguments + " >'" + out.string() + "' 2>'"
                                  + err.string() + "' </dev/null";
        const int status = std::system (command.c_str());
        Outcome outcome;
        // WEXITSTATUS is only meaningful after WIFEXITED, so a run ended by a signal reports -1.
        outcome.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        outcome.out = readText (out);
        outcome.err = readText (err);
        fs::remove (out);
        fs::remove (err);
        return outcome;
    }

    static std::string readText (const fs::path& path)
    {
        std::ifstream file (path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Returns no channels, and leaves info untouched, when the file cannot be opened. Otherwise
    // info describes the file and each channel gets its own vector of info.frames samples.
    static Channels readSound (const fs::path& path, SF_INFO& info)
    {
        SoundFile file;
        if (file.open (path.string(), SFM_READ) == nullptr)
            return {};
        info = file.info;
        file.readAll();
        Channels channels ((size_t) info.channels, std::vector<float> ((size_t) info.frames));
        std::vector<float*> rows;
        for (auto& c : channels)
            rows.push_back (c.data());
        // toRows fills one row per channel through the pointers gathered above, which point into
        // the vectors that are returned.
        file.toRows (rows.data(), (int) info.frames);
        return channels;
    }

    /** The rendered file against a double-precision direct convolution with irs ([output][input]); returns the error in dB of the peak. */
    static double renderError (const fs::path& output, const Channels& input, const MN::Test::IrSet& irs, int rate)
    {
        // The rendered file must hold the leading delay plus the full linear convolution of input
        // and IR, that is input length + IR length - 1 frames after the lead.
        SF_INFO info {};
        const Channels rendered = readSound (output, info);
        const int lead = 512; // N/2 with the default FFT size
        EXPECT_EQ (info.channels, (int) irs.size());
        EXPECT_EQ (info.samplerate, rate);
        EXPECT_EQ (info.frames, lead + (int) input[0].size() + (int) irs[0][0].size() - 1);
        // The input is zero-padded to the rendered length so that the reference also covers the
        // lead and the convolution tail.
        Channels padded = input;
        for (auto& channel : padded)
            channel.resize ((size_t) info.frames, 0.0f);
        const Channels expected = MN::Test::referenceConvolution (padded, irs, (int) irs.size(), lead, false);
        // A relative error of 1e-6 gives -120 dB, the bound the tests below hold the renders to.
        return 20.0 * std::log10 (MN::Test::relativeError (rendered, expected));
    }

    // folder is declared after temporary and so is initialised after it, since members are built
    // in declaration order.
    MN::test::TemporaryFolder temporary { "vevidove-cli-directions" };
    fs::path folder = temporary.getPath();
};

TEST_F (CliDirectionsTest, SofaInfoPrintsTheShapeRateAndWhereEverythingIs)
{
    // The report below reads this set as 3 measurements x 2 receivers x 8 samples.
    test::SofaContent content = test::measurementsFile ("GeneralFIR", MN::Test::makeIrSet (2, 3, 8, 52));
    content.sampleRate = { 44100.0 };
    content.sourceType = "cartesian";
    // The three sources sit at (1, 0, 0), (0, 2, 0) and the origin. With the listener facing +y,
    // +x lies to its right (azimuth -90, distance 1) and +y straight ahead (azimuth 0, distance
    // 2). The third source is where the listener is, so it has no direction.
    content.sourcePositions = { 1, 0, 0, /**/ 0, 2, 0, /**/ 0, 0, 0 };
    content.listenerView = { 0, 1, 0 };
    ASSERT_TRUE (test::writeSofaFile (folder / "three.sofa", content));

    const Outcome outcome = runCli ("sofa-info three.sofa");
    ASSERT_EQ (outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ (outcome.err, "");
    EXPECT_EQ (outcome.out, "three.sofa: SOFA GeneralFIR, 3 measurements x 2 receivers x 8 samples at 44100 Hz\n"
                            "Axes: x ahead, y to the left, z up; azimuth counter-clockwise from ahead, elevation up from the horizontal plane\n"
                            "Listener view 0, 1, 0, up 0, 0, 1\n"
                            "Receivers (x, y, z in metres): 1: 0, 0.09, 0; 2: 0, -0.09, 0\n"
                            "Emitters (x, y, z in metres): 1: 0, 0, 0\n"
                            "Measurements (source cartesian, seen from the listener):\n"
                            "measurement  azimuth  elevation  distance\n"
                            "          1      -90          0         1\n"
                            "          2        0          0         2\n"
                            "          3  none: the source is where the listener is\n");

    // An unreadable file is a refusal with exit code 2. rfind at position 0 checks that stderr
    // starts with the given message.
    const Outcome missing = runCli ("sofa-info missing.sofa");
    EXPECT_EQ (missing.exitCode, 2);
    EXPECT_EQ (missing.err.rfind ("vevidove sofa-info: cannot read missing.sofa: it cannot be read as a SOFA (netCDF-4) file", 0), 0u) << missing.err;
}

TEST_F (CliDirectionsTest, RenderThroughALayoutOrADirectionListEqualsConvolvingWithTheNearestMeasurements)
{
    // Both coordinate forms of the quad set must lead to the same measurements and the same
    // render.
    for (const bool sphericalView : { false, true })
    {
        SCOPED_TRACE (sphericalView ? "spherical view" : "cartesian view");
        const QuadSet file (sphericalView);
        ASSERT_TRUE (test::writeSofaFile (folder / "quad.sofa", file.content));
        const Channels input = MN::Test::makeNoise (4, 1500, 53);
        ASSERT_TRUE (test::writeSoundFile (folder / "in.wav", input, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

        // Each literal becomes a std::string, so the == below compares text rather than pointers.
        for (const std::string options : { "--layout quad", "--directions 44/1,-46/0,135/-1,-136/1" })
        {
            SCOPED_TRACE (options);
            const Outcome outcome = runCli ("render --ir quad.sofa " + options + " in.wav out.wav");
            ASSERT_EQ (outcome.exitCode, 0) << outcome.err;
            // The render must match a direct convolution with the quad set's four IR pairs to
            // within -120 dB of its peak.
            EXPECT_LT (renderError (folder / "out.wav", input, file.quadIrs(), 48000), -120.0);
            EXPECT_NE (outcome.out.find ("IR matrix: SOFA SimpleFreeFieldHRIR, 13 measurements x 2 receivers x 64 samples, "
                                         + std::string (options == "--layout quad" ? "layout quad" : "4 directions") + ": measurements 3,6,9,12\n"),
                       std::string::npos)
                << outcome.out;
        }
        // A second layout render, to check the table of chosen measurements that the summary opens
        // with.
        const Outcome layout = runCli ("render --ir quad.sofa --layout quad in.wav out.wav");
        EXPECT_EQ (layout.out.rfind ("Measurements of quad.sofa nearest to layout quad (azimuth/elevation in degrees, azimuth counter-clockwise from ahead):\n"
                                     "  input  1 L    asked 45/0        measurement     3 at 45/0        0 degrees off\n"
                                     "  input  2 R    asked -45/0       measurement     6 at -45/0       0 degrees off\n"
                                     "  input  3 Ls   asked 135/0       measurement     9 at 135/0       0 degrees off\n"
                                     "  input  4 Rs   asked -135/0      measurement    12 at -135/0      0 degrees off\n",
                                     0),
                   0u)
            << layout.out;
        // Every listed direction is up to a degree off its measurement. -136/1 against -135/0 is
        // about the square root of 1 + 1, which the report rounds to 1.4 degrees.
        const Outcome list = runCli ("render --ir quad.sofa --directions 44/1,-46/0,135/-1,-136/1 in.wav out.wav");
        EXPECT_NE (list.out.find ("  input  4      asked -136/1      measurement    12 at -135/0      1.4 degrees off\n"), std::string::npos) << list.out;
    }
}

TEST_F (CliDirectionsTest, TheChoiceStaysOffStandardOutputWhenItCarriesSamplesOrJson)
{
    // When stdout carries samples or JSON, the table of chosen measurements must go to stderr or
    // nowhere.
    const QuadSet file (false);
    ASSERT_TRUE (test::writeSofaFile (folder / "quad.sofa", file.content));
    ASSERT_TRUE (test::writeSoundFile (folder / "in.wav", MN::Test::makeNoise (4, 1500, 58), 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    const Outcome raw = runCli ("render --ir quad.sofa --layout quad --format raw in.wav -");
    ASSERT_EQ (raw.exitCode, 0) << raw.err;
    // The raw stream has no header, only (512 lead + 1500 input + 66 IR - 1) frames x 2 channels x
    // 4-byte floats. 66 is the IR length that pack reports for this set.
    EXPECT_EQ (raw.out.size(), (512 + 1500 + 66 - 1) * 2 * sizeof (float));
    EXPECT_NE (raw.err.find ("Measurements of quad.sofa nearest to layout quad"), std::string::npos) << raw.err;

    const Outcome json = runCli ("render --ir quad.sofa --layout quad --json in.wav out.wav");
    ASSERT_EQ (json.exitCode, 0) << json.err;
    // JSON mode writes a single line that opens with "{" and whose only newline is its last
    // character.
    EXPECT_EQ (json.out.rfind ("{", 0), 0u) << json.out;
    EXPECT_EQ (json.out.find ('\n'), json.out.size() - 1) << json.out;
    // With --quiet, stdout stays empty even though the measurements are chosen by layout.
    EXPECT_EQ (runCli ("render --ir quad.sofa --layout quad --quiet in.wav out.wav").out, "");
}

TEST_F (CliDirectionsTest, PackWritesTheMeasurementsOfALayout)
{
    // Pack must write the four chosen measurements as a Multi file. Each output channel holds that
    // ear's IRs for inputs 1 to 4, one after another.
    const QuadSet file (false);
    ASSERT_TRUE (test::writeSofaFile (folder / "quad.sofa", file.content));
    const Outcome outcome = runCli ("pack --sofa quad.sofa --layout quad binaural.wav");
    ASSERT_EQ (outcome.exitCode, 0) << outcome.err;
    EXPECT_NE (outcome.out.find ("Packed SOFA SimpleFreeFieldHRIR, 13 measurements x 2 receivers x 64 samples, layout quad: measurements 3,6,9,12 "
                                 "into a Multi matrix of 4 inputs x 2 outputs with 66-sample IRs at 48000 Hz: binaural.wav"),
               std::string::npos)
        << outcome.out;
    SF_INFO info {};
    const Channels packed = readSound (folder / "binaural.wav", info);
    const MN::Test::IrSet irs = file.quadIrs();
    ASSERT_EQ (info.channels, 2);
    for (size_t o = 0; o < 2; ++o)
    {
        std::vector<float> channel;
        for (const auto& ir : irs[o])
            channel.insert (channel.end(), ir.begin(), ir.end());
        // The samples are copied, not processed, so they must match exactly.
        EXPECT_EQ (packed[o], channel) << "output " << o + 1;
    }
}

struct DirectionRefusal
{
    const char* name;
    const char* arguments;
    const char* message;
};

// Every case starts from the same four files, written by the test body below.
class CliDirectionRefusalTest : public CliDirectionsTest, public ::testing::WithParamInterface<DirectionRefusal>
{
};

TEST_P (CliDirectionRefusalTest, OneLineAndNothingWritten)
{
    // The quad set is used by most cases. mimo.sofa is a file of the kind the direction options
    // turn down.
    ASSERT_TRUE (test::writeSofaFile (folder / "quad.sofa", QuadSet (false).content));
    ASSERT_TRUE (test::writeSofaFile (folder / "mimo.sofa", test::emittersFile (std::vector<MN::Test::IrSet> { MN::Test::makeIrSet (2, 2, 16, 54) }, false)));
    ASSERT_TRUE (test::writeSoundFile (folder / "in4.wav", MN::Test::makeNoise (4, 300, 55), 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    ASSERT_TRUE (test::writeSoundFile (folder / "in2.wav", MN::Test::makeNoise (2, 300, 56), 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    const Outcome outcome = runCli (GetParam().arguments);
    EXPECT_EQ (outcome.exitCode, 2);
    EXPECT_EQ (outcome.out, "");
    // Exactly one line on stderr: its only newline is the last character.
    EXPECT_EQ (outcome.err.find ('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_NE (outcome.err.find (GetParam().message), std::string::npos) << outcome.err;
    // No output file may be created, not even a partial one.
    EXPECT_FALSE (fs::exists (folder / "out.wav"));
}

// Each case's name becomes the test name. In the first case 0/60 lies 20 degrees from its nearest
// measurement at 0/80, twice the 10 degrees allowed.
INSTANTIATE_TEST_SUITE_P (
    Cases, CliDirectionRefusalTest,
    ::testing::Values (
        DirectionRefusal { "FarFromEveryMeasurement", "render --ir quad.sofa --directions 45/0,-45/0,135/0,0/60 in4.wav out.wav",
                           "vevidove render: quad.sofa: direction 0/60 (input 4) is 20 degrees from the nearest measurement, 0/80 (measurement 13); "
                           "at most 10 degrees are taken" },
        DirectionRefusal { "LayoutOfAnotherSize", "render --ir quad.sofa --layout stereo in4.wav out.wav",
                           "vevidove render: --layout stereo names 2 directions, one per input, not 4" },
        DirectionRefusal { "ListOfAnotherSize", "render --ir quad.sofa --directions 0/0,10/0,20/0 --ins 4 in4.wav out.wav",
                           "--directions names 3 directions, one per input, not 4" },
        DirectionRefusal { "LayoutWithAnLfe", "render --ir quad.sofa --layout 7.1.4 in4.wav out.wav",
                           "vevidove render: --layout: layout 7.1.4 has an LFE channel, which has no direction: take 7.0.4" },
        DirectionRefusal { "NotADirection", "pack --sofa quad.sofa --directions 30/x out.wav", "vevidove pack: --directions: '30/x' is not a direction" },
        DirectionRefusal { "BothListAndLayout", "render --ir quad.sofa --layout quad --directions 0/0 in4.wav out.wav",
                           "--directions and --layout exclude each other" },
        DirectionRefusal { "LayoutAndMeasurements", "render --ir quad.sofa --layout quad --measurements 1-4 in4.wav out.wav",
                           "--layout chooses the measurements by direction; it excludes --measurements" },
        DirectionRefusal { "SingleRoomFile", "render --ir mimo.sofa --layout stereo in2.wav out.wav",
                           "--directions and --layout choose among the measurements of GeneralFIR and SimpleFreeFieldHRIR files; mimo.sofa is SingleRoomMIMOSRIR" },
        DirectionRefusal { "SoundFile", "render --ir in2.wav --layout stereo in2.wav out.wav", "--layout is for SOFA files; in2.wav is a sound file" },
        DirectionRefusal { "PackWithoutSofa", "pack --cell 1,1=in2.wav --layout stereo out.wav", "--directions and --layout choose from a --sofa file" },
        DirectionRefusal { "JackBeforeAnyServer", "jack --ir quad.sofa --layout 9.1", "vevidove jack: --layout: there is no layout called '9.1'" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (CliDirectionsTest, ASevenZeroFourMixRendersThroughDebiansKemarSet)
{
    // The test is skipped, with the stated reason, whenever KemarSet cannot provide its file.
    if (const std::string reason = test::KemarSet::skipReason(); ! reason.empty())
        GTEST_SKIP() << reason;
    test::KemarSet kemar;
    ASSERT_TRUE (kemar.read());
    // 7.0.4 has 7 + 4 = 11 channels, one per direction in the table below.
    const Channels input = MN::Test::makeNoise (11, 4000, 57);
    ASSERT_TRUE (test::writeSoundFile (folder / "mix-7.0.4.wav", input, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    const Outcome outcome = runCli (std::string ("render --ir ") + test::KemarSet::path + " --layout 7.0.4 mix-7.0.4.wav binaural.wav");
    ASSERT_EQ (outcome.exitCode, 0) << outcome.err;
    // The summary is printed into the test log so the chosen measurements can be read there.
    std::printf ("%s", outcome.out.c_str());

    // The directions of BS.2051's 7.0.4, and the measurements nearest to them.
    const double layout[11][2] { { 30, 0 }, { -30, 0 }, { 0, 0 }, { 90, 0 }, { -90, 0 }, { 135, 0 }, { -135, 0 },
                                 { 45, 45 }, { -45, 45 }, { 135, 45 }, { -135, 45 } };
    // irs[ear] collects the nearest measurement's response for each of the 11 directions, in input
    // order, so the reference pairs input k with direction k.
    MN::Test::IrSet irs (2);
    for (const auto& direction : layout)
    {
        double degrees = 0.0;
        const size_t m = kemar.nearest (direction[0], direction[1], degrees);
        // The nearest measurement must be within 5 degrees. The 1e-9 allows for rounding in the
        // angle.
        EXPECT_LE (degrees, 5.0 + 1e-9);
        char chosen[64];
        // The report counts measurements from 1 and prints the number in a field 5 wide, so m + 1
        // is formatted the same way.
        std::snprintf (chosen, sizeof (chosen), "measurement %5zu at ", m + 1);
        EXPECT_NE (outcome.out.find (chosen), std::string::npos) << chosen << "\n" << outcome.out;
        for (size_t o = 0; o < 2; ++o)
            irs[o].push_back (kemar.response (m, o));
    }
    const double errorDb = renderError (folder / "binaural.wav", input, irs, 44100);
    std::printf ("KEMAR 7.0.4 render against a double-precision direct convolution: %.1f dB of its peak\n", errorDb);
    // Even with the larger real IRs, the render must stay within -120 dB of the double-precision
    // reference.
    EXPECT_LT (errorDb, -120.0);
}

} // namespace
} // namespace MN
