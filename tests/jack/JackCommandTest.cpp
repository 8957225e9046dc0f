// vevidove jack as a user runs it, against a JACK server of the test's own
// (dummy backend, 48000 Hz, periods of 256): a player client feeds its inputs,
// a recorder client takes its outputs, and the recording is held against a
// direct convolution.

#include "Alignment.h"
#include "CliProcess.h"
#include "JackServer.h"
#include "JackTestClient.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <thread>

namespace MN::Test
{
namespace
{

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int rate = 48000;
constexpr int period = 256;
constexpr int channels = 4;

std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find ('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back (text.substr (start, end - start));
    if (start < text.size())
        lines.push_back (text.substr (start));
    return lines;
}

/** xruns and late blocks the program counted, from its last line; -1 when missing. */
int64_t disturbancesReported (const std::string& out)
{
    const auto lines = linesOf (out);
    long long xruns = 0, late = 0;
    if (lines.empty() || std::sscanf (lines.back().c_str(), "Stopped after %lld xruns and %lld late blocks", &xruns, &late) != 2)
        return -1;
    return xruns + late;
}

class JackCommand : public ::testing::Test
{
public:
    void SetUp() override
    {
        std::string problem;
        ASSERT_TRUE (server.start (problem)) << problem;
    }

    /** The program on a Multi matrix of `inputs` inputs (the test's files do not record them). */
    std::unique_ptr<CliProcess> runJack (int inputs, const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments { "jack", "--ir", matrix.string(), "--ins", std::to_string (inputs), "--connect-in", "^vvplayer:",
                                             "--connect-out", "^vvrecorder:" };
        arguments.insert (arguments.end(), options.begin(), options.end());
        return std::make_unique<CliProcess> (VEVIDOVE_CLI, arguments, folder.getPath());
    }

    /** Stops the program as a user would and checks it went quietly; its count of xruns and late blocks. */
    int64_t stop (CliProcess& program)
    {
        program.sendSignal (SIGTERM);
        EXPECT_EQ (program.wait (20s), 0) << program.readStderr();
        EXPECT_EQ (program.readStderr(), "");
        return disturbancesReported (program.readStdout());
    }

    JackServer server { rate, period };
    test::TemporaryFolder folder { "vevidove-jack" };
    fs::path matrix = folder / "matrix.wav";
};

Signal quietNoise (int frames, uint32_t seed)
{
    Signal noise = makeNoise (channels, frames, seed);
    for (auto& c : noise)
        for (auto& x : c)
            x *= 0.25f;
    return noise;
}

/** A player and a recorder for the program to connect to when it starts. */
struct Session
{
    Session (int seconds, uint32_t seed)
        : source (quietNoise (seconds * rate, seed)),
          player ("vvplayer", source, 0, 0),
          recorder ("vvrecorder", {}, channels, seconds * rate)
    {
    }

    bool isConnected() const
    {
        return player.isOpen() && recorder.isOpen() && player.waitUntilConnected (20s) && recorder.waitUntilConnected (20s);
    }

    /** Plays the noise and records until the recording is full; during runs meanwhile. */
    void record (const std::function<void()>& during = {})
    {
        player.start();
        recorder.start();
        if (during)
            during();
        EXPECT_TRUE (recorder.waitUntilRecorded (60s));
    }

    const Signal& recording() const { return recorder.getRecording(); }
    int recordedLength() const { return static_cast<int> (recorder.getRecording()[0].size()); }
    /** The recording's first frame minus the source's. */
    int64_t offset() const { return recorder.getStartFrame() - player.getStartFrame(); }
    int64_t xruns() const { return player.getXruns() + recorder.getXruns(); }

