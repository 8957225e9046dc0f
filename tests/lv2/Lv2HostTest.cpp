// The LV2 plug-in in a real LV2 host: jalv under a dummy-backend JACK server
// restores a saved state that names a matrix file, and the audio through it
// is the direct convolution with that matrix.

#include "processor/MNAudioProcessor.h"

#include "tests/jack/Alignment.h"
#include "tests/jack/JackServer.h"
#include "tests/jack/JackTestClient.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// posix_spawn passes this environment to the host, including LV2_PATH set just before the spawn.
extern char** environ;

namespace
{

using namespace std::chrono_literals;
using namespace MN::Test;
namespace fs = std::filesystem;

// Four inputs and four outputs, with 256-frame periods at 48 kHz.
constexpr int rate = 48000, period = 256, channels = 4;
const std::string pluginUri = VEVIDOVE_LV2_URI;

/** jalv running the plug-in: its console reads commands from stdin, and ends
    at end of input, so stdin is a pipe kept open until the host is stopped. */
class JalvProcess
{
public:
    // If pipe fails, pid and input stay -1, so isRunning is false and stop does nothing.
    JalvProcess (const std::string& clientName, const fs::path& stateFolder, const fs::path& logFile)
    {
        int pipeEnds[2] {};
        if (pipe (pipeEnds) != 0)
            return;
        // The bundle's parent folder is set in this process and inherited through environ, so the
        // host finds the plug-in.
        setenv ("LV2_PATH", fs::path (VEVIDOVE_LV2_BUNDLE).parent_path().c_str(), 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // The child reads stdin from the pipe and closes its copy of the write end. Only the
        // parent then holds it, so the host's input ends only when stop closes it.
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose (&actions, pipeEnds[1]);
        // stdout goes to a truncated log, and stderr is made a copy of it, so both land in the one
        // log shown on failure.
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        // -n gives the client name used in port names, and -l loads the state folder.
        std::vector<std::string> arguments { VEVIDOVE_JALV, "-x", "-n", clientName, "-l", stateFolder.string(), pluginUri };
        // The pointers refer to the strings in arguments, which outlive the spawn; the list ends
        // with a null.
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);
        // On a failed spawn, pid is -1, which isRunning and stop treat as no process.
        if (posix_spawn (&pid, VEVIDOVE_JALV, &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        // The parent keeps only the write end, as the host's input.
        close (pipeEnds[0]);
        input = pipeEnds[1];
    }

    ~JalvProcess() { stop(); }

    // waitpid with WNOHANG returns 0 only while the child still runs.
    bool isRunning() const { return pid > 0 && waitpid (pid, nullptr, WNOHANG) == 0; }

    // Sends SIGTERM, then polls up to 100 × 50 ms = 5 s. If the child still runs, it sends SIGKILL
    // and waits without limit. Closing the input and setting it to -1 make a second call harmless.
    void stop()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            for (int i = 0; i < 100 && waitpid (pid, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for (50ms);
            if (waitpid (pid, nullptr, WNOHANG) == 0)
            {
                kill (pid, SIGKILL);
                waitpid (pid, nullptr, 0);
            }
            pid = -1;
        }
        if (input >= 0)
            close (input);
        input = -1;
    }

private:
    pid_t pid = -1;
    int input = -1;
};

/** The saved state jalv loads with -l: the processor's own chunk, as the
    plug-in stores it (JUCE's base-64 text under the plug-in's state key). */
bool writeStateFolder (const fs::path& folder, const fs::path& matrix)
{
    // The processor lives only in this block; just its state chunk is used.
    juce::MemoryBlock chunk;
    {
        MNAudioProcessor processor;
        auto& properties = processor.getProperties();
        // The restored state must give four ins and outs and name the matrix as the last Multi
        // path.
        properties.getInsParameter() = channels;
        properties.getOutsParameter() = channels;
        properties.setLastPath (MN::PropertiesBase::multi, juce::String (matrix.string()));
        processor.getStateInformation (chunk);
    }
    fs::create_directories (folder);
    // Turtle prefixes shared by the manifest and the state file.
    const std::string prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    std::ofstream manifest (folder / "manifest.ttl");
    // The manifest declares state.ttl as a preset for this plug-in.
    manifest << prefixes << "<state.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <" << pluginUri << "> ;\n\trdfs:seeAlso <state.ttl> .\n";
    std::ofstream state (folder / "state.ttl");
    // The base-64 chunk is stored under the property "<uri>:StateString".
    state << prefixes << "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <" << pluginUri << "> ;\n\tstate:state [\n\t\t<" << pluginUri
          << ":StateString> \"" << chunk.toBase64Encoding().toStdString() << "\"\n\t] .\n";
    return manifest.good() && state.good();
}

// Polls every 20 ms until the port exists or the time limit passes.
bool waitForPort (jack_client_t* client, const std::string& name, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (jack_port_by_name (client, name.c_str()) == nullptr)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (20ms);
    }
    return true;
}

/** The host registers its ports before it activates; connections take once it has. */
bool connectWhenActive (jack_client_t* client, const std::string& from, const std::string& to)
{
    // jack_connect fails until the host has activated, so it is retried for up to 30 s.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (jack_connect (client, from.c_str(), to.c_str()) != 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (20ms);
    }
    return true;
}

TEST (Lv2Host, JalvRestoresAStateThatNamesAMatrixAndConvolves)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "jalv cannot load a plug-in built with a sanitizer";
#endif
    // The server runs at the test's rate and period.
    JackServer server (rate, period);
    std::string problem;
    ASSERT_TRUE (server.start (problem)) << problem;

