/*
 * Starts a private jackd on the dummy driver under a name unique to this process, and points
 * libjack in this process at that server through environment variables, so every client opened
 * afterwards in the same process reaches it. start returns only once a probe client can connect,
 * and reports why otherwise. stop, which the destructor also calls, ends the server with SIGTERM
 * and then SIGKILL, and removes its shared-memory leftovers; the destructor also deletes the log
 * file that holds the server's output.
 */
#include "JackServer.h"

#include "SpawnedProcess.h"

#include <jack/jack.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace MN::Test
{
namespace
{

namespace fs = std::filesystem;

// Polls with WNOHANG every 10 ms, so a zero limit makes exactly one check. ECHILD counts as ended,
// because the process is then already reaped or not a child of ours.
bool waitForExit (pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        int status = 0;
        const pid_t done = waitpid (pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

// Swallows libjack's error and info messages.
void quietJack (const char*) {}

} // namespace

JackServer::JackServer (int rate, int periodSize)
    : sampleRate (rate), period (periodSize), name (uniqueName ("server"))
{
    // The log carries the server's unique name, so tests running at the same time never share a
    // file.
    logPath = fs::temp_directory_path() / (name + ".log");
}

JackServer::~JackServer()
{
    stop();
    std::error_code ignored;
    fs::remove (logPath, ignored);
}

void JackServer::sendSignal (int signal) const
{
    if (pid > 0)
        kill (pid, signal);
}

std::string JackServer::uniqueName (const std::string& purpose)
{
    static std::atomic<int> counter { 0 };
    // The pid keeps names apart between processes and the counter keeps them apart within one,
    // e.g. "vevidove-test-server-1234-0", then "-1".
    return "vevidove-test-" + purpose + "-" + std::to_string (getpid()) + "-" + std::to_string (counter.fetch_add (1));
}

std::string JackServer::readLog() const
{
    std::ifstream file (logPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool JackServer::start (std::string& problem)
{
    // These settings hold for the whole process, so later clients reach this server and never
    // start a default one.
    setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv ("JACK_NO_START_SERVER", "1", 1);
    // libjack reports a server not yet up on stderr; the poll below expects that.
    jack_set_error_function (quietJack);
    jack_set_info_function (quietJack);

    SpawnRequest request;
    request.words = { "jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", std::to_string (sampleRate), "-p", std::to_string (period) };
    request.stdoutPath = logPath;
    int spawned = 0;
    // spawned receives an errno-style code, which is turned into text below.
    pid = spawnProcess (request, spawned);
    if (spawned != 0)
    {
        pid = -1;
        problem = "cannot start jackd: " + std::string (strerror (spawned));
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (std::chrono::steady_clock::now() < deadline)
    {
        // A zero limit makes this a single check that catches a jackd that exited right after
        // being spawned.
        if (waitForExit (pid, std::chrono::milliseconds (0)))
        {
            pid = -1;
            problem = "jackd ended at once:\n" + readLog();
            return false;
        }
        jack_status_t status {};
        // Only a client that actually opens proves the server is accepting clients.
        if (jack_client_t* probe = jack_client_open ("vvprobe", JackNoStartServer, &status))
        {
            jack_client_close (probe);
            return true;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    problem = "no client could connect to jackd within 20 s:\n" + readLog();
    // The server may still be running, so it is ended here.
    stop();
    return false;
}

void JackServer::stop()
{
    if (pid <= 0)
        return;
    kill (pid, SIGTERM);
    if (! waitForExit (pid, std::chrono::seconds (10)))
    {
        kill (pid, SIGKILL);
        // Nothing further is done if even SIGKILL does not end it within the limit.
        waitForExit (pid, std::chrono::seconds (10));
    }
    // Resetting pid makes later calls to stop, including the destructor's, return at once.
    pid = -1;
    // Semaphores and sockets of the server and its clients carry its name.
    std::error_code ignored;
    // Removes every entry whose file name contains the server's name.
    for (const auto& entry : fs::directory_iterator ("/dev/shm", ignored))
        if (entry.path().filename().string().find (name) != std::string::npos)
            fs::remove (entry.path(), ignored);
}

} // namespace MN::Test