    Signal source;
    JackTestClient player;
    JackTestClient recorder;
};

std::string describeDisturbances (const CliProcess& program, const Session& session)
{
    const auto lines = linesOf (program.readStdout());
    return "the program: " + (lines.empty() ? std::string ("nothing") : lines.back()) + "; the test clients: "
         + std::to_string (session.xruns()) + " xruns";
}

// A sanitizer build runs the program several times slower: there, periods that
// are always late say nothing about the engine.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define EVERY_ATTEMPT_DISTURBED() GTEST_SKIP() << "every attempt was disturbed by xruns or late blocks in this sanitizer build"
#else
#define EVERY_ATTEMPT_DISTURBED() FAIL() << "every attempt was disturbed by xruns or late blocks"
#endif

// A busy machine can make a period late (an xrun) or a worker miss its
// deadline (a late block): the output then differs for reasons of timing, not
// of the engine. Such an attempt is run again; a mismatch in an undisturbed one fails.
constexpr int attempts = 5;

/** Plays noise through `vevidove jack OPTIONS` until an attempt is undisturbed,
    and compares what it recorded with the direct convolution through irs. */
void expectPlaysLikeTheDirectConvolution (JackCommand& test, const IrSet& irs, bool oneToOne, const std::vector<std::string>& options,
                                          const std::string& describedAs, uint32_t seed)
{
    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        Session session (1, seed + static_cast<uint32_t> (attempt));
        auto program = test.runJack (channels, options);
        ASSERT_TRUE (session.isConnected()) << program->readStderr();
        session.record();
        const int64_t disturbances = test.stop (*program) + session.xruns();
        EXPECT_NE (program->readStdout().find (describedAs), std::string::npos) << program->readStdout();

        const Signal reference = referenceConvolution (session.source, irs, channels, 0, oneToOne);
        // N/2 and whatever the graph adds, in whole periods.
        const Alignment found = findDelay (session.recording(), reference, session.offset(), 512, 512 + 4 * period, 0, 8192);
        const double error = relativeError (session.recording(), shifted (reference, session.offset() - found.delay, session.recordedLength()));
        if (error < 1e-5)
            return;
        ASSERT_NE (disturbances, 0) << "error " << error << " at delay " << found.delay << " without an xrun or a late block";
        std::printf ("attempt %d disturbed (%s), error %g\n", attempt, describeDisturbances (*program, session).c_str(), error);
    }
    EVERY_ATTEMPT_DISTURBED();
}

TEST_F (JackCommand, PlaysTheMatrixLikeADirectConvolution)
{
    const IrSet irs = makeIrSet (channels, channels, 700, 1);
    ASSERT_TRUE (writeMultiMatrix (matrix, irs, rate));
    expectPlaysLikeTheDirectConvolution (*this, irs, false, {}, "4 x 4 Multi, IRs of 700, N 1024 (delay 512 samples)", 10);
}

// --each: a mono reverb on every input c, heard on output c only.
TEST_F (JackCommand, EachPlaysOneIrOnEveryChannel)
{
    const IrSet mono = makeIrSet (1, 1, 600, 11);
    ASSERT_TRUE (writeMultiMatrix (matrix, mono, rate));
    IrSet irs (channels, std::vector<std::vector<float>> (channels));
    for (int c = 0; c < channels; ++c)
        irs[static_cast<size_t> (c)][static_cast<size_t> (c)] = mono[0][0];
    expectPlaysLikeTheDirectConvolution (*this, irs, true, { "--each" }, "4 x 4 One-to-One, IRs of 600", 20);
}

// The watcher sees the rewrite at its next poll, waits the settle pause and
// reloads; the engine takes the new matrix at a period start and crossfades
// over one block: sample p of it is new * p / 256 + old * (1 - p / 256).
TEST_F (JackCommand, AutoreloadCrossfadesToTheRewrittenMatrixInOneBlock)
{
    constexpr int seconds = 4;
    constexpr int reloadPeriodMs = 100;
    constexpr int settleMs = 1000;
    const IrSet oldIrs = makeIrSet (channels, channels, 400, 2);
    const IrSet newIrs = makeIrSet (channels, channels, 300, 3);

    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        ASSERT_TRUE (writeMultiMatrix (matrix, oldIrs, rate));
        Session session (seconds, 20 + static_cast<uint32_t> (attempt));
        auto program = runJack (channels, { "--autoreload", "--reload-period", std::to_string (reloadPeriodMs) });
        ASSERT_TRUE (session.isConnected()) << program->readStderr();
        int64_t writeStart = 0, writeEnd = 0;
        session.record ([&] {
            while (session.recorder.getRecordedFrames() < rate * 7 / 10)
                std::this_thread::sleep_for (5ms);
            writeStart = session.recorder.getRecordedFrames();
            ASSERT_TRUE (writeMultiMatrix (matrix, newIrs, rate)); // in place, as an editor saves
            writeEnd = session.recorder.getRecordedFrames() + period;
        });
        const int64_t disturbances = stop (*program) + session.xruns();
        EXPECT_NE (program->readStdout().find ("Reloaded " + matrix.string() + ": IRs of 300 samples"), std::string::npos)
            << program->readStdout();

        const int length = session.recordedLength();
        const Signal& recording = session.recording();
        const Signal oldReference = referenceConvolution (session.source, oldIrs, channels, 0, false);
        const Alignment found = findDelay (recording, oldReference, session.offset(), 512, 512 + 4 * period, 0, 8192);
        const int64_t shift = session.offset() - found.delay;
        const Signal oldRef = shifted (oldReference, shift, length);
        const Signal newRef = shifted (referenceConvolution (session.source, newIrs, channels, 0, false, static_cast<int> (writeStart)), shift, length);
        const double scale = std::max (peak (oldRef), peak (newRef));

        // The recorder's periods are the program's, so the fade fills one of them.
        const auto blockError = [&] (int block, const Signal& expected) {
            double worst = 0.0;
            for (size_t c = 0; c < recording.size(); ++c)
                for (size_t t = static_cast<size_t> (block * period); t < static_cast<size_t> ((block + 1) * period); ++t)
                    worst = std::max (worst, std::abs (static_cast<double> (recording[c][t]) - expected[c][t]));
            return worst / scale;
        };
        const int blocks = length / period;
        int fadeBlock = 0;
        while (fadeBlock < blocks && blockError (fadeBlock, oldRef) < 1e-5)
            ++fadeBlock;
        Signal fade = oldRef;
        for (size_t c = 0; c < fade.size() && fadeBlock < blocks; ++c)
            for (int p = 0; p < period; ++p)
            {
                const auto t = static_cast<size_t> (fadeBlock * period + p);
                const double ramp = static_cast<double> (p) / period;
                fade[c][t] = static_cast<float> (newRef[c][t] * ramp + oldRef[c][t] * (1.0 - ramp));
            }
        const double fadeError = fadeBlock < blocks ? blockError (fadeBlock, fade) : 1.0;
        int newBlocks = 0;
        while (fadeBlock + 1 + newBlocks < blocks && blockError (fadeBlock + 1 + newBlocks, newRef) < 1e-5)
            ++newBlocks;
        const bool newAfter = fadeBlock + 1 + newBlocks == blocks;

        if (fadeError < 1e-5 && newAfter)
        {
            const int64_t fadeStart = static_cast<int64_t> (fadeBlock) * period;
            // The dummy backend keeps time with the clock only roughly: a tenth of the pause is left as slack.
            EXPECT_GE (fadeStart, writeStart + settleMs * rate / 1000 * 9 / 10) << "reloaded before the settle pause was over";
            // A generous second on top, for loading and a busy machine.
            EXPECT_LE (fadeStart, writeEnd + (reloadPeriodMs + settleMs + 1000) * rate / 1000);
            return;
        }
        ASSERT_NE (disturbances, 0) << "without an xrun or a late block: the old matrix until block " << fadeBlock << " of "
                                    << blocks << " (delay " << found.delay << "), the fade there " << fadeError
                                    << ", the new matrix for " << newBlocks << " blocks after it";
        std::printf ("attempt %d disturbed (%s)\n", attempt, describeDisturbances (*program, session).c_str());
    }
    EVERY_ATTEMPT_DISTURBED();
}