    MN::test::TemporaryFolder folder { "vevidove-lv2" };
    // 4 by 4 IRs of 700 samples each, written as a Multi matrix file that the state names.
    const IrSet irs = makeIrSet (channels, channels, 700, 3);
    const fs::path matrix = folder / "matrix.wav";
    ASSERT_TRUE (writeMultiMatrix (matrix, irs, rate));
    ASSERT_TRUE (writeStateFolder (folder / "state", matrix));

    // A busy machine can make a period late; such an attempt is run again.
    for (int attempt = 1; attempt <= 5; ++attempt)
    {
        // Each attempt uses a fresh noise seed.
        Signal source = makeNoise (channels, rate, 40 + static_cast<uint32_t> (attempt));
        for (auto& c : source)
            for (auto& x : c)
                x *= 0.25f;
        JackTestClient player ("vvlv2player", source, 0, 0);
        JackTestClient recorder ("vvlv2recorder", {}, channels, rate);
        ASSERT_TRUE (player.isOpen() && recorder.isOpen());

        // A fresh client name each attempt, so the ports waited for belong to this attempt's host.
        const std::string host = "vvlv2host" + std::to_string (attempt);
        JalvProcess jalv (host, folder / "state", folder / "jalv.log");
        // Waits for the last output port; if it never appears, the host's log is printed.
        ASSERT_TRUE (waitForPort (player.getClient(), host + ":audio_out_" + std::to_string (channels), 30s))
            << std::ifstream (folder / "jalv.log").rdbuf();
        for (int c = 0; c < channels; ++c)
        {
            const std::string n = std::to_string (c + 1);
            // Port names count from 1, while c counts from 0.
            ASSERT_TRUE (connectWhenActive (player.getClient(), player.getPortName (false, c), host + ":audio_in_" + n));
            ASSERT_TRUE (connectWhenActive (recorder.getClient(), host + ":audio_out_" + n, recorder.getPortName (true, c)));
        }
        // The restored file is read once audio runs.
        std::this_thread::sleep_for (1500ms);
        // The host must still be running after the wait; otherwise its log explains why.
        ASSERT_TRUE (jalv.isRunning()) << std::ifstream (folder / "jalv.log").rdbuf();

        player.start();
        recorder.start();
        ASSERT_TRUE (recorder.waitUntilRecorded (60s));
        // The host is stopped once the recording is complete, before the analysis.
        jalv.stop();

        const Signal reference = referenceConvolution (source, irs, channels, 0, false);
        // The gap between the recorder's and the player's start frames.
        const int64_t offset = recorder.getStartFrame() - player.getStartFrame();
        const Alignment found = findDelay (recorder.getRecording(), reference, offset, 512, 512 + 4 * period, 0, 8192);
        const int length = static_cast<int> (recorder.getRecording()[0].size());
        // Compares the recording with the reference shifted by offset minus the found delay; a
        // relative error below 1e-5 passes.
        const double error = relativeError (recorder.getRecording(), shifted (reference, offset - found.delay, length));
        if (error < 1e-5)
            return;
        // A larger error is retried only if either client saw an xrun; without one, the test fails
        // at once.
        const int64_t xruns = player.getXruns() + recorder.getXruns();
        ASSERT_NE (xruns, 0) << "error " << error << " at delay " << found.delay << " without an xrun";
        std::printf ("attempt %d disturbed by %lld xruns, error %g\n", attempt, static_cast<long long> (xruns), error);
    }
    // Reached only when all five attempts failed with xruns.
    FAIL() << "every attempt was disturbed by xruns";
}

} // namespace
