// Runs the vevidove program as a user does and checks its files, output and exit codes.

#include "engine/files/IrPackFile.h"
#include "engine/kit/SoundFile.h"
#include "tests/engine/TestSupport.h"
#include "tests/files/ReferenceResampler.h"
#include "tests/files/SofaFixtures.h"
#include "tests/loading/SoundFileWriter.h"
#include "tests/support/TemporaryFolder.h"
#include "LoadTicker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace MN
{
namespace
{

namespace fs = std::filesystem;
using Channels = std::vector<std::vector<float>>; // [channel][frame]

struct Outcome
{
    // exitCode stays -1 when the program did not exit normally.
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string readText (const fs::path& path)
{
    // A file that is missing or empty reads as an empty string, so checks on it fail instead of
    // throwing.
    std::ifstream file (path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeSound (const fs::path& path, const Channels& channels, int rate, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
{
    // ASSERT inside a helper returns only from the helper, so the calling test goes on after a
    // failed write unless it checks for failures itself.
    ASSERT_TRUE (MN::test::writeSoundFile (path, channels, rate, format)) << path;
}

Channels readSound (const fs::path& path, SF_INFO& info)
{
    // Returns no channels, and leaves info unchanged, when the file cannot be opened.
    SoundFile file;
    if (file.open (path.string(), SFM_READ) == nullptr)
        return {};
    info = file.info;
    file.readAll();
    Channels channels (static_cast<size_t> (info.channels), std::vector<float> (static_cast<size_t> (info.frames)));
    std::vector<float*> rows;
    for (auto& c : channels)
        rows.push_back (c.data());
    // toRows fills one row per channel through the pointers gathered above, which point into the
    // returned vectors.
    file.toRows (rows.data(), static_cast<int> (info.frames));
    return channels;
}

std::vector<float> noise (int length, std::mt19937& random, float decay = 0.0f)
{
    // Samples are uniform in [-0.5, 0.5) and shaped by exp(-decay * n / length). With decay 4 the
    // last sample is scaled by about e^-4, roughly 0.018, and decay 0 leaves flat noise. All calls
    // share one engine, so the order of calls fixes every value.
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> x (static_cast<size_t> (length));
    for (int n = 0; n < length; ++n)
        x[static_cast<size_t> (n)] = uniform (random) * std::exp (-decay * static_cast<float> (n) / static_cast<float> (length));
    return x;
}

class CliTest : public ::testing::Test
{
protected:
    /** Runs the program in the test folder; its stdout goes to stdoutPath (relative to the folder) when one is given. */
    Outcome runCli (const std::string& arguments, const std::string& stdoutPath = {}) const
    {
        // A relative stdoutPath is placed in the folder. An absolute one such as /dev/full
        // replaces the folder, because path / absolute path yields the absolute path. A given
        // stdout file is left for the caller, and outcome.out stays empty.
        const fs::path out = stdoutPath.empty() ? folder / "stdout.txt" : folder / stdoutPath;
        const fs::path err = folder / "stderr.txt";
        const std::string command = "cd '" + folder.string() + "' && '" VEVIDOVE_CLI "' " + arguments + " >'" + out.string()
                                  + "' 2>'" + err.string() + "' </dev/null";
        // The arguments are pasted into the shell command unquoted, so quoting written inside them
        // is honoured by the shell. Paths are single-quoted. stdin is /dev/null so the program
        // never waits for input.
        const int status = std::system (command.c_str());
        Outcome outcome;
        outcome.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        // Only the default stdout file is read and removed here, since it would otherwise show up
        // as a stray file.
        if (stdoutPath.empty())
        {
            outcome.out = readText (out);
            fs::remove (out);
        }
        outcome.err = readText (err);
        fs::remove (err);
        return outcome;
    }

    /** Files in the test folder other than the ones named. */
    std::vector<std::string> strayFiles (const std::vector<std::string>& known) const
    {
        // Lists only the top level of the folder and matches names exactly, so a leftover
        // temporary or partial file shows up here.
        std::vector<std::string> stray;
        for (const auto& entry : fs::directory_iterator (folder))
        {
            const std::string name = entry.path().filename().string();
            if (std::find (known.begin(), known.end(), name) == known.end())
                stray.push_back (name);
        }
        return stray;
    }

    MN::test::TemporaryFolder temporary { "vevidove-cli" };
    fs::path folder = temporary.getPath();
};

// ---- render against a direct convolution

struct RenderCase
{
    // One render case. The reference convolution is built from the expected IRs, not from how the
    // IR file is laid out.
    const char* name;
    bool oneToOne;
    // Only used with oneToOne. When set, the IR file is a single channel instead of one channel
    // per output.
    bool monoDiagonal; // a One-to-One file with the diagonal IRs one after another, or with --each its one IR for all
    int inputs;
    int outputs;
    int irLength;
    // The lead expected before the output when the delay is not trimmed. In the zero-latency case
    // it is the block length of 64.
    int delay; // N/2
    const char* options;
    bool trim;
    // The expected samples are scaled by this gain before they are compared.
    double gainDb;
};

class CliRenderTest : public CliTest, public ::testing::WithParamInterface<RenderCase>
{
};

TEST_P (CliRenderTest, EqualsADirectConvolution)
{
    const RenderCase c = GetParam();
    // --each is found by searching the option text, because it changes both the IR file that is
    // built and whether --mode is passed.
    const bool each = std::string (c.options).find ("--each") != std::string::npos;
    // A fixed seed makes the input and the IRs the same on every run.
    std::mt19937 random (7);
    const int frames = 3000;
    Channels input;
    for (int i = 0; i < c.inputs; ++i)
        input.push_back (noise (frames, random));

    // ir[o][i] empty: silent cell.
    std::vector<std::vector<std::vector<float>>> ir (static_cast<size_t> (c.outputs), std::vector<std::vector<float>> (static_cast<size_t> (c.inputs)));
    // irFile is what goes into ir.wav, and ir is the cell-by-cell reference. The two are built
    // side by side in each layout below.
    Channels irFile;
    if (! c.oneToOne)
    {
        // In a Multi file each output's channel holds one IR per input, one after another, so each
        // channel is inputs x irLength samples long.
        for (int o = 0; o < c.outputs; ++o)
        {
            std::vector<float> channel;
            for (int i = 0; i < c.inputs; ++i)
            {
                ir[o][i] = noise (c.irLength, random, 4.0f);
                channel.insert (channel.end(), ir[o][i].begin(), ir[o][i].end());
            }
            irFile.push_back (channel);
        }
    }
    else if (c.monoDiagonal && each)
    {
        // --each with a mono file: its one IR goes on every diagonal cell, so each input feeds
        // only the output of the same number.
        irFile.push_back (noise (c.irLength, random, 4.0f));
        for (int k = 0; k < c.outputs; ++k)
            ir[k][k] = irFile[0];
    }
    else if (c.monoDiagonal)
    {
        // A mono One-to-One file holds the diagonal IRs one after another. A cell past the outputs
        // would be written into the file but expected on no output.
        irFile.emplace_back();
        for (int k = 0; k < c.inputs; ++k)
        {
            const auto cell = noise (c.irLength, random, 4.0f);
            if (k < c.outputs)
                ir[k][k] = cell;
            irFile[0].insert (irFile[0].end(), cell.begin(), cell.end());
        }
    }
    else
    {
        // One channel per output, channel k being cell k,k. When outputs exceed inputs, the extra
        // outputs get an IR in the file but stay silent in the reference. This is because ir[k]
        // has only c.inputs cells and the guard keeps k within them.
        for (int k = 0; k < c.outputs; ++k)
        {
            irFile.push_back (noise (c.irLength, random, 4.0f));
            if (k < c.inputs)
                ir[k][k] = irFile.back();
        }
    }
    writeSound (folder / "in.wav", input, 48000);
    writeSound (folder / "ir.wav", irFile, 48000);

    // --mode one-to-one is passed for One-to-One cases except with --each, which refuses --mode.
    const Outcome outcome = runCli (std::string ("render --ir ir.wav ") + (c.oneToOne && ! each ? "--mode one-to-one " : "") + c.options
                                    + " in.wav out.wav");
    ASSERT_EQ (outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ (outcome.err, "");
    EXPECT_NE (outcome.out.find ("Output: out.wav\n"), std::string::npos) << outcome.out;

    SF_INFO info {};
    const Channels output = readSound (folder / "out.wav", info);
    ASSERT_EQ (info.channels, c.outputs);
    EXPECT_EQ (info.samplerate, 48000);
    EXPECT_EQ (info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // --trim-delay removes the lead, so the output starts at the first sample of the convolution.
    const int lead = c.trim ? 0 : c.delay;
    // The full linear convolution plus the lead. For Multi2x3 that is 512 + 3000 + 300 - 1 = 3811
    // frames.
    ASSERT_EQ (info.frames, lead + frames + c.irLength - 1);

    // For instance -6 dB gives a factor of 10^(-6/20), about 0.501.
    const double gain = std::pow (10.0, c.gainDb / 20.0);
    double worst = 0.0;
    double peak = 0.0;
    for (int o = 0; o < c.outputs; ++o)
        for (int n = 0; n < info.frames; ++n)
        {
            double expected = 0.0;
            // t is the time without the lead. Terms whose input index falls outside 0 to frames -
            // 1 are skipped, which treats the input as zero there, and an empty cell adds nothing.
            const int t = n - lead;
            for (int i = 0; i < c.inputs; ++i)
                for (size_t k = 0; k < ir[o][i].size(); ++k)
                    if (t - static_cast<int> (k) >= 0 && t - static_cast<int> (k) < frames)
                        expected += static_cast<double> (ir[o][i][k]) * input[static_cast<size_t> (i)][static_cast<size_t> (t) - k];
            expected *= gain;
            peak = std::max (peak, std::abs (expected));
            worst = std::max (worst, std::abs (expected - output[static_cast<size_t> (o)][static_cast<size_t> (n)]));
        }
    ASSERT_GT (peak, 0.0);
    // The error is judged relative to the peak, so the bound does not depend on the level of the
    // noise or on the gain.
    EXPECT_LT (worst / peak, 1e-5) << "worst " << worst << " of peak " << peak;
    // The render must leave no temporary or partial file behind.
    EXPECT_EQ (strayFiles ({ "in.wav", "ir.wav", "out.wav" }), std::vector<std::string> {});
}

INSTANTIATE_TEST_SUITE_P (
    Layouts, CliRenderTest,
    ::testing::Values (RenderCase { "Multi2x3", false, false, 2, 3, 300, 512, "--ins 2", false, 0.0 },
                       RenderCase { "Multi3x2TrimmedSmallBlocks", false, false, 3, 2, 1500, 1024, "--ins 3 --fft 2048 --block 100 --trim-delay", true, 0.0 },
                       RenderCase { "OneToOneByChannel", true, false, 3, 3, 700, 512, "--gain -6", false, -6.0 },
                       RenderCase { "OneToOneMonoZeroLatency", true, true, 2, 2, 400, 64, "--ins 2 --zero-latency --block 64", false, 0.0 },
                       RenderCase { "OneToOneMoreOutputs", true, false, 2, 3, 200, 512, "--trim-delay", true, 0.0 },
                       // One IR on every channel: a mono file on each input, or channel c on input c.
                       RenderCase { "EachWithAMonoIr", true, true, 3, 3, 500, 512, "--each", false, 0.0 },
                       RenderCase { "EachWithAChannelPerInput", true, false, 2, 2, 300, 1024, "--each --fft 2048", false, 0.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

// The container comes from OUTPUT's name (or --format), the samples from the input (or --float, or what FLAC holds).
TEST_F (CliTest, OutputIsTheContainerItsNameSaysUnlessAskedOtherwise)
{
    std::mt19937 random (3);
    // The 16-bit input checks that the output keeps the input's sample format. in.wav holds
    // floats.
    writeSound (folder / "in16.wav", { noise (500, random), noise (500, random) }, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeSound (folder / "in.wav", { noise (500, random), noise (500, random) }, 44100);
    writeSound (folder / "ir.wav", { noise (200, random, 4.0f), noise (200, random, 4.0f) }, 44100);

    // The extension picks the container, without regard to case (out.FLAC), and --format overrides
    // it (out.wav written as W64, out.snd as CAF).
    const struct
    {
        const char* options;
        const char* input;
        const char* output;
        int format;
    } cases[] = {
        { "", "in16.wav", "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
        { "--float", "in16.wav", "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT },
        { "", "in16.wav", "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        { "", "in.wav", "out.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24 }, // float samples: FLAC's 24 bits
        { "", "in16.wav", "out.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16 },
        { "--float", "in16.wav", "out.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT },
        { "", "in.wav", "out.aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT },
        { "", "in16.wav", "out.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16 },
        { "", "in.wav", "out.au", SF_FORMAT_AU | SF_FORMAT_FLOAT },
        { "--format w64", "in16.wav", "out.wav", SF_FORMAT_W64 | SF_FORMAT_PCM_16 },
        { "--format caf --float", "in16.wav", "out.snd", SF_FORMAT_CAF | SF_FORMAT_FLOAT },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.options) + " " + c.input + " " + c.output);
        const Outcome outcome = runCli (std::string ("render --ir ir.wav --ins 2 ") + c.options + " " + c.input + " " + c.output);
        ASSERT_EQ (outcome.exitCode, 0) << outcome.err;
        SF_INFO info {};
        readSound (folder / c.output, info);
        // Only the container and sample-format bits are compared, so the endianness bits do not
        // matter.
        EXPECT_EQ (info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.format);
        EXPECT_EQ (info.channels, 2);
        EXPECT_EQ (info.samplerate, 44100);
        EXPECT_EQ (info.frames, 512 + 500 + 100 - 1); // 2 x 2 Multi: IRs of 100
        // Each output is removed, so the next case starts from the same folder.
        fs::remove (folder / c.output);
    }
}

// "-" is standard output, in a format that streams; the summary then goes to stderr.
TEST_F (CliTest, StandardOutputCarriesTheSamplesAndTheWordsGoToStderr)
{
    std::mt19937 random (4);
    writeSound (folder / "in.wav", { noise (700, random), noise (700, random) }, 48000);
    writeSound (folder / "ir.wav", { noise (300, random, 4.0f) }, 48000);
    // A render to a file gives the samples that each streamed render must match.
    ASSERT_EQ (runCli ("render --ir ir.wav --each in.wav file.au").exitCode, 0);
    SF_INFO fileInfo {};
    const Channels expected = readSound (folder / "file.au", fileInfo);
    ASSERT_EQ (fileInfo.channels, 2);

    for (const char* format : { "au", "raw" })
    {
        SCOPED_TRACE (format);
        // The second argument to runCli keeps stdout in the file "streamed", to be read back with
        // libsndfile.
        const Outcome outcome = runCli (std::string ("render --ir ir.wav --each --format ") + format + " in.wav - ", "streamed");
        ASSERT_EQ (outcome.exitCode, 0) << outcome.err;
        EXPECT_NE (outcome.err.find ("Output: standard output\n"), std::string::npos) << outcome.err;
        SF_INFO info {};
        if (std::string (format) == "raw")
        {
            EXPECT_NE (outcome.err.find ("Samples: raw 32-bit float little-endian samples, 2 channels interleaved at 48000 Hz"), std::string::npos)
                << outcome.err;
            // Raw samples carry no header, so libsndfile must be given the rate, the channels and
            // the format before opening. The fields are in SF_INFO order: frames, samplerate,
            // channels, format, sections, seekable.
            info = { 0, 48000, 2, SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE, 0, 0 };
        }
        SNDFILE* file = sf_open ((folder / "streamed").c_str(), SFM_READ, &info);
        ASSERT_NE (file, nullptr) << sf_strerror (nullptr);
        ASSERT_EQ (info.frames, fileInfo.frames);
        std::vector<float> interleaved (static_cast<size_t> (info.frames) * 2);
        sf_readf_float (file, interleaved.data(), info.frames);
        sf_close (file);
        Channels streamed (2, std::vector<float> (static_cast<size_t> (info.frames)));
        // libsndfile reads interleaved frames, which are split back into one vector per channel.
        for (size_t n = 0; n < streamed[0].size(); ++n)
            for (size_t ch = 0; ch < 2; ++ch)
                streamed[ch][n] = interleaved[n * 2 + ch];
        // Renders of one input agree to rounding, not always to the bit.
        EXPECT_LT (MN::Test::relativeError (streamed, expected), 1e-6);
    }

    // A stream that cannot take every sample is a failure, not a success with a short output.
    const Outcome full = runCli ("render --ir ir.wav --each --format raw in.wav -", "/dev/full");
    // /dev/full fails every write with ENOSPC. A write failure exits with 1, unlike the refusals,
    // which exit with 2.
    EXPECT_EQ (full.exitCode, 1);
    EXPECT_EQ (full.err, "vevidove render: cannot write standard output: No space left on device; standard output is incomplete\n");
    // The streamed renders leave nothing in the folder apart from the captured stream.
    EXPECT_EQ (strayFiles ({ "in.wav", "ir.wav", "file.au", "streamed" }), std::vector<std::string> {});
}

// ---- every bad input: one line on stderr, an exit code, no file written

struct BadInputCase
{
    // The case's name becomes the test name. message only has to appear somewhere in stderr, and
    // the messages that end in a newline also pin the end of the line.
    const char* name;
    const char* arguments;
    const char* message;
};

class CliBadInputTest : public CliTest, public ::testing::WithParamInterface<BadInputCase>
{
protected:
    // Each file serves some refusal. ir.wav reads two ways, ir3.wav has a third channel, and
    // odd.wav's 601 samples do not halve. ir44.wav is at another rate, text.wav is not a sound
    // file and irs is a folder.
    void SetUp() override
    {
        // The base fixture must run first, since it provides the folder the files are written
        // into.
        CliTest::SetUp();
        std::mt19937 random (5);
        writeSound (folder / "in.wav", { noise (400, random), noise (400, random) }, 48000);
        writeSound (folder / "ir.wav", { noise (600, random), noise (600, random) }, 48000);
        writeSound (folder / "ir3.wav", { noise (600, random), noise (600, random), noise (600, random) }, 48000);
        writeSound (folder / "odd.wav", { noise (601, random), noise (601, random) }, 48000);
        writeSound (folder / "ir44.wav", { noise (600, random), noise (600, random) }, 44100);
        writeSound (folder / "mono.wav", { noise (400, random) }, 48000);
        std::ofstream (folder / "text.wav") << "not a sound file\n";
        fs::create_directory (folder / "irs");
        // The pack tool records the inputs of this 3 x 2 matrix in the file.
        ASSERT_TRUE (writeIrPack (PackMatrix::silent (2, 3, 100, 48000), PackLayout::multi, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                  (folder / "packed3.wav").string())
                         .written);
    }
};

/** A refusal: exit code 2, nothing on stdout, one line on stderr that says why. */
void expectOneLineRefusal (const Outcome& outcome, const std::string& message)
{
    // Checks the refusal format: exit code 2, nothing on stdout, and stderr holding exactly one
    // line that contains the message.
    EXPECT_EQ (outcome.exitCode, 2);
    EXPECT_EQ (outcome.out, "");
    ASSERT_FALSE (outcome.err.empty());
    EXPECT_EQ (outcome.err.find ('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_NE (outcome.err.find (message), std::string::npos) << outcome.err;
}

TEST_P (CliBadInputTest, OneLineAndNoOutput)
{
    expectOneLineRefusal (runCli (GetParam().arguments), GetParam().message);
    // A refusal must create nothing, so only the files from SetUp may remain.
    EXPECT_EQ (strayFiles ({ "in.wav", "ir.wav", "ir3.wav", "odd.wav", "ir44.wav", "mono.wav", "text.wav", "irs", "packed3.wav" }),
               std::vector<std::string> {});
}

// Each case's name becomes the test name through the lambda at the end.
INSTANTIATE_TEST_SUITE_P (
    Cases, CliBadInputTest,
    ::testing::Values (
        BadInputCase { "NoCommand", "", "vevidove: needs a command" },
        BadInputCase { "UnknownCommand", "mix", "vevidove: unknown command mix" },
        BadInputCase { "RenderUnknownOption", "render --ir ir.wav --wet 3 in.wav out.wav", "vevidove render: unknown option --wet" },
        BadInputCase { "RenderMissingIr", "render in.wav out.wav", "needs --ir MATRIX" },
        BadInputCase { "RenderOneOperand", "render --ir ir.wav in.wav", "needs INPUT and OUTPUT files, got 1" },
        BadInputCase { "RenderOptionWithoutValue", "render in.wav out.wav --ir", "option --ir needs a value" },
        BadInputCase { "RenderOptionTwice", "render --ir ir.wav --ir ir.wav in.wav out.wav", "option --ir given twice" },
        BadInputCase { "IrFileMissing", "render --ir none.wav in.wav out.wav", "cannot open IR file none.wav: No such file or directory\n" },
        BadInputCase { "IrIsAFolder", "render --ir irs in.wav out.wav", "cannot open IR file irs: it is a folder\n" },
        BadInputCase { "IrFileUnreadable", "render --ir text.wav in.wav out.wav", "cannot open IR file text.wav" },
        BadInputCase { "InputMissing", "render --ir ir.wav none.wav out.wav", "cannot open input file none.wav: No such file or directory\n" },
        BadInputCase { "InputIsAFolder", "render --ir ir.wav irs out.wav", "cannot open input file irs: it is a folder\n" },
        BadInputCase { "IrChannelsDoNotFitOutputs", "render --ir ir.wav --outs 3 in.wav out.wav", "ir.wav has 2 channels, a Multi matrix of 2 x 3 needs one per output (3)" },
        BadInputCase { "IrChannelsDoNotFitOneToOne", "render --ir ir3.wav --mode one-to-one --outs 2 in.wav out.wav", "ir3.wav has 3 channels, a One-to-One matrix of 2 x 2 needs 2 or 1" },
        BadInputCase { "IrDoesNotSplitIntoInputs", "render --ir odd.wav in.wav out.wav", "odd.wav has 601 samples per channel, which do not split into 2 IRs" },
        // A channel is split into IRs only when --ins or the pack tool's record says so.
        BadInputCase { "MonoIrOnTwoInputs", "render --ir mono.wav in.wav out.wav",
                       "mono.wav (1 channel of 400 samples) reads two ways: 2 IRs of 200 samples one after another, one per input (--ins 2), "
                       "or its one IR on every input (--each)\n" },
        BadInputCase { "MonoIrOneToOne", "render --ir mono.wav --mode one-to-one in.wav out.wav", "mono.wav (1 channel of 400 samples) reads two ways" },
        BadInputCase { "ChannelPerInput", "render --ir ir.wav in.wav out.wav",
                       "ir.wav (2 channels of 600 samples) reads two ways: each channel holding 2 IRs of 300 samples one after another, one per "
                       "input (--ins 2), or channel c on input c (--each)\n" },
        BadInputCase { "OneReadingOnly", "render --ir ir3.wav in.wav out.wav",
                       "ir3.wav (3 channels of 600 samples) would be read as each channel holding 2 IRs of 300 samples one after another, one "
                       "per input; --ins 2 says that is meant\n" },
        BadInputCase { "PackedForOtherInputs", "render --ir packed3.wav in.wav out.wav", "packed3.wav was packed for 3 inputs, not 2 (--ins 2" },
        BadInputCase { "EachWithTooManyChannels", "render --ir ir3.wav --each in.wav out.wav",
                       "ir3.wav has 3 channels; --each needs one IR for every input (1 channel) or one channel per input (2)" },
        BadInputCase { "EachWithMode", "render --ir ir.wav --each --mode multi in.wav out.wav", "--each and --mode exclude each other" },
        BadInputCase { "EachWithOtherOutputs", "render --ir ir.wav --each --outs 3 in.wav out.wav", "--outs must be the 2 inputs, not 3" },
        BadInputCase { "RatesDiffer", "render --ir ir44.wav in.wav out.wav", "in.wav is at 48000 Hz, the IR file at 44100 Hz" },
        BadInputCase { "InputChannelsDifferFromIns", "render --ir ir.wav --ins 3 in.wav out.wav", "in.wav has 2 channels, not the 3 of --ins" },
        BadInputCase { "FftNotOffered", "render --ir ir.wav --fft 1000 in.wav out.wav", "--fft must be 1024, 2048, 4096 or 8192, not 1000" },
        BadInputCase { "BlockTooLong", "render --ir ir.wav --block 513 in.wav out.wav", "--block must be from 1 to 512, not 513 (at most half of --fft 1024)" },
        BadInputCase { "GainNotANumber", "render --ir ir.wav --gain loud in.wav out.wav", "--gain needs a number, not 'loud'" },
        BadInputCase { "ZeroLatencyWithoutBlock", "render --ir ir.wav --zero-latency in.wav out.wav", "--zero-latency needs --block B" },
        BadInputCase { "ZeroLatencyBlockNotPowerOfTwo", "render --ir ir.wav --zero-latency --block 100 in.wav out.wav", "--block must be a power of two" },
        BadInputCase { "FormatUnknown", "render --ir ir.wav --format mp9 in.wav out.wav", "--format must be" },
        BadInputCase { "OutputFolderMissing", "render --ir ir.wav --ins 2 in.wav nowhere/out.wav", "cannot write nowhere/out.wav: no such folder" },
        BadInputCase { "OutputIsTheInput", "render --ir ir.wav --ins 2 in.wav ./in.wav", "is one of the files being read" },
        BadInputCase { "OutputIsAFolder", "render --ir ir.wav --ins 2 --format wav in.wav irs", "cannot write irs: it is a folder" },
        BadInputCase { "OutputExtensionUnknown", "render --ir ir.wav --ins 2 in.wav out.mp3",
                       "cannot tell the container of out.mp3 from its extension .mp3: name it .wav," },
        BadInputCase { "OutputWithoutExtension", "render --ir ir.wav --ins 2 in.wav out", "cannot tell the container of out from a name without extension" },
        BadInputCase { "FlacWithFloat", "render --ir ir.wav --ins 2 --float in.wav out.flac", "FLAC holds 16- or 24-bit integers" },
        BadInputCase { "StandardOutputWithoutFormat", "render --ir ir.wav --ins 2 in.wav -", "writing to standard output (-) needs --format flac, au or raw" },
        BadInputCase { "StandardOutputAsWav", "render --ir ir.wav --ins 2 --format wav in.wav -", "--format wav cannot go to standard output" },
        BadInputCase { "JackMissingIr", "jack --fft 2048", "vevidove jack: needs --ir MATRIX" },
        BadInputCase { "JackFftWithZeroLatency", "jack --ir ir.wav --fft 2048 --zero-latency", "--fft and --zero-latency exclude each other" },
        BadInputCase { "JackPatternNotARegex", "jack --ir ir.wav --connect-in '('", "--connect-in '(' is not a regular expression" },
        // Stacked or nested repetitions would take gigabytes to compile.
        BadInputCase { "JackPatternStackedRepeats", "jack --ir ir.wav --connect-in 'a++++++++++++++++++++++++++++++++++++++++'",
                       "repeats too much to be compiled" },
        BadInputCase { "JackPatternNestedRepeats", "jack --ir ir.wav --connect-out '((a{99}){99}){99}'",
                       "--connect-out '((a{99}){99}){99}' repeats too much to be compiled" },
        BadInputCase { "JackPatternShortStackOfRepeats", "jack --ir ir.wav --connect-out 'sys+++*++x'",
                       "--connect-out 'sys+++*++x' repeats too much to be compiled" },
        BadInputCase { "JackReloadPeriodWithoutAutoreload", "jack --ir ir.wav --reload-period 100", "--reload-period needs --autoreload" },
        // Checked as render checks it, before any server is asked.
        BadInputCase { "JackIrDoesNotSplitIntoInputs", "jack --ir odd.wav", "odd.wav has 601 samples per channel, which do not split into 2 IRs" },
        BadInputCase { "JackChannelPerInput", "jack --ir ir.wav", "vevidove jack: ir.wav (2 channels of 600 samples) reads two ways" },
        BadInputCase { "BenchUnknownOption", "bench --threads 4", "vevidove bench: unknown option --threads" },
        BadInputCase { "BenchOperand", "bench 16", "unexpected operand 16" },
        BadInputCase { "BenchTooManyInputs", "bench --ins 65", "--ins must be from 1 to 64, not 65" },
        BadInputCase { "BenchNotANumber", "bench --outs two", "--outs needs a whole number, not 'two'" },
        BadInputCase { "BenchTrailingGarbage", "bench --block 128k", "--block needs a whole number, not '128k'" },
        BadInputCase { "BenchFftNotOffered", "bench --fft 512", "--fft must be 1024, 2048, 4096 or 8192, not 512" },
        BadInputCase { "BenchBlockBeyondHalfFft", "bench --fft 2048 --block 1025", "--block must be from 1 to 1024, not 1025 (at most half of --fft 2048)" },
        BadInputCase { "BenchNegativeIrLength", "bench --ir-length=-1", "--ir-length must be from 0" },
        BadInputCase { "BenchModeUnknown", "bench --mode mono", "--mode must be multi or one-to-one, not mono" },
        BadInputCase { "BenchSecondsNegative", "bench --seconds -1", "--seconds must be from 0" },
        BadInputCase { "BenchFlagWithValue", "bench --paced=yes", "option --paced takes no value" }),
    [] (const auto& info) { return std::string (info.param.name); });

// Once a first render has measured its FFT plans, renders of the same input
// are the same file, byte for byte: the plans come from the wisdom, and the
// file records no time of writing.
TEST_F (CliTest, RendersAreTheSameFileOnceTheFirstHasMeasuredThePlans)
{
    // XDG_CACHE_HOME is pointed into the test folder, so the FFT wisdom lands where the test can
    // see it and is removed with the folder.
    const fs::path cache = folder / "cache";
    const char* old = std::getenv ("XDG_CACHE_HOME");
    // The old value is copied before setenv changes the environment, and it is restored after the
    // runs.
    const std::string previous = old != nullptr ? old : "";
    setenv ("XDG_CACHE_HOME", cache.c_str(), 1);

    std::mt19937 random (3);
    writeSound (folder / "in.wav", { noise (20000, random), noise (20000, random) }, 48000);
    // Long enough at N = 1024 for growing partitions, so several sizes are planned.
    const int irLength = 40000;
    Channels irFile (2);
    for (auto& channel : irFile)
        for (int i = 0; i < 2; ++i)
        {
            const auto ir = noise (irLength, random, 5.0f);
            channel.insert (channel.end(), ir.begin(), ir.end());
        }
    writeSound (folder / "ir.wav", irFile, 48000);

    std::vector<std::string> files;
    // Run 0 measures the plans and writes the wisdom. Runs 1 and 2 must read it back and give
    // identical bytes.
    for (int run = 0; run < 3; ++run)
    {
        if (run == 2)
            std::this_thread::sleep_for (std::chrono::milliseconds (1100)); // a clock in the file would tick
        const std::string name = "out" + std::to_string (run) + ".wav";
        const Outcome outcome = runCli ("render --ir ir.wav --ins 2 in.wav " + name);
        ASSERT_EQ (outcome.exitCode, 0) << outcome.err;
        files.push_back (readText (folder / name));
        if (run == 0)
        {
            // The first run must leave the wisdom file in the cache folder.
            EXPECT_TRUE (fs::exists (cache / "vevidove" / "fftwf-wisdom"));
        }
    }
    if (old != nullptr)
        setenv ("XDG_CACHE_HOME", previous.c_str(), 1);
    else
        unsetenv ("XDG_CACHE_HOME");

    // The size check stops two empty or unreadable files from comparing as equal.
    ASSERT_GT (files[1].size(), 80000u);
    // EXPECT_TRUE on == is used so that a failure does not print two large binary strings.
    EXPECT_TRUE (files[1] == files[2]) << "the second and third renders differ";
    // The file must hold no PEAK chunk.
    EXPECT_EQ (files[1].find ("PEAK"), std::string::npos);
}

// FLAC's encoder writes its last frames while closing and does not report a
// failed write there: a file cut short by a full disk is found by reading it
// back, and no broken file is left under the name.
TEST_F (CliTest, AFlacFileCutShortAtItsEndIsAFailureNotAResult)
{
    // One-second stereo noise through a 3000-sample IR makes a FLAC file large enough for the size
    // limit below to cut into.
    std::mt19937 random (5);
    writeSound (folder / "in.wav", { noise (48000, random), noise (48000, random) }, 48000);
    writeSound (folder / "ir.wav", { noise (3000, random, 6.0f) }, 48000);
    const Outcome whole = runCli ("render --quiet --ir ir.wav --each in.wav whole.flac");
    ASSERT_EQ (whole.exitCode, 0) << whole.err;
    const auto bytes = fs::file_size (folder / "whole.flac");

    // A file size limit a little under the whole file: the last write fails.
    const auto limitBlocks = bytes / 1024 - 2;
    // bash's ulimit -f counts 1024-byte blocks. A 50000-byte file, for example, gives 48 blocks, a
    // limit of 49152 bytes. trap '' XFSZ ignores the signal, so an oversized write fails with an
    // error instead of killing the process. exec makes the exit status the program's own.
    const std::string command = "cd '" + folder.string() + "' && bash -c \"trap '' XFSZ; ulimit -f " + std::to_string (limitBlocks)
                              + "; exec '" VEVIDOVE_CLI "' render --quiet --ir ir.wav --each in.wav cut.flac\" 2>'" + (folder / "err.txt").string() + "'";
    const int status = std::system (command.c_str());
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 1);
    EXPECT_EQ (readText (folder / "err.txt"),
               "vevidove render: cannot write cut.flac: the file could not be completed (is the disk full?); cut.flac not written\n");
    // No cut file may be left under the output's name.
    EXPECT_FALSE (fs::exists (folder / "cut.flac"));
}

TEST_F (CliTest, FailedRenderLeavesAnExistingOutputAlone)
{
    std::mt19937 random (9);
    writeSound (folder / "in.wav", { noise (400, random) }, 48000);
    // The IR's rate differs from the input's, so the render is refused before anything is written.
    writeSound (folder / "ir.wav", { noise (100, random) }, 44100);
    std::ofstream (folder / "out.wav") << "keep me";

    const Outcome outcome = runCli ("render --ir ir.wav in.wav out.wav");
    EXPECT_EQ (outcome.exitCode, 2);
    // A refused render must not touch the existing output file.
    EXPECT_EQ (readText (folder / "out.wav"), "keep me");
}

TEST_F (CliTest, InterruptedRenderRemovesItsPartialFile)
{
    std::mt19937 random (11);
    Channels input (2);
    for (auto& c : input)
        c = noise (10 * 48000, random);
    writeSound (folder / "in.wav", input, 48000);
    writeSound (folder / "ir.wav", { noise (2 * 8000, random, 4.0f), noise (2 * 8000, random, 4.0f) }, 48000);

    // One-sample blocks make the render take long enough to be caught in the middle.
    const std::string program = VEVIDOVE_CLI;
    // The program is started with posix_spawn rather than through the shell, so the test holds its
    // pid and can signal it. The paths are absolute, so the message names the full output path.
    const std::string in = (folder / "in.wav").string(), ir = (folder / "ir.wav").string(), out = (folder / "out.wav").string();
    std::vector<std::string> words { program, "render", "--ir", ir, "--ins", "2", "--block", "1", in, out };
    // posix_spawn takes a null-terminated array of char pointers, built here from the words that
    // own the text.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back (w.data());
    argv.push_back (nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Only stderr is redirected. stdout and stdin are inherited from the test.
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, (folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ (posix_spawn (&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy (&actions);

    auto partialExists = [&] {
        for (const auto& entry : fs::directory_iterator (folder))
            if (entry.path().extension() == ".part")
                return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    // Waits up to 30 s for the render's .part file, then 50 ms more, so SIGINT arrives during the
    // work and not before it starts.
    while (! partialExists() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    kill (pid, SIGINT);
    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);

    ASSERT_TRUE (WIFEXITED (status));
    // 130 is 128 + SIGINT (2), the usual status for a program ended by an interrupt.
    EXPECT_EQ (WEXITSTATUS (status), 130);
    EXPECT_EQ (readText (folder / "err.txt"), "vevidove render: interrupted; " + out + " not written\n");
    // The interrupted render must remove its .part file and write no output.
    EXPECT_EQ (strayFiles ({ "in.wav", "ir.wav", "err.txt" }), std::vector<std::string> {});
}

// Declared here so that the tests before its definition can use it.
void expectRenderedThrough (const Outcome& outcome, const fs::path& output, const Channels& input, const MN::Test::IrSet& irs, int rate);

// ---- help, and the summary for people and for scripts

TEST_F (CliTest, EveryCommandAnswersHelpWithItsOwnUsage)
{
    // The five commands whose help is checked, each against the usage lines of the other four.
    const char* commands[] = { "render", "pack", "bench", "jack", "demo" };
    for (const char* command : commands)
        for (const char* flag : { "--help", "-h" })
        {
            SCOPED_TRACE (std::string (command) + " " + flag);
            // Also among other arguments, which are not checked then.
            const Outcome outcome = runCli (std::string (command) + " --ir x.wav " + flag);
            EXPECT_EQ (outcome.exitCode, 0) << outcome.err;
            EXPECT_EQ (outcome.err, "");
            // The usage must start the output, and no other command's usage line may appear in it.
            EXPECT_EQ (outcome.out.rfind (std::string ("usage:\n  vevidove ") + command + " ", 0), 0u) << outcome.out;
            for (const char* other : commands)
            {
                if (std::string (other) != command)
                {
                    EXPECT_EQ (outcome.out.find (std::string ("\n  vevidove ") + other + " "), std::string::npos) << other;
                }
            }
        }
    // After "--" it is an operand like any other.
    EXPECT_NE (runCli ("render --ir x.wav -- --help out.wav").exitCode, 0);
}

TEST_F (CliTest, SummaryForPeopleQuietOrOneJsonLine)
{
    std::mt19937 random (12);
    Channels input;
    for (int i = 0; i < 8; ++i)
        input.push_back (noise (1500, random));
    // irs[o][i] are the eight 120-sample IRs of each output. Each output's channel in ir.wav holds
    // them one after another, 960 samples, read as 8 inputs through --ins 8.
    MN::Test::IrSet irs (2, std::vector<std::vector<float>> (8));
    Channels irFile (2);
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 8; ++i)
        {
            irs[o][i] = noise (120, random, 3.0f);
            irFile[o].insert (irFile[o].end(), irs[o][i].begin(), irs[o][i].end());
        }
    writeSound (folder / "in.wav", input, 48000);
    writeSound (folder / "ir.wav", irFile, 48000);

    const Outcome told = runCli ("render --ir ir.wav --ins 8 in.wav told.wav");
    ASSERT_EQ (told.exitCode, 0) << told.err;
    // Without --quiet or --json, the summary starts with a sentence describing the render.
    EXPECT_EQ (told.out.rfind ("Rendered in.wav through an 8 x 2 Multi matrix of 120-sample IRs", 0), 0u) << told.out;

    // Loud enough to clip in 16 bits: the reference says how many samples did.
    const Outcome quiet = runCli ("render --ir ir.wav --ins 8 --gain 12 --quiet in.wav quiet.wav");
    // --quiet writes no words at all, not even for the samples clipped at +12 dB, yet it still
    // writes the file.
    EXPECT_EQ (quiet.exitCode, 0);
    EXPECT_EQ (quiet.out, "");
    EXPECT_EQ (quiet.err, "");
    EXPECT_TRUE (fs::exists (folder / "quiet.wav"));

    // The 16-bit input makes the JSON report a 16-bit WAV output and makes clipping possible.
    writeSound (folder / "in16.wav", input, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Outcome json = runCli ("render --ir ir.wav --ins 8 --gain 12 --json in16.wav scripted.wav");
    ASSERT_EQ (json.exitCode, 0) << json.err;
    // The JSON summary must be exactly one line.
    ASSERT_EQ (std::count (json.out.begin(), json.out.end(), '\n'), 1) << json.out;
    // A name that is not UTF-8 still gives JSON: its stray byte becomes U+FFFD.
    const Outcome strayByte = runCli ("render --ir ir.wav --ins 8 --json in16.wav 'na\xffme.wav'");
    ASSERT_EQ (strayByte.exitCode, 0) << strayByte.err;
    // The stray byte becomes the escape sequence for U+FFFD in the JSON text.
    EXPECT_NE (strayByte.out.find ("\"na\\ufffdme.wav\""), std::string::npos) << strayByte.out;

    SF_INFO info {};
    // The reference starts from the 16-bit samples as read back, since those are what the render
    // saw. They are padded with IR length - 1 = 119 zeros for the tail.
    Channels quantised = readSound (folder / "in16.wav", info);
    for (auto& channel : quantised)
        channel.resize (channel.size() + 119, 0.0f);
    // The reference uses a lead of 0, so its peak and clip count do not depend on the lead. The
    // +12 dB gain is applied in the loop below, a factor of 10^(12/20), about 3.98.
    const Channels expected = MN::Test::referenceConvolution (quantised, irs, 2, 0, false);
    double peak = 0.0;
    long long clipped = 0;
    for (const auto& channel : expected)
        for (float x : channel)
        {
            const double y = std::abs (x) * std::pow (10.0, 12.0 / 20.0);
            peak = std::max (peak, y);
            clipped += y > 1.0 ? 1 : 0;
        }
    // The clip count is only tested when the reference clips.
    ASSERT_GT (clipped, 0);

    const auto number = [&] (const std::string& key) {
        // The number is parsed right after the matched text; key.size() + 4 skips the two quotes,
        // the colon and the space. A missing key gives NaN, which no EXPECT_EQ accepts.
        const size_t at = json.out.find ("\"" + key + "\": ");
        return at == std::string::npos ? std::nan ("") : std::strtod (json.out.c_str() + at + key.size() + 4, nullptr);
    };
    EXPECT_EQ (json.out.rfind ("{\"output\": \"scripted.wav\", \"format\": \"WAV, 16-bit integer\", ", 0), 0u) << json.out;
    EXPECT_NE (json.out.find ("\"mode\": \"multi\""), std::string::npos) << json.out;
    EXPECT_EQ (number ("inputs"), 8);
    EXPECT_EQ (number ("outputs"), 2);
    EXPECT_EQ (number ("ir_length"), 120);
    EXPECT_EQ (number ("delay"), 512);
    // 512 + 1500 + 119 = 2131 frames.
    EXPECT_EQ (number ("frames"), 512 + 1500 + 119);
    EXPECT_NEAR (number ("peak"), peak, peak * 1e-5);
    EXPECT_NEAR (number ("peak_dbfs"), 20.0 * std::log10 (peak), 1e-4);
    // Samples right at full scale may fall either way in single precision.
    EXPECT_NEAR (number ("clipped_samples"), static_cast<double> (clipped), 2.0);
}

// A read-only OUTPUT is named as the user gave it, without libsndfile's wording or the temporary file's name.
TEST_F (CliTest, ReadOnlyOutputIsRefusedUnderItsOwnName)
{
    std::mt19937 random (13);
    writeSound (folder / "in.wav", { noise (300, random) }, 48000);
    writeSound (folder / "ir.wav", { noise (100, random) }, 48000);
    std::ofstream (folder / "kept.wav") << "keep me";
    // Read-only for everyone, so writing the file itself must fail.
    fs::permissions (folder / "kept.wav", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    std::string asUser;
    if (geteuid() == 0) // root writes anything: run as a user who cannot
    {
        // As root, the program runs as nobody through setpriv. The folder is opened to all so that
        // nobody can read the inputs and still cannot write the read-only targets.
        if (std::system ("command -v setpriv >/dev/null") != 0)
            GTEST_SKIP() << "running as root without setpriv to drop the privilege";
        fs::permissions (folder, fs::perms::all);
        asUser = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    }
    // locked can be listed and entered but not written, so creating a new file inside it fails.
    fs::create_directory (folder / "locked");
    fs::permissions (folder / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
                                            | fs::perms::others_read | fs::perms::others_exec);
    const struct
    {
        const char* output;
        const char* said;
    } cases[] {
        { "kept.wav", "vevidove render: cannot write kept.wav: Permission denied\n" },
        { "locked/new.wav", "vevidove render: cannot write locked/new.wav: Permission denied\n" },   // the folder, before any work
        { "--format wav /dev/null", "vevidove render: cannot write /dev/null: it is not a file (- writes to standard output)\n" },
    };
    for (const auto& c : cases)
    {
        // The render's stderr is merged into the pipe, so said holds everything the program
        // printed.
        const std::string command = "cd '" + folder.string() + "' && " + asUser + "'" VEVIDOVE_CLI "' render --ir ir.wav in.wav " + c.output + " 2>&1";
        FILE* pipe = popen (command.c_str(), "r");
        ASSERT_NE (pipe, nullptr);
        std::string said;
        char buffer[512];
        while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
            said += buffer;
        const int status = pclose (pipe);
        // pclose returns a wait status, so the exit code is taken out with WEXITSTATUS.
        EXPECT_EQ (WEXITSTATUS (status), 2) << said;
        EXPECT_EQ (said, c.said);
    }
    EXPECT_EQ (readText (folder / "kept.wav"), "keep me");
    EXPECT_TRUE (fs::is_empty (folder / "locked"));
    // No temporary file may be left, either in the folder or inside locked.
    EXPECT_EQ (strayFiles ({ "in.wav", "ir.wav", "kept.wav", "locked" }), std::vector<std::string> {});
}

// Files of the pack tool say how they split, so render reads them without being told.
TEST_F (CliTest, PackedFilesAreReadAsTheyWerePacked)
{
    std::mt19937 random (14);
    Channels input { noise (900, random), noise (900, random) };
    writeSound (folder / "in.wav", input, 48000);
    // multi[o][i] is cell o+1, i+1, written as its own mono file and passed to pack as --cell
    // OUT,IN.
    MN::Test::IrSet multi (3, std::vector<std::vector<float>> (2));
    std::string cells;
    for (int o = 0; o < 3; ++o)
        for (int i = 0; i < 2; ++i)
        {
            multi[o][i] = noise (200, random, 4.0f);
            const std::string name = "c" + std::to_string (o + 1) + std::to_string (i + 1) + ".wav";
            writeSound (folder / name, { multi[o][i] }, 48000);
            cells += " --cell " + std::to_string (o + 1) + "," + std::to_string (i + 1) + "=" + name;
        }
    ASSERT_EQ (runCli ("pack" + cells + " multi.wav").exitCode, 0);
    const Outcome byRecord = runCli ("render --ir multi.wav in.wav multi-out.wav");
    // 3 outputs x 2 inputs is reported as a 2 x 3 matrix, inputs first. render gets no --ins,
    // because it follows what pack recorded.
    EXPECT_NE (byRecord.out.find ("a 2 x 3 Multi matrix of 200-sample IRs"), std::string::npos) << byRecord.out;
    expectRenderedThrough (byRecord, folder / "multi-out.wav", input, multi, 48000);
    // Nor does --each read the packed Multi file another way.
    const Outcome eachOfMulti = runCli ("render --ir multi.wav --each in.wav never.wav");
    // --each would read the packed Multi file as one IR per channel. That is refused with exit
    // code 2, and no file is written.
    EXPECT_EQ (eachOfMulti.exitCode, 2);
    EXPECT_EQ (eachOfMulti.err, "vevidove render: multi.wav was packed as a Multi matrix of 2 inputs, each channel holding the IRs of its "
                                "output; --each would read it as one IR per channel\n");
    EXPECT_FALSE (fs::exists (folder / "never.wav"));

    // --each packs a One-to-One file, which render reads as One-to-One without --mode.
    const std::vector<float> reverb = noise (300, random, 3.0f);
    writeSound (folder / "reverb.wav", { reverb }, 48000);
    // With --each, a mono file and --ins 2 pack a One-to-One matrix with the one IR on both
    // inputs.
    const Outcome packed = runCli ("pack --each reverb.wav --ins 2 each.wav");
    ASSERT_EQ (packed.exitCode, 0) << packed.err;
    EXPECT_EQ (packed.out.rfind ("Packed reverb.wav into a One-to-One matrix of 2 inputs, the one IR on each, with 300-sample IRs", 0), 0u)
        << packed.out;
    const Outcome byDiagonal = runCli ("render --ir each.wav in.wav each-out.wav");
    EXPECT_NE (byDiagonal.out.find ("a 2 x 2 One-to-One matrix of 300-sample IRs"), std::string::npos) << byDiagonal.out;
    // Each input reaches only its own output, and the empty cells are silent.
    expectRenderedThrough (byDiagonal, folder / "each-out.wav", input, { { reverb, {} }, { {}, reverb } }, 48000);
}

TEST_F (CliTest, DemoRendersGeneratedFiles)
{
    // The operand names the folder for the generated files, which is created inside the test
    // folder.
    const Outcome outcome = runCli ("demo demo");
    ASSERT_EQ (outcome.exitCode, 0) << outcome.err;
    EXPECT_NE (outcome.out.find ("Output: demo/demo-output.wav\n"), std::string::npos) << outcome.out;
    SF_INFO info {};
    const Channels output = readSound (folder / "demo" / "demo-output.wav", info);
    EXPECT_EQ (info.channels, 4);
    // The frame count follows the same pattern as the renders above: a lead, plus the input, plus
    // the IR length minus one.
    EXPECT_EQ (info.frames, 1024 + 3 * 48000 + 24000 - 1);
    float peak = 0.0f;
    for (const auto& c : output)
        for (float x : c)
            peak = std::max (peak, std::abs (x));
    // The demo output must be audible and must not reach full scale.
    EXPECT_GT (peak, 0.1f);
    EXPECT_LT (peak, 1.0f);
}

// ---- pack

TEST_F (CliTest, PackLaysOutAMultiMatrixAlikeFromAListAndFromAPattern)
{
    // Only cell 1,3 is 1000 samples long, so every other cell is followed by zeros.
    const int outs = 2, ins = 3, irLength = 1000;
    // Cell 1,3 is the longest, at 1000 samples, so it sets the IR length of every cell.
    const int lengths[outs][ins] = { { 900, 500, 1000 }, { 300, 700, 800 } };
    fs::create_directory (folder / "irs");
    std::mt19937 random (13);
    std::vector<std::vector<std::vector<float>>> ir (outs, std::vector<std::vector<float>> (ins));
    std::string cellOptions;
    for (int o = 0; o < outs; ++o)
        for (int i = 0; i < ins; ++i)
        {
            ir[o][i] = noise (lengths[o][i], random);
            const std::string name = "ir_o" + std::to_string (o + 1) + "_i0" + std::to_string (i + 1) + ".wav";
            writeSound (folder / "irs" / name, { ir[o][i] }, 48000);
            // Each new option goes in front, so the cells are given in reverse order. pack must
            // place them by OUT,IN, not by the order given.
            cellOptions = " --cell " + std::to_string (o + 1) + "," + std::to_string (i + 1) + "=irs/" + name + cellOptions;
        }
    // Names that do not fit the pattern are left alone, though these could not be packed.
    writeSound (folder / "irs" / "ir_o1_i1.wav.bak", { noise (10, random), noise (10, random) }, 48000);
    // Neither file fits the pattern, the first through its extension and the second through its
    // missing input number. Had either been taken, the stereo file and the file at another rate
    // would have been refused.
    writeSound (folder / "irs" / "ir_o1_i.wav", { noise (10, random) }, 44100);

    const Outcome listed = runCli ("pack" + cellOptions + " listed");
    ASSERT_EQ (listed.exitCode, 0) << listed.err;
    EXPECT_EQ (listed.err, "");
    // An OUTPUT without an extension gets .wav added.
    EXPECT_EQ (listed.out, "Packed 6 IRs into a Multi matrix of 3 inputs x 2 outputs with 1000-sample IRs at 48000 Hz: "
                           "listed.wav (WAV, 32-bit float)\n");
    const Outcome matched = runCli ("pack --cells 'irs/ir_o{out}_i{in}.wav' matched.wav");
    ASSERT_EQ (matched.exitCode, 0) << matched.err;

    SF_INFO info {};
    const Channels packed = readSound (folder / "listed.wav", info);
    ASSERT_EQ (info.channels, outs);
    // inputs x IR length = 3 x 1000 = 3000 frames per output channel.
    ASSERT_EQ (info.frames, ins * irLength);
    EXPECT_EQ (info.samplerate, 48000);
    EXPECT_EQ (info.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
    for (int o = 0; o < outs; ++o)
        for (int i = 0; i < ins; ++i)
        {
            int wrong = 0;
            for (int n = 0; n < irLength; ++n)
            {
                const float expected = n < lengths[o][i] ? ir[o][i][static_cast<size_t> (n)] : 0.0f;
                // Float samples are copied unchanged, so the comparison is exact, and the padding
                // after each shorter IR must be exact zeros.
                wrong += packed[static_cast<size_t> (o)][static_cast<size_t> (i * irLength + n)] != expected ? 1 : 0;
            }
            EXPECT_EQ (wrong, 0) << "cell " << o + 1 << "," << i + 1;
        }

    SF_INFO matchedInfo {};
    // Matching by pattern must give the same file as the list.
    EXPECT_EQ (readSound (folder / "matched.wav", matchedInfo), packed);
    EXPECT_EQ (matchedInfo.format, info.format);
    EXPECT_EQ (strayFiles ({ "irs", "listed.wav", "matched.wav" }), std::vector<std::string> {});
}

TEST_F (CliTest, PackOneToOneKeepsTheDiagonalAndWarnsOfOutputsPastTheInputs)
{
    std::mt19937 random (17);
    const std::vector<float> d1 = noise (500, random), d2 = noise (300, random);
    writeSound (folder / "d1.wav", { d1 }, 44100);
    writeSound (folder / "d2.wav", { d2 }, 44100);
    // d2 is padded to 500 samples, the length of the longer cell, d1.
    std::vector<float> d2Padded (500, 0.0f);
    std::copy (d2.begin(), d2.end(), d2Padded.begin());

    const struct
    {
        const char* options;
        const char* summary;
        Channels expected;
        const char* warning;
    } cases[] = {
        { "--cell 2,2=d2.wav --cell 1,1=d1.wav", "Packed 2 IRs into a One-to-One matrix of 2 inputs x 2 outputs", { d1, d2Padded }, "" },
        { "--ins 1 --outs 2 --cell 1,1=d1.wav", "Packed 1 IR into a One-to-One matrix of 1 input x 2 outputs",
          { d1, std::vector<float> (500, 0.0f) }, "vevidove pack: warning: output 2 is silent: its diagonal cell lies past the 1 input\n" },
    };
    // In the first case the cells are given out of order. In the second, output 2 has no input to
    // pair with, so it is silent, and the warning still leaves an exit code of 0.
    for (const auto& c : cases)
    {
        const Outcome outcome = runCli (std::string ("pack --mode one-to-one ") + c.options + " diag");
        ASSERT_EQ (outcome.exitCode, 0) << c.options << ": " << outcome.err;
        EXPECT_EQ (outcome.out, std::string (c.summary) + " with 500-sample IRs at 44100 Hz: diag.wav (WAV, 32-bit float)\n");
        EXPECT_EQ (outcome.err, c.warning) << c.options;
        SF_INFO info {};
        EXPECT_EQ (readSound (folder / "diag.wav", info), c.expected) << c.options;
        EXPECT_EQ (info.samplerate, 44100);
        fs::remove (folder / "diag.wav");
    }
}

TEST_F (CliTest, PackWritesTheContainerAndDepthAskedForAndClipsIntegers)
{
    // Two samples, 1.5 and -1.5, lie past full scale, which is why each integer depth warns of
    // exactly 2 clipped samples.
    const std::vector<float> hot { 1.5f, -1.5f, 0.25f, 1.0f };
    writeSound (folder / "hot.wav", { hot }, 48000);
    fs::create_directory (folder / "sub");

    const struct
    {
        const char* options;
        const char* output;
        const char* written;
        int format;
        const char* description;
    } cases[] = {
        { "", "pack", "pack.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, "WAV, 32-bit float" },
        { "--format w64", "pack", "pack.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, "W64, 32-bit float" },
        { "--depth 24", "pack.wav.old", "pack.wav.old", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, "WAV, 24-bit integer" },
        { "--format caf --depth 16", "sub/pack", "sub/pack.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, "CAF, 16-bit integer" },
    };
    for (const auto& c : cases)
    {
        const Outcome outcome = runCli (std::string ("pack --cell 1,1=hot.wav ") + c.options + " " + c.output);
        ASSERT_EQ (outcome.exitCode, 0) << c.options << ": " << outcome.err;
        EXPECT_NE (outcome.out.find (std::string (": ") + c.written + " (" + c.description + ")\n"), std::string::npos) << outcome.out;
        SF_INFO info {};
        const Channels packed = readSound (folder / c.written, info);
        ASSERT_EQ (packed.size(), 1u) << c.options;
        EXPECT_EQ (info.format, c.format) << c.options;
        const bool integer = (c.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT;
        if (integer)
        {
            EXPECT_EQ (outcome.err, "vevidove pack: warning: 2 samples clipped at full scale; --depth float keeps them\n");
            // 1.5 clips to just under full scale. -1.5 reaches exactly -1.0 because the integer
            // range reaches one step further on the negative side. 0.25 survives to within one
            // quantisation step.
            EXPECT_GT (packed[0][0], 0.999f) << c.options; // clipped, not wrapped round to negative
            EXPECT_EQ (packed[0][1], -1.0f) << c.options;
            EXPECT_NEAR (packed[0][2], 0.25f, 1e-4f) << c.options;
        }
        else
        {
            EXPECT_EQ (outcome.err, "") << c.options;
            EXPECT_EQ (packed[0], hot) << c.options;
        }
        fs::remove (folder / c.written);
        EXPECT_EQ (strayFiles ({ "hot.wav", "sub" }), std::vector<std::string> {}) << c.options;
        // sub must stay empty after the written file is removed, so pack left no temporary file
        // there.
        EXPECT_TRUE (fs::is_empty (folder / "sub")) << c.options;
    }
}

struct PackRefusal
{
    const char* name;
    const char* arguments;
    const char* message;
    // A refusal exits with 2. OutputFolderMissing exits with 1, because it fails only at the
    // write.
    int exitCode = 2;
};

class CliPackRefusalTest : public CliTest, public ::testing::WithParamInterface<PackRefusal>
{
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        std::mt19937 random (19);
        writeSound (folder / "a.wav", { noise (100, random) }, 48000);
        writeSound (folder / "b.wav", { noise (80, random) }, 48000);
        writeSound (folder / "stereo.wav", { noise (100, random), noise (100, random) }, 48000);
        writeSound (folder / "r44.wav", { noise (100, random) }, 44100);
        writeSound (folder / "empty.wav", { std::vector<float>() }, 48000);
        std::ofstream (folder / "text.wav") << "not a sound file\n";
        // An existing pack.wav, which every refusal must leave as it is.
        std::ofstream (folder / "pack.wav") << "keep me";
        // set/ fits the pattern as cells 1,1 and 1,2. In dup/, o1 and o01 both read as output 1,
        // so cell 1,1 is given twice.
        for (const char* name : { "set/o1_i1.wav", "set/o1_i2.wav", "dup/o1_i1.wav", "dup/o01_i1.wav" })
        {
            fs::create_directories ((folder / name).parent_path());
            writeSound (folder / name, { noise (50, random) }, 48000);
        }
    }

    // Maps every path below the folder to its content, or to "folder". Comparing this map before
    // and after catches any file that was written, changed or removed, even in a subfolder.
    std::map<std::string, std::string> contents() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator (folder))
            files[fs::relative (entry.path(), folder).string()] = entry.is_directory() ? "folder" : readText (entry.path());
        return files;
    }
};

TEST_P (CliPackRefusalTest, OneLineAndNothingWritten)
{
    const auto before = contents();
    const Outcome outcome = runCli (std::string ("pack ") + GetParam().arguments);
    EXPECT_EQ (outcome.exitCode, GetParam().exitCode);
    EXPECT_EQ (outcome.out, "");
    ASSERT_FALSE (outcome.err.empty());
    EXPECT_EQ (outcome.err.find ('\n'), outcome.err.size() - 1) << outcome.err;
    // Every pack refusal must start with the command's prefix.
    EXPECT_EQ (outcome.err.rfind ("vevidove pack: ", 0), 0u) << outcome.err;
    EXPECT_NE (outcome.err.find (GetParam().message), std::string::npos) << outcome.err;
    EXPECT_EQ (contents(), before);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, CliPackRefusalTest,
    ::testing::Values (
        PackRefusal { "NotMono", "--cell 1,1=a.wav --cell 1,2=stereo.wav pack.wav", "stereo.wav has 2 channels; IR files must be mono" },
        PackRefusal { "RatesDiffer", "--cell 1,1=a.wav --cell 2,1=r44.wav pack.wav", "r44.wav is at 44100 Hz, a.wav at 48000 Hz" },
        PackRefusal { "FileMissing", "--cell 1,1=a.wav --cell 2,2=none.wav pack.wav", "cannot read IR file none.wav: no such file" },
        PackRefusal { "FileUnreadable", "--cell 1,1=text.wav pack.wav", "cannot read IR file text.wav: " },
        PackRefusal { "FileEmpty", "--cell 1,1=a.wav --cell 1,2=empty.wav pack.wav", "empty.wav holds no samples" },
        PackRefusal { "CellTwice", "--cell 1,2=a.wav --cell 1,2=b.wav pack.wav", "cell 1,2 is given twice: a.wav and b.wav" },
        PackRefusal { "CellInListAndPattern", "--cells 'set/o{out}_i{in}.wav' --cell 1,2=a.wav pack.wav", "cell 1,2 is given twice: a.wav and set/o1_i2.wav" },
        PackRefusal { "CellWithAndWithoutLeadingZero", "--cells 'dup/o{out}_i{in}.wav' pack.wav", "cell 1,1 is given twice: dup/o01_i1.wav and dup/o1_i1.wav" },
        PackRefusal { "CellPastIns", "--ins 1 --cell 1,1=a.wav --cell 1,2=b.wav pack.wav", "cell 1,2 (b.wav) is past --ins 1" },
        PackRefusal { "CellPastOuts", "--outs 2 --cell 3,1=a.wav pack.wav", "cell 3,1 (a.wav) is past --outs 2" },
        PackRefusal { "OffDiagonal", "--mode one-to-one --cell 1,1=a.wav --cell 2,1=b.wav pack.wav", "cell 2,1 (b.wav) is off the diagonal" },
        PackRefusal { "OffDiagonalByPattern", "--mode one-to-one --cells 'set/o{out}_i{in}.wav' pack.wav", "cell 1,2 (set/o1_i2.wav) is off the diagonal" },
        PackRefusal { "NoCells", "pack.wav", "needs IR files: --cell OUT,IN=FILE or --cells PATTERN" },
        PackRefusal { "PatternMatchesNothing", "--cells 'x{out}_{in}.wav' pack.wav", "--cells 'x{out}_{in}.wav' matches no file in the current folder" },
        PackRefusal { "PatternFolderMissing", "--cells 'nowhere/o{out}_i{in}.wav' pack.wav", "--cells: cannot list nowhere: " },
        PackRefusal { "PatternWithoutIn", "--cells 'o{out}.wav' pack.wav", "--cells needs a file name holding {out} and {in} once each" },
        PackRefusal { "PatternInFolder", "--cells 'o{out}/i{in}.wav' pack.wav", "{out} and {in} belong in the file name" },
        PackRefusal { "PatternSplitsTwoWays", "--cells '{out}{in}.wav' pack.wav", "must each be followed by something other than a digit" },
        PackRefusal { "CellCountedFromZero", "--cell 0,1=a.wav pack.wav", "--cell needs OUT,IN=FILE with OUT and IN counted from 1 to 64, not '0,1=a.wav'" },
        PackRefusal { "CellWithoutFile", "--cell 1,1 pack.wav", "--cell needs OUT,IN=FILE" },
        PackRefusal { "CellWithoutValue", "pack.wav --cell", "option --cell needs a value" },
        PackRefusal { "FormatUnknown", "--format aiff --cell 1,1=a.wav pack.wav", "--format must be wav, w64 or caf, not aiff" },
        PackRefusal { "DepthUnknown", "--depth 32 --cell 1,1=a.wav pack.wav", "--depth must be float, 24 or 16, not 32" },
        PackRefusal { "ModeUnknown", "--mode matrix --cell 1,1=a.wav pack.wav", "--mode must be multi or one-to-one, not matrix" },
        PackRefusal { "NoOutput", "--cell 1,1=a.wav", "needs one OUTPUT file, got 0 operands" },
        PackRefusal { "OutputIsAnIrFile", "--cell 1,1=a.wav --cell 1,2=b.wav b", "OUTPUT b.wav is one of the IR files" },
        PackRefusal { "OutputFolderMissing", "--cell 1,1=a.wav nowhere/pack", "cannot write nowhere/pack.wav: No such file or directory", 1 },
        PackRefusal { "EachMonoWithoutCount", "--each a.wav pack.wav", "--each with the mono a.wav needs --ins N" },
        PackRefusal { "EachChannelsOtherThanIns", "--each stereo.wav --ins 3 pack.wav", "stereo.wav has 2 channels; --each needs one IR for every input" },
        PackRefusal { "EachWithCells", "--each a.wav --cell 1,1=b.wav pack.wav", "--each packs one IR file for every input; it excludes --cell" },
        PackRefusal { "EachWithMode", "--each a.wav --ins 2 --mode one-to-one pack.wav", "--each and --mode exclude each other" }),
    [] (const auto& info) { return std::string (info.param.name); });

// ---- bench

TEST_F (CliTest, BenchPrintsTheReportForItsBlockLengthAndRate)
{
    // At the default 48000 Hz, 0.1 s is 4800 samples: 4800 / 256 = 18.75, cut to 18 blocks, with
    // 256 / 48000 = 5.33333 ms per block. At 44100 Hz, 0.05 s is 2205 samples, which is 4 blocks
    // of 512 with 11.61 ms each. Zero seconds average 0 / 0 = nan, and no block lowers the
    // minimum. The thread count follows the inputs in both cases.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        { "bench --seconds 0.1",
          { "Simulated time: 0.1 s (4800 samples)\nAudio blocks processed: 18\nInput channels: 2\nOuput channels: 2\nProcessing threads: 2 \n",
            "Maximum allowed time for current audio buffer size (256 samples) : 5.33333 ms\n" } },
        { "bench --ins 16 --outs 16 --fft 2048 --block 512 --rate 44100 --seconds 0.05 --ir-length 3000 --mode one-to-one",
          { "Simulated time: 0.05 s (2205 samples)\nAudio blocks processed: 4\nInput channels: 16\nOuput channels: 16\nProcessing threads: 16 \n",
            "(512 samples) : 11.61 ms\n" } },
        { "bench --seconds 0", { "Simulated time: 0 s (0 samples)\n", "- Average time for process function: nan ms\n",
                                 "- Min. time for process function: 1e+06 ms (block #0)\n" } },
    };
    for (const auto& [arguments, pieces] : cases)
    {
        const Outcome outcome = runCli (arguments);
        ASSERT_EQ (outcome.exitCode, 0) << arguments << ": " << outcome.err;
        EXPECT_EQ (outcome.err, "") << arguments;
        EXPECT_EQ (outcome.out.rfind ("Done.\nBenchmark results:\n\n", 0), 0u) << outcome.out;
        for (const auto& piece : pieces)
            EXPECT_NE (outcome.out.find (piece), std::string::npos) << arguments << " lacks " << piece << " in\n" << outcome.out;
    }
}

// ---- SOFA matrices and IRs at another rate

/** Renders input through the matrix file and checks the output against a
    direct double-precision convolution with irs ([output][input]). */
void expectRenderedThrough (const Outcome& outcome, const fs::path& output, const Channels& input, const MN::Test::IrSet& irs, int rate)
{
    // ASSERT inside this helper returns only from it. The caller then goes on to its own checks.
    ASSERT_EQ (outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ (outcome.err, "");
    SF_INFO info {};
    const Channels rendered = readSound (output, info);
    const int lead = 512; // N/2 with the default FFT size
    // The length is taken from cell 0,0, so every cell in irs must have that length.
    const int length = (int) irs[0][0].size();
    ASSERT_EQ (info.channels, (int) irs.size());
    EXPECT_EQ (info.samplerate, rate);
    ASSERT_EQ (info.frames, lead + (int) input[0].size() + length - 1);

    Channels padded = input;
    for (auto& channel : padded)
        channel.resize ((size_t) info.frames, 0.0f);
    const Channels expected = MN::Test::referenceConvolution (padded, irs, (int) irs.size(), lead, false);
    EXPECT_LT (MN::Test::relativeError (rendered, expected), 1e-5);
}

struct SofaRenderCase
{
    const char* name;
    // Fills in both the SOFA content to write and the IRs expected after its delays are applied,
    // output by input.
    std::function<void (test::SofaContent&, MN::Test::IrSet&)> build;
    const char* options;
    const char* source; // the IR matrix line of the report
};

std::vector<MN::Test::IrSet> emitterMeasurements (int measurements, int receivers, int emitters, int n)
{
    std::vector<MN::Test::IrSet> all;
    for (int m = 0; m < measurements; ++m)
        all.push_back (MN::Test::makeIrSet (receivers, emitters, n, 70 + (uint32_t) m));
    return all;
}

const SofaRenderCase sofaRenderCases[] = {
    { "BinauralEightSpeakersGeneralFIR",
      [] (test::SofaContent& c, MN::Test::IrSet& irs) {
          const MN::Test::IrSet ears = MN::Test::makeIrSet (2, 8, 256, 21);
          c = test::measurementsFile ("GeneralFIR", ears);
          c.delay = { 0.0, 7.0 }; // the right ear later
          irs = test::delayed (ears, { std::vector<int> (8, 0), std::vector<int> (8, 7) });
      },
      "", "SOFA GeneralFIR, 8 measurements x 2 receivers x 256 samples" },
    { "SimpleFreeFieldHRIRMeasurementList",
      [] (test::SofaContent& c, MN::Test::IrSet& irs) {
          const MN::Test::IrSet ears = MN::Test::makeIrSet (2, 6, 100, 22);
          c = test::measurementsFile ("SimpleFreeFieldHRIR", ears);
          c.delayDimensions = { { "M", 6 }, { "R", 2 } };
          // The delays are laid out M x R, measurement-major: measurement 2 has (3, 4) and
          // measurement 5 has (9, 1). Choosing 5,1-2 therefore expects receiver 1 delays of 9, 0,
          // 3 and receiver 2 delays of 1, 0, 4.
          c.delay = { 0, 0, 3, 4, 0, 0, 0, 0, 9, 1, 0, 0 };
          irs = test::delayed ({ { ears[0][4], ears[0][0], ears[0][1] }, { ears[1][4], ears[1][0], ears[1][1] } },
                              { { 9, 0, 3 }, { 1, 0, 4 } });
      },
      "--measurements 5,1-2", "SOFA SimpleFreeFieldHRIR, 6 measurements x 2 receivers x 100 samples, measurements 5,1-2" },
    { "SingleRoomMIMOSRIRSecondMeasurement",
      [] (test::SofaContent& c, MN::Test::IrSet& irs) {
          const auto all = emitterMeasurements (2, 2, 3, 150);
          c = test::emittersFile (all, false);
          c.delayDimensions = { { "I", 1 }, { "R", 2 }, { "E", 3 } };
          c.delay = { 0, 5, 0, 2, 0, 0 };
          irs = test::delayed (all[1], { { 0, 5, 0 }, { 2, 0, 0 } });
      },
      "--measurement 2", "SOFA SingleRoomMIMOSRIR, 2 measurements x 2 receivers x 3 emitters x 150 samples, measurement 2" },
    { "SingleRoomMIMOSRIREmittersLast",
      [] (test::SofaContent& c, MN::Test::IrSet& irs) {
          const auto all = emitterMeasurements (1, 3, 2, 120);
          c = test::emittersFile (all, true);
          irs = all[0];
      },
      "", "SOFA SingleRoomMIMOSRIR, 1 measurement x 3 receivers x 2 emitters x 120 samples, measurement 1" },
};

class CliSofaRenderTest : public CliTest, public ::testing::WithParamInterface<SofaRenderCase>
{
};

TEST_P (CliSofaRenderTest, EqualsADirectConvolutionWithItsDelays)
{
    test::SofaContent content;
    MN::Test::IrSet irs;
    GetParam().build (content, irs);
    ASSERT_TRUE (test::writeSofaFile (folder / "matrix.sofa", content));
    // One input channel per matrix input, the inputs of output 0.
    const Channels input = MN::Test::makeNoise ((int) irs[0].size(), 2000, 31);
    writeSound (folder / "in.wav", input, 48000);

    const Outcome outcome = runCli (std::string ("render --ir matrix.sofa ") + GetParam().options + " in.wav out.wav");
    expectRenderedThrough (outcome, folder / "out.wav", input, irs, 48000);
    EXPECT_NE (outcome.out.find (std::string ("IR matrix: ") + GetParam().source + "\n"), std::string::npos) << outcome.out;
}

INSTANTIATE_TEST_SUITE_P (Conventions, CliSofaRenderTest, ::testing::ValuesIn (sofaRenderCases),
                          [] (const auto& info) { return std::string (info.param.name); });

class CliSofaRefusalTest : public CliTest, public ::testing::WithParamInterface<BadInputCase>
{
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        // Each file fails in its own way. wide.sofa has 65 measurements, one past 64. unknown.sofa
        // names another convention, and mismatched.sofa lays its delays out M x E. truncated.sofa
        // loses its last 1000 bytes.
        const MN::Test::IrSet ears = MN::Test::makeIrSet (2, 3, 64, 23);
        ASSERT_TRUE (test::writeSofaFile (folder / "ok.sofa", test::measurementsFile ("GeneralFIR", ears)));
        ASSERT_TRUE (test::writeSofaFile (folder / "mimo.sofa", test::emittersFile (emitterMeasurements (2, 2, 3, 16), false)));
        ASSERT_TRUE (test::writeSofaFile (folder / "wide.sofa", test::measurementsFile ("GeneralFIR", MN::Test::makeIrSet (2, 65, 8, 24))));
        auto unknown = test::measurementsFile ("GeneralFIR", ears);
        unknown.convention = "FreeFieldDirectivityTF";
        ASSERT_TRUE (test::writeSofaFile (folder / "unknown.sofa", unknown));
        auto mismatched = test::measurementsFile ("GeneralFIR", ears);
        mismatched.delayDimensions = { { "M", 3 }, { "E", 1 } };
        mismatched.delay = { 0.0, 0.0, 0.0 };
        ASSERT_TRUE (test::writeSofaFile (folder / "mismatched.sofa", mismatched));
        ASSERT_TRUE (test::writeSofaFile (folder / "truncated.sofa", test::measurementsFile ("GeneralFIR", ears)));
        // Cutting the file short leaves a file that netCDF cannot read.
        fs::resize_file (folder / "truncated.sofa", fs::file_size (folder / "truncated.sofa") - 1000);
        writeSound (folder / "in3.wav", MN::Test::makeNoise (3, 300, 25), 48000);
        writeSound (folder / "in2.wav", MN::Test::makeNoise (2, 300, 26), 48000);
        writeSound (folder / "in3at44.wav", MN::Test::makeNoise (3, 300, 27), 44100);
    }
};

TEST_P (CliSofaRefusalTest, OneLineAndNoOutput)
{
    expectOneLineRefusal (runCli (GetParam().arguments), GetParam().message);
    EXPECT_EQ (strayFiles ({ "ok.sofa", "mimo.sofa", "wide.sofa", "unknown.sofa", "mismatched.sofa", "truncated.sofa", "in3.wav", "in2.wav",
                             "in3at44.wav" }),
               std::vector<std::string> {});
}

INSTANTIATE_TEST_SUITE_P (
    Cases, CliSofaRefusalTest,
    ::testing::Values (
        BadInputCase { "TooManyMeasurements", "render --ir wide.sofa in3.wav out.wav",
                       "wide.sofa holds 65 measurements, more than the 64 inputs a matrix can have; choose up to 64 with --measurements" },
        BadInputCase { "UnknownConvention", "render --ir unknown.sofa in3.wav out.wav",
                       "vevidove render: cannot open IR file unknown.sofa: SOFA convention \"FreeFieldDirectivityTF\" is not one vevidove reads" },
        BadInputCase { "MismatchedDimensions", "render --ir mismatched.sofa in3.wav out.wav",
                       "its Data.Delay is laid out M x E, which does not match Data.IR's M x R x N" },
        BadInputCase { "Truncated", "render --ir truncated.sofa in3.wav out.wav",
                       "cannot open IR file truncated.sofa: it cannot be read as a SOFA (netCDF-4) file: NetCDF: HDF error" },
        BadInputCase { "InputChannelsOtherThanMeasurements", "render --ir ok.sofa in2.wav out.wav",
                       "ok.sofa maps 3 measurements to the inputs, not 2" },
        BadInputCase { "MeasurementListPastTheEnd", "render --ir ok.sofa --measurements 1,2,4 in3.wav out.wav",
                       "--measurements names measurement 4, past the 3 of ok.sofa" },
        BadInputCase { "MeasurementListMalformed", "render --ir ok.sofa --measurements 3-1 in3.wav out.wav",
                       "--measurements needs numbers from 1 and ranges like 1,5,9-12, not '3-1'" },
        BadInputCase { "OneMeasurementOfGeneralFir", "render --ir ok.sofa --measurement 2 in3.wav out.wav",
                       "--measurement chooses the measurement of a SingleRoomMIMOSRIR file" },
        BadInputCase { "MeasurementPastTheEnd", "render --ir mimo.sofa --measurement 3 in3.wav out.wav",
                       "--measurement 3 is past the 2 measurements of mimo.sofa" },
        BadInputCase { "OneToOne", "render --ir ok.sofa --mode one-to-one in3.wav out.wav", "ok.sofa is a SOFA file, which loads as a Multi matrix only" },
        BadInputCase { "Each", "render --ir ok.sofa --each in3.wav out.wav", "--each is for sound files; ok.sofa is a SOFA file" },
        BadInputCase { "RatesDifferWithoutResample", "render --ir ok.sofa in3at44.wav out.wav",
                       "in3at44.wav is at 44100 Hz, the IR file at 48000 Hz (--resample converts the IRs)" },
        BadInputCase { "MeasurementsOfASoundFile", "render --ir in2.wav --measurements 1 in2.wav out.wav",
                       "--measurements is for SOFA files; in2.wav is a sound file" },
        BadInputCase { "JackTooManyMeasurements", "jack --ir wide.sofa", "more than the 64 inputs a matrix can have" },
        BadInputCase { "PackSofaWithCells", "pack --sofa ok.sofa --cell 1,1=in2.wav out.wav", "--sofa packs a SOFA file's whole matrix; it excludes --cell and --cells" },
        BadInputCase { "PackSofaTruncated", "pack --sofa truncated.sofa out.wav", "cannot open IR file truncated.sofa" },
        BadInputCase { "PackSofaAtAnotherRateWithoutResample", "pack --sofa ok.sofa --rate 44100 out.wav",
                       "ok.sofa is at 48000 Hz, --rate asks for 44100 Hz; the IR files must share one rate (--resample converts them)" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (CliTest, A44kMatrixRenderedAt48kMatchesAnIndependentlyResampledOne)
{
    // Band-limited IRs, so the two resamplers differ only by their passband error.
    const int rate = 44100;
    MN::Test::IrSet at44 (2, std::vector<std::vector<float>> (2));
    Channels irFile (2);
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 2; ++i)
        {
            at44[o][i] = test::bandLimitedIr (MN::Test::makeIr (400, 80 + (uint32_t) (o * 2 + i)), 0.7);
            irFile[o].insert (irFile[o].end(), at44[o][i].begin(), at44[o][i].end());
        }
    writeSound (folder / "ir44.wav", irFile, rate);
    const Channels input = MN::Test::makeNoise (2, 3000, 32);
    writeSound (folder / "in48.wav", input, 48000);

    // 400 samples at 44100 Hz become round(400 * 48000 / 44100) = round(435.37) = 435 samples at
    // 48000 Hz.
    const size_t length = (size_t) std::lround (at44[0][0].size() * 48000.0 / rate);
    MN::Test::IrSet at48 (2, std::vector<std::vector<float>> (2));
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 2; ++i)
        {
            const auto reference = test::resampleReference (at44[o][i], rate, 48000, length);
            at48[o][i].assign (reference.begin(), reference.end());
        }

    const Outcome refused = runCli ("render --ir ir44.wav in48.wav out.wav");
    // Without --resample, a difference in rate is refused, and no file is written.
    EXPECT_EQ (refused.err, "vevidove render: in48.wav is at 48000 Hz, the IR file at 44100 Hz (--resample converts the IRs)\n");
    EXPECT_FALSE (fs::exists (folder / "out.wav"));

    const Outcome outcome = runCli ("render --ir ir44.wav --ins 2 --resample --verbose in48.wav out.wav");
    ASSERT_EQ (outcome.exitCode, 0) << outcome.err;
    EXPECT_NE (outcome.out.find ("IR matrix resampled from 44100 Hz to 48000 Hz\n"), std::string::npos) << outcome.out;
    // --verbose also names each resampled file on stderr.
    EXPECT_NE (outcome.err.find ("resampled from 44100 Hz to 48000 Hz: ir44.wav\n"), std::string::npos) << outcome.err;
    SF_INFO info {};
    const Channels rendered = readSound (folder / "out.wav", info);
    ASSERT_EQ (info.frames, 512 + 3000 + (int) length - 1);
    Channels padded = input;
    for (auto& channel : padded)
        channel.resize ((size_t) info.frames, 0.0f);
    const Channels expected = MN::Test::referenceConvolution (padded, at48, 2, 512, false);
    // The bound is looser than the 1e-5 of the other renders, because the two resamplers differ
    // slightly.
    EXPECT_LT (MN::Test::relativeError (rendered, expected), 5e-5);
}

TEST_F (CliTest, PackWritesASofaMatrixAsAMultiFileAtItsRateOrResampled)
{
    const MN::Test::IrSet ears = MN::Test::makeIrSet (2, 8, 256, 33);
    auto content = test::measurementsFile ("GeneralFIR", ears);
    // The delays are 3 samples for the first receiver and 0 for the second, so every IR grows to
    // 256 + 3 = 259 samples.
    content.delay = { 3.0, 0.0 };
    ASSERT_TRUE (test::writeSofaFile (folder / "hrir.sofa", content));
    const MN::Test::IrSet expected = test::delayed (ears, { std::vector<int> (8, 3), std::vector<int> (8, 0) });

    const Outcome packed = runCli ("pack --sofa hrir.sofa --measurements 8,1 binaural");
    ASSERT_EQ (packed.exitCode, 0) << packed.err;
    EXPECT_EQ (packed.out, "Packed SOFA GeneralFIR, 8 measurements x 2 receivers x 256 samples, measurements 8,1 into a Multi matrix of "
                           "2 inputs x 2 outputs with 259-sample IRs at 48000 Hz: binaural.wav (WAV, 32-bit float)\n");
    SF_INFO info {};
    const Channels file = readSound (folder / "binaural.wav", info);
    ASSERT_EQ (info.channels, 2);
    ASSERT_EQ (info.frames, 2 * 259);
    for (int o = 0; o < 2; ++o)
    {
        // Measurements 8,1 become inputs 1 and 2, so each output channel holds measurement 8's IR
        // followed by measurement 1's.
        std::vector<float> channel = expected[o][7];
        channel.insert (channel.end(), expected[o][0].begin(), expected[o][0].end());
        EXPECT_EQ (file[o], channel) << "output " << o;
    }

    const Outcome resampled = runCli ("pack --sofa hrir.sofa --rate 44100 --resample binaural44");
    ASSERT_EQ (resampled.exitCode, 0) << resampled.err;
    // 259 samples at 48000 Hz become 259 * 44100 / 48000 = 237.96, rounded to 238. With no
    // --measurements, all 8 measurements are packed.
    EXPECT_NE (resampled.out.find ("with 238-sample IRs at 44100 Hz"), std::string::npos) << resampled.out;
    EXPECT_NE (resampled.out.find ("IR matrix resampled from 48000 Hz to 44100 Hz\n"), std::string::npos) << resampled.out;
    readSound (folder / "binaural44.wav", info);
    EXPECT_EQ (info.samplerate, 44100);
    EXPECT_EQ (info.frames, 8 * 238);
}

TEST_F (CliTest, PackResamplesCellsAtAnotherRateOnlyWhenAsked)
{
    std::mt19937 random (41);
    writeSound (folder / "a.wav", { noise (480, random) }, 48000);
    writeSound (folder / "b.wav", { noise (441, random) }, 44100);

    // Cells at two different rates are refused with exit code 2 unless --resample is given.
    EXPECT_EQ (runCli ("pack --cell 1,1=a.wav --cell 2,1=b.wav out").exitCode, 2);
    const Outcome outcome = runCli ("pack --cell 1,1=a.wav --cell 2,1=b.wav --resample out");
    ASSERT_EQ (outcome.exitCode, 0) << outcome.err;
    // b's 441 samples at 44100 Hz become 441 * 48000 / 44100 = 480, the length of a.
    EXPECT_NE (outcome.out.find ("with 480-sample IRs at 48000 Hz"), std::string::npos) << outcome.out;
    EXPECT_NE (outcome.out.find ("1 IR resampled to 48000 Hz\n"), std::string::npos) << outcome.out;
}

TEST_F (CliTest, PackResampledCellsOfOneGainPlayAtOneLevel)
{
    // Two responses of gain 1 (their samples sum to 1), at 44.1 and 96 kHz,
    // smooth pulses whose spectrum is all below both Nyquist frequencies.
    const auto unitPulse = [] (int length) {
        const double pi = 3.14159265358979323846;
        std::vector<float> pulse ((size_t) length);
        double sum = 0.0;
        for (int n = 0; n < length; ++n)
        {
            const double x = 2.0 * pi * (n + 1) / (length + 1);
            sum += pulse[(size_t) n] = (float) (0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2 * x) - 0.01168 * std::cos (3 * x));
        }
        // Dividing by the sum makes each pulse's samples add up to 1, a gain of 1 at 0 Hz.
        for (float& x : pulse)
            x = (float) (x / sum);
        return pulse;
    };
    writeSound (folder / "at44.wav", { unitPulse (40) }, 44100);
    writeSound (folder / "at96.wav", { unitPulse (80) }, 96000);

    const Outcome outcome = runCli ("pack --cell 1,1=at44.wav --cell 2,1=at96.wav --rate 48000 --resample out");
    ASSERT_EQ (outcome.exitCode, 0) << outcome.err;
    SF_INFO info {};
    const Channels packed = readSound (folder / "out.wav", info);
    ASSERT_EQ (info.channels, 2);
    EXPECT_EQ (info.samplerate, 48000);
    for (int o = 0; o < 2; ++o)
    {
        double gain = 0.0;
        for (float x : packed[(size_t) o])
            gain += x;
        // After resampling, the samples must still sum to 1 within 0.01 dB, a factor between about
        // 0.99885 and 1.00115.
        EXPECT_NEAR (20.0 * std::log10 (gain), 0.0, 0.01) << "output " << o + 1;
    }
}

} // namespace
} // namespace MN

// A load that takes a while shows it is still running, on a terminal only, and
// leaves no trace once done.
TEST (LoadTicker, DrawsAfterTheQuietTimeAndClearsItsLine)
{
    struct Case
    {
        bool draw;
        std::chrono::milliseconds loadTakes;
        bool expectLine;
    };
    // The quiet time is 100 ms. A 400 ms load on a terminal draws a line, a 10 ms load ends before
    // anything is drawn, and without a terminal nothing is drawn at all.
    const Case cases[] = {
        { true, std::chrono::milliseconds (400), true },
        { true, std::chrono::milliseconds (10), false },   // quicker than the quiet time
        { false, std::chrono::milliseconds (400), false }, // not a terminal
    };
    for (const Case& c : cases)
    {
        // A temporary file stands in for the terminal, so what the ticker wrote can be read back.
        std::FILE* stream = std::tmpfile();
        ASSERT_NE (stream, nullptr);
        {
            const MN::Cli::LoadTicker ticker ("loading ir.wav", stream, c.draw, std::chrono::milliseconds (100));
            std::this_thread::sleep_for (c.loadTakes);
        }
        std::rewind (stream);
        std::string text;
        for (int ch; (ch = std::fgetc (stream)) != EOF;)
            text += static_cast<char> (ch);
        std::fclose (stream);
        if (! c.expectLine)
        {
            EXPECT_EQ (text, "");
            continue;
        }
        EXPECT_NE (text.find ("\rloading ir.wav... 0."), std::string::npos) << text;
        // Ends by blanking the line and returning to its start.
        ASSERT_GE (text.size(), 2u);
        // Blanking the line ends with a space and then a carriage return, which puts the cursor
        // back at the start of the line.
        EXPECT_EQ (text.back(), '\r');
        EXPECT_EQ (text[text.size() - 2], ' ');
    }
}