// A longer period than N/2 raises N to twice the period: the delay grows to
// 1024, and the matrix stays.
TEST_F (JackCommand, ABufferSizeChangeRebuildsForTheNewPeriodWithTheSameMatrix)
{
    const IrSet irs = makeIrSet (channels, channels, 500, 4);
    ASSERT_TRUE (writeMultiMatrix (matrix, irs, rate));

    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        Session session (1, 30 + static_cast<uint32_t> (attempt));
        auto program = runJack (channels, {});
        ASSERT_TRUE (session.isConnected()) << program->readStderr();
        // Returns once every client has taken the new size.
        ASSERT_EQ (jack_set_buffer_size (session.player.getClient(), 1024), 0);
        ASSERT_EQ (jack_get_buffer_size (session.player.getClient()), 1024u);
        session.record();
        const int64_t disturbances = stop (*program) + session.xruns();

        const Signal reference = referenceConvolution (session.source, irs, channels, 0, false);
        const Alignment found = findDelay (session.recording(), reference, session.offset(), 512, 1024 + 4 * 1024, 0, 16384);
        const double error = relativeError (session.recording(), shifted (reference, session.offset() - found.delay, session.recordedLength()));
        if (error < 1e-5)
        {
            EXPECT_GE (found.delay, 1024);
            return;
        }
        ASSERT_NE (disturbances, 0) << "error " << error << " at delay " << found.delay << " without an xrun or a late block";
        std::printf ("attempt %d disturbed (%s), error %g\n", attempt, describeDisturbances (*program, session).c_str(), error);
    }
    EVERY_ATTEMPT_DISTURBED();
}

