// vevidove_jack_load: the two halves of scripts/jack-load.sh that need a
// program. `matrix` writes a matrix of decaying-noise IRs; `measure` plays
// noise into a client's inputs and prints the server's DSP load averaged over
// a stretch of time.
//
//   vevidove_jack_load matrix FILE multi|one-to-one M K LENGTH
//   vevidove_jack_load measure CLIENT CHANNELS SETTLE_SECONDS SECONDS PID
//
// measure waits for CLIENT's ports in_1..in_CHANNELS, feeds them and prints
// the mean and the largest DSP load in percent, the xruns, and the CPU time
// process PID took meanwhile in percent of one core.

#include "JackTestClient.h"

#include "tests/loading/SoundFileWriter.h"

#include <jack/jack.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{

using namespace MN;
using namespace MN::Test;

int writeMatrix (const std::string& path, bool multi, int inputs, int outputs, int length)
{
    // Multi: one channel per output, its inputs' IRs one after another; One-to-One: one channel per diagonal cell.
    const int frames = multi ? inputs * length : length;
    Signal channels = makeSilence (outputs, frames);
    for (int o = 0; o < outputs; ++o)
        for (int i = 0; i < (multi ? inputs : 1); ++i)
        {
            const auto ir = makeIr (length, static_cast<uint32_t> (o * 131 + i * 7 + 1));
            std::copy (ir.begin(), ir.end(), channels[static_cast<size_t> (o)].begin() + static_cast<std::ptrdiff_t> (i) * length);
        }
    if (test::writeSoundFile (path, channels, 48000, SF_FORMAT_W64 | SF_FORMAT_FLOAT))
        return 0;
    std::fprintf (stderr, "cannot write %s\n", path.c_str());
    return 1;
}

/** User and system time of a process in seconds; 0 when it cannot be read. */
double cpuSecondsOf (int pid)
{
    std::ifstream file ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    const size_t afterName = text.rfind (')');
    if (afterName == std::string::npos)
        return 0.0;
    std::istringstream fields (text.substr (afterName + 2));
    std::string field;
    double ticks = 0.0;
    // Fields 14 and 15 (utime, stime), counted from the state, field 3.
    for (int k = 3; k <= 15 && fields >> field; ++k)
        if (k >= 14)
            ticks += std::atof (field.c_str());
    return ticks / static_cast<double> (sysconf (_SC_CLK_TCK));
}

int measure (const std::string& client, int channels, double settleSeconds, double seconds, int pid)
{
    // Two seconds of noise, played round and round.
    Signal noise = makeNoise (channels, 2 * 48000, 1);
    for (auto& c : noise)
        for (auto& x : c)
            x *= 0.1f;
    JackTestClient player ("vvload", noise, 0, 0);
    if (! player.isOpen())
    {
        std::fprintf (stderr, "the load player could not open a client\n");
        return 1;
    }
    // The ports exist before the client is active, when they cannot be connected yet.
    jack_set_error_function ([] (const char*) {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    bool connected = false;
    while (! connected && std::chrono::steady_clock::now() < deadline)
    {
        connected = true;
        for (int c = 0; c < channels; ++c)
        {
            const std::string target = client + ":in_" + std::to_string (c + 1);
            const int result = jack_connect (player.getClient(), player.getPortName (false, c).c_str(), target.c_str());
            connected = connected && (result == 0 || result == EEXIST);
        }
        if (! connected)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    if (! connected)
    {
        std::fprintf (stderr, "the load player could not connect to %s\n", client.c_str());
        return 1;
    }
    player.start (true);
    std::this_thread::sleep_for (std::chrono::duration<double> (settleSeconds));

    const int64_t xrunsBefore = player.getXruns();
    const double cpuBefore = cpuSecondsOf (pid);
    const auto start = std::chrono::steady_clock::now();
    double sum = 0.0, most = 0.0;
    int samples = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double> (seconds))
    {
        const double load = jack_cpu_load (player.getClient());
        sum += load;
        most = std::max (most, load);
        ++samples;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const double cpu = 100.0 * (cpuSecondsOf (pid) - cpuBefore) / elapsed;
    std::printf ("%.1f %.1f %lld %.0f\n", sum / std::max (1, samples), most, static_cast<long long> (player.getXruns() - xrunsBefore), cpu);
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);
    if (args.size() == 6 && args[0] == "matrix")
        return writeMatrix (args[1], args[2] == "multi", std::atoi (args[3].c_str()), std::atoi (args[4].c_str()), std::atoi (args[5].c_str()));
    if (args.size() == 6 && args[0] == "measure")
        return measure (args[1], std::atoi (args[2].c_str()), std::atof (args[3].c_str()), std::atof (args[4].c_str()), std::atoi (args[5].c_str()));
    std::fprintf (stderr, "usage: vevidove_jack_load matrix FILE multi|one-to-one M K LENGTH\n"
                          "       vevidove_jack_load measure CLIENT CHANNELS SETTLE_SECONDS SECONDS PID\n");
    return 2;
}
