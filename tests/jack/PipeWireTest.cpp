// vevidove jack under a headless PipeWire through pipewire-jack: a second
// client of a taken name hears the name it got, and when PipeWire ends or
// freezes, every client says so in one line and exits 1.

#include "Alignment.h"
#include "CliProcess.h"
#include "PipeWireServer.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <thread>

namespace MN::Test
{
namespace
{

using namespace std::chrono_literals;

std::string lastLine (const std::string& text)
{
    std::string trimmed = text;
    while (! trimmed.empty() && trimmed.back() == '\n')
        trimmed.pop_back();
    const size_t start = trimmed.rfind ('\n');
    return start == std::string::npos ? trimmed : trimmed.substr (start + 1);
}

class PipeWireJack : public ::testing::TestWithParam<int>
{
};

TEST_P (PipeWireJack, ClientsHearTheirNamesAndTheServersEnd)
{
    const int signal = GetParam();
    PipeWireServer pipeWire;
    if (std::string whyNot; ! pipeWire.start (whyNot))
        GTEST_SKIP() << "no headless PipeWire here: " << whyNot;

    test::TemporaryFolder folder { "vevidove-pipewire" };
    const auto matrix = folder / "reverb.wav";
    ASSERT_TRUE (writeMultiMatrix (matrix, makeIrSet (1, 1, 300, 10), 48000)); // PipeWire's default rate
    const std::vector<std::string> arguments { VEVIDOVE_CLI, "jack", "--ir", matrix.string(), "--resample",
                                               "--name", "vvpipe" };
    const auto started = [] (CliProcess& program) {
        for (int wait = 0; wait < 1000 && program.readStdout().find ("JACK client ") == std::string::npos && ! program.hasEnded(); ++wait)
            std::this_thread::sleep_for (10ms);
        return program.readStdout().find ("JACK client ") != std::string::npos;
    };
    CliProcess first (pipeWire.getLauncher(), arguments, folder.getPath());
    ASSERT_TRUE (started (first)) << first.readStderr();
    CliProcess second (pipeWire.getLauncher(), arguments, folder.getPath());
    ASSERT_TRUE (started (second)) << second.readStderr();

    EXPECT_EQ (first.readStdout().rfind ("JACK client vvpipe at ", 0), 0u) << first.readStdout();
    EXPECT_EQ (first.readStderr(), "");
    // PipeWire keeps the name in the client's own view and shows the others another one.
    const std::string renamed = second.readStdout().substr (12, second.readStdout().find (" at ") - 12);
    EXPECT_NE (renamed, "vvpipe");
    EXPECT_EQ (second.readStderr(), "vevidove jack: warning: a client named vvpipe is already there; the server named this one " + renamed
                                        + " (its ports are " + renamed + ":in_1 ..)\n");

    std::this_thread::sleep_for (500ms); // both play a while
    pipeWire.sendSignal (signal);
    for (CliProcess* program : { &first, &second })
    {
        EXPECT_EQ (program->wait (20s), 1) << strsignal (signal) << ": " << program->readStderr();
        EXPECT_EQ (lastLine (program->readStderr()).rfind ("vevidove jack: the JACK server \"default\" went away", 0), 0u)
            << strsignal (signal) << ": " << program->readStderr();
    }
}

INSTANTIATE_TEST_SUITE_P (Signals, PipeWireJack, ::testing::Values (SIGTERM, SIGKILL, SIGSTOP),
                          [] (const auto& info) { return std::string (sigabbrev_np (info.param)); });

} // namespace
} // namespace MN::Test