/** Late blocks the program counted, from its last line; -1 when missing. */
int64_t lateBlocksReported (const std::string& out)
{
    const auto lines = linesOf (out);
    long long xruns = 0, late = 0;
    if (lines.empty() || std::sscanf (lines.back().c_str(), "Stopped after %lld xruns and %lld late blocks", &xruns, &late) != 2)
        return -1;
    return late;
}

// Each change of the server's buffer size rebuilds the filters between two
// blocks, sometimes while a period still owes level work: the program keeps
// running through ten of them and then plays the matrix exactly.
TEST_F (JackCommand, BufferSizeSwitchedBackAndForthKeepsPlayingExactly)
{
    // A 2 x 2 matrix long enough against the period for slower levels, whose
    // work spreads over later blocks.
    constexpr int stereo = 2;
    constexpr int irLength = 20000;
    const IrSet irs = makeIrSet (stereo, stereo, irLength, 6);
    ASSERT_TRUE (writeMultiMatrix (matrix, irs, rate));
    constexpr int recordFrames = rate / 4;
    constexpr int maxDelay = 2048 + 4 * 1024;

    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        Signal source = quietNoise (rate, 60 + static_cast<uint32_t> (attempt));
        source.resize (stereo);
        JackTestClient player ("vvplayer", source, 0, 0);
        JackTestClient recorder ("vvrecorder", {}, stereo, recordFrames);
        auto program = runJack (stereo, {});
        ASSERT_TRUE (player.isOpen() && recorder.isOpen() && player.waitUntilConnected (20s) && recorder.waitUntilConnected (20s))
            << program->readStderr();

        // The program plays silence through the switches: the frame clock
        // across them does not say how much of a source a player got out.
        for (int change = 0; change < 10; ++change)
        {
            // Returns once every client has taken the new size.
            ASSERT_EQ (jack_set_buffer_size (player.getClient(), change % 2 == 0 ? 1024 : period), 0);
            std::this_thread::sleep_for (60ms);
            ASSERT_FALSE (program->hasEnded()) << "ended at switch " << change + 1 << ": " << program->readStderr();
        }
        ASSERT_EQ (jack_get_buffer_size (player.getClient()), static_cast<jack_nframes_t> (period));
        std::this_thread::sleep_for (300ms);
        const int64_t xrunsBefore = player.getXruns() + recorder.getXruns();
        player.start();
        recorder.start();
        ASSERT_TRUE (recorder.waitUntilRecorded (60s));
        const int64_t xrunsWhileRecorded = player.getXruns() + recorder.getXruns() - xrunsBefore;
        const int64_t lateBlocks = (stop (*program), lateBlocksReported (program->readStdout()));
        // The new delay is said after the switches.
        EXPECT_NE (program->readStdout().find ("Period now " + std::to_string (period) + ": N "), std::string::npos) << program->readStdout();

        // The reference only around the recording: the source before it, as far as an IR and the delay reach.
        const int64_t offset = recorder.getStartFrame() - player.getStartFrame();
        ASSERT_LT (offset + recordFrames, static_cast<int64_t> (source[0].size())) << "the source ended before the recording";
        const int64_t base = std::max<int64_t> (0, offset - maxDelay - irLength);
        const Signal window = slice (source, static_cast<int> (base), static_cast<int> (offset + recordFrames));
        const Signal reference = referenceConvolution (window, irs, stereo, 0, false, static_cast<int> (offset - base - maxDelay));
        const Alignment found = findDelay (recorder.getRecording(), reference, offset - base, 512, maxDelay, 0, 8192);
        const double error = relativeError (recorder.getRecording(), shifted (reference, offset - base - found.delay, recordFrames));
        if (error < 1e-5)
            return;
        ASSERT_TRUE (xrunsWhileRecorded > 0 || lateBlocks != 0)
            << "error " << error << " at delay " << found.delay << " without an xrun or a late block while recording";
        std::printf ("attempt %d disturbed (%lld xruns, %lld late blocks), error %g\n", attempt, static_cast<long long> (xrunsWhileRecorded),
                     static_cast<long long> (lateBlocks), error);
    }
    EVERY_ATTEMPT_DISTURBED();
}

