// vevidove jack with a SOFA set's measurements chosen by direction: it says
// which it took, and plays them like a direct convolution.

#include "Alignment.h"
#include "CliProcess.h"
#include "JackServer.h"
#include "JackTestClient.h"

#include "tests/files/SofaFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>

namespace MN::Test
{
namespace
{

using namespace std::chrono_literals;

constexpr int rate = 48000;
// The period also bounds the delay search below: from 512 up to 512 + 4 * 256 = 1536 samples.
constexpr int period = 256;

TEST (JackDirections, AQuadLayoutPlaysTheNearestMeasurementsOfASofaSet)
{
    JackServer server { rate, period };
    std::string problem;
    ASSERT_TRUE (server.start (problem)) << problem;
    test::TemporaryFolder folder { "vevidove-jack-directions" };
    const test::QuadSet set (false);
    ASSERT_TRUE (test::writeSofaFile (folder / "quad.sofa", set.content));

    // A busy machine can make a period late: such an attempt is run again.
    for (int attempt = 1; attempt <= 5; ++attempt)
    {
        // The seed changes with each attempt (91 to 95), so a rerun plays fresh noise.
        Signal source = makeNoise (4, rate, 90 + (uint32_t) attempt);
        for (auto& channel : source)
            for (float& x : channel)
                x *= 0.25f;
        JackTestClient player ("vvplayer", source, 0, 0);
        JackTestClient recorder ("vvrecorder", {}, 2, rate);
        CliProcess program (VEVIDOVE_CLI,
                            { "jack", "--ir", (folder / "quad.sofa").string(), "--layout", "quad", "--connect-in", "^vvplayer:", "--connect-out", "^vvrecorder:" },
                            folder.getPath());
        // When connecting fails, the program's stderr is the likely place that explains why.
        ASSERT_TRUE (player.waitUntilConnected (20s) && recorder.waitUntilConnected (20s)) << program.readStderr();
        player.start();
        recorder.start();
        ASSERT_TRUE (recorder.waitUntilRecorded (60s));
        // SIGTERM makes the program stop and exit with 0, after which its report on stdout is
        // checked.
        program.sendSignal (SIGTERM);
        ASSERT_EQ (program.wait (20s), 0) << program.readStderr();
        const std::string out = program.readStdout();
        // Input 4, asked for -135/0, must take measurement 12, which lies exactly at that
        // direction.
        EXPECT_NE (out.find ("  input  4 Rs   asked -135/0      measurement    12 at -135/0      0 degrees off\n"), std::string::npos) << out;
        // The 512-sample delay in this report is also the lower end of the delay search below.
        EXPECT_NE (out.find ("4 x 2 Multi, IRs of 66, N 1024 (delay 512 samples)"), std::string::npos) << out;

        const Signal reference = referenceConvolution (source, set.quadIrs(), 2, 0, false);
        // The offset is the number of frames between the moments the two clients started.
        const int64_t offset = recorder.getStartFrame() - player.getStartFrame();
        const int length = (int) recorder.getRecording()[0].size();
        const Alignment found = findDelay (recorder.getRecording(), reference, offset, 512, 512 + 4 * period, 0, 8192);
        // An error below 1e-5 means the recording matches the direct convolution, so the test
        // passes.
        const double error = relativeError (recorder.getRecording(), shifted (reference, offset - found.delay, length));
        if (error < 1e-5)
            return;
        // An attempt counts as disturbed when either client saw an xrun, or the program's stop
        // line does not report zero xruns and zero late blocks.
        const bool disturbed = player.getXruns() + recorder.getXruns() > 0 || out.find ("Stopped after 0 xruns and 0 late blocks") == std::string::npos;
        // A mismatch with no disturbance is a real failure and is not retried.
        ASSERT_TRUE (disturbed) << "error " << error << " without an xrun or a late block";
        std::printf ("attempt %d disturbed, error %g\n", attempt, error);
    }
    // This line is reached only after all five attempts were disturbed.
    FAIL() << "every attempt was disturbed by xruns or late blocks";
}

} // namespace
} // namespace MN::Test
