/*
 * Runs a program in the background with its stdout and stderr redirected into per-run files in a
 * folder. hasEnded polls it with waitpid without blocking and records the exit code. wait repeats
 * that poll until a deadline passes. A process still running when the object is destroyed is
 * killed and reaped.
 */
#include "CliProcess.h"

#include "SpawnedProcess.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace MN::Test
{
namespace
{
// If the file cannot be opened, nothing is streamed and the result is empty.
std::string readText (const std::filesystem::path& path)
{
    std::ifstream file (path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
} // namespace

CliProcess::CliProcess (const std::string& program, const std::vector<std::string>& arguments, const std::filesystem::path& folder)
{
    // This counter is shared by every object in the process, so runs get distinct files: the third
    // run writes cli-2.out and cli-2.err.
    static int runs = 0;
    const std::string stem = "cli-" + std::to_string (runs++);
    outPath = folder / (stem + ".out");
    errPath = folder / (stem + ".err");
    SpawnRequest request { { program }, outPath, errPath, folder };
    request.words.insert (request.words.end(), arguments.begin(), arguments.end());
    int error = 0;
    pid = spawnProcess (request, error);
}

CliProcess::~CliProcess()
{
    if (pid > 0)
    {
        // waitpid after SIGKILL reaps the child so that no zombie is left behind.
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
}

bool CliProcess::hasEnded()
{
    if (pid <= 0)
        return true;
    int status = 0;
    if (waitpid (pid, &status, WNOHANG) != pid)
        return false;
    // A signal-ended program reports -1, the same value wait returns on a timeout.
    exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    // With pid cleared, later calls return at once and the destructor sends no signal.
    pid = -1;
    return true;
}

void CliProcess::sendSignal (int signal) const
{
    if (pid > 0)
        kill (pid, signal);
}

int CliProcess::wait (std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! hasEnded())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        // Polling every 10 ms means wait can return up to about one poll after the program exits.
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return exitCode;
}

std::string CliProcess::readStdout() const { return readText (outPath); }
std::string CliProcess::readStderr() const { return readText (errPath); }

} // namespace MN::Test