TEST_F (JackCommand, SignalsEndItCleanlyWithItsPortsGone)
{
    ASSERT_TRUE (writeMultiMatrix (matrix, makeIrSet (2, 2, 100, 5), rate));
    for (int signal : { SIGINT, SIGTERM })
    {
        JackTestClient observer ("vvobserver", {}, 0, 0);
        CliProcess program (VEVIDOVE_CLI, { "jack", "--ir", matrix.string(), "--ins", "2", "--name", "vvconvolver" }, folder.getPath());
        const auto portsOf = [&] {
            const char** names = jack_get_ports (observer.getClient(), "^vvconvolver:", nullptr, 0);
            int count = 0;
            while (names != nullptr && names[count] != nullptr)
                ++count;
            jack_free (names);
            return count;
        };
        for (int wait = 0; wait < 2000 && portsOf() < 4; ++wait)
            std::this_thread::sleep_for (10ms);
        ASSERT_EQ (portsOf(), 4) << program.readStderr();

        program.sendSignal (signal);
        EXPECT_EQ (program.wait (20s), 0) << strsignal (signal) << ": " << program.readStderr();
        EXPECT_EQ (program.readStderr(), "") << strsignal (signal);
        EXPECT_NE (program.readStdout().find ("Stopped after "), std::string::npos) << program.readStdout();
        EXPECT_EQ (portsOf(), 0) << strsignal (signal);
    }
}

TEST_F (JackCommand, EndsWithOneLineWhenTheServerGoesAway)
{
    ASSERT_TRUE (writeMultiMatrix (matrix, makeIrSet (2, 2, 100, 6), rate));
    CliProcess program (VEVIDOVE_CLI, { "jack", "--ir", matrix.string(), "--ins", "2" }, folder.getPath());
    {
        JackTestClient observer ("vvobserver", {}, 0, 0);
        for (int wait = 0; wait < 2000 && jack_port_by_name (observer.getClient(), "vevidove:out_2") == nullptr; ++wait)
            std::this_thread::sleep_for (10ms);
        ASSERT_NE (jack_port_by_name (observer.getClient(), "vevidove:out_2"), nullptr) << program.readStderr();
    }
    server.stop();

    EXPECT_EQ (program.wait (20s), 1);
    const auto lines = linesOf (program.readStderr());
    ASSERT_EQ (lines.size(), 1u) << program.readStderr();
    EXPECT_EQ (lines[0].rfind ("vevidove jack: the JACK server \"" + server.getName() + "\" went away", 0), 0u) << lines[0];
}

// A server that stops running the client without a word (frozen here; pipewire-jack
// killed may call no shutdown callback) counts as gone after 2 s.
TEST_F (JackCommand, EndsWithOneLineWhenTheServerStopsRunningIt)
{
    ASSERT_TRUE (writeMultiMatrix (matrix, makeIrSet (2, 2, 100, 8), rate));
    CliProcess program (VEVIDOVE_CLI, { "jack", "--ir", matrix.string(), "--ins", "2" }, folder.getPath());
    // Frozen once the client runs: a request to the server at start would wait for it.
    for (int wait = 0; wait < 2000 && program.readStdout().find ("JACK client ") == std::string::npos; ++wait)
        std::this_thread::sleep_for (10ms);
    ASSERT_NE (program.readStdout().find ("JACK client "), std::string::npos) << program.readStderr();
    std::this_thread::sleep_for (300ms);
    server.sendSignal (SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    const int code = program.wait (20s);
    const auto waited = std::chrono::steady_clock::now() - stopped;
    server.sendSignal (SIGCONT);

    EXPECT_EQ (code, 1);
    EXPECT_GE (waited, 1900ms);
    const auto lines = linesOf (program.readStderr());
    ASSERT_EQ (lines.size(), 1u) << program.readStderr();
    EXPECT_EQ (lines[0], "vevidove jack: the JACK server \"" + server.getName() + "\" went away (it has not run this client for 2 s)");
}

// The server renames a second client of a taken name; the user hears the new one.
TEST_F (JackCommand, ASecondClientOfTheSameNameIsToldTheNameItGot)
{
    ASSERT_TRUE (writeMultiMatrix (matrix, makeIrSet (2, 2, 100, 9), rate));
    const std::vector<std::string> arguments { "jack", "--ir", matrix.string(), "--ins", "2", "--name", "vvtwin" };
    CliProcess first (VEVIDOVE_CLI, arguments, folder.getPath());
    for (int wait = 0; wait < 2000 && first.readStdout().empty(); ++wait)
        std::this_thread::sleep_for (10ms);
    CliProcess second (VEVIDOVE_CLI, arguments, folder.getPath());
    for (int wait = 0; wait < 2000 && second.readStdout().empty(); ++wait)
        std::this_thread::sleep_for (10ms);

    EXPECT_EQ (first.readStderr(), "");
    EXPECT_EQ (second.readStdout().rfind ("JACK client vvtwin-01 at 48000 Hz", 0), 0u) << second.readStdout();
    EXPECT_EQ (second.readStderr(), "vevidove jack: warning: a client named vvtwin is already there; the server named this one vvtwin-01 "
                                    "(its ports are vvtwin-01:in_1 ..)\n");

    // A name too long for the number is refused as a name, not as a missing server.
    std::vector<std::string> longName = arguments;
    longName.back() = std::string (62, 'q');
    CliProcess third (VEVIDOVE_CLI, longName, folder.getPath());
    for (int wait = 0; wait < 2000 && third.readStdout().empty(); ++wait)
        std::this_thread::sleep_for (10ms);
    CliProcess fourth (VEVIDOVE_CLI, longName, folder.getPath());
    EXPECT_EQ (fourth.wait (20s), 1);
    EXPECT_NE (fourth.readStderr().find ("refused the name " + longName.back() + ": another client has it"), std::string::npos)
        << fourth.readStderr();
    for (CliProcess* program : { &third, &second, &first })
    {
        program->sendSignal (SIGTERM);
        EXPECT_EQ (program->wait (20s), 0) << program->readStderr();
    }
}

// ---- refusals: one line on stderr, a non-zero exit, and no port ever registered

struct Refusal
{
    const char* name;
    const char* file; // written at 44100 Hz when it holds "44100"
    bool serverRunning;
    const char* message;
    int exitCode;
};

void PrintTo (const Refusal& r, std::ostream* os) { *os << r.name; }

class JackRefusal : public JackCommand, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P (JackRefusal, OneLineAndNoPort)
{
    const Refusal& c = GetParam();
    ASSERT_TRUE (writeMultiMatrix (folder / "ir48000.wav", makeIrSet (2, 2, 100, 7), 48000));
    ASSERT_TRUE (writeMultiMatrix (folder / "ir44100.wav", makeIrSet (2, 2, 100, 7), 44100));
    JackTestClient observer ("vvobserver", {}, 0, 0, "vevidove:");
    ASSERT_TRUE (observer.isOpen());

    std::string expected = c.message;
    if (! c.serverRunning)
    {
        const std::string missing = JackServer::uniqueName ("absent");
        setenv ("JACK_DEFAULT_SERVER", missing.c_str(), 1);
        expected += " \"" + missing + "\" is running";
    }
    CliProcess program (VEVIDOVE_CLI, { "jack", "--ir", (folder / c.file).string(), "--ins", "2" }, folder.getPath());
    const int code = program.wait (30s);
    setenv ("JACK_DEFAULT_SERVER", server.getName().c_str(), 1);

    EXPECT_EQ (code, c.exitCode);
    EXPECT_EQ (program.readStdout(), "");
    const auto lines = linesOf (program.readStderr());
    ASSERT_EQ (lines.size(), 1u) << program.readStderr();
    EXPECT_EQ (lines[0].rfind ("vevidove jack: ", 0), 0u) << lines[0];
    EXPECT_NE (lines[0].find (expected), std::string::npos) << lines[0];
    std::this_thread::sleep_for (100ms); // registrations are told asynchronously
    EXPECT_EQ (observer.countForeignRegistrations(), 0);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, JackRefusal,
    ::testing::Values (Refusal { "MissingFile", "none.wav", true, "cannot open IR file ", 2 },
                       Refusal { "RateMismatch", "ir44100.wav", true, "ir44100.wav is at 44100 Hz, the JACK server \"vevidove-test-server-", 2 },
                       Refusal { "NoServer", "ir48000.wav", false, "no JACK server", 1 }),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace MN::Test
