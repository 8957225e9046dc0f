/*
 * Runs a private PipeWire session for one test. The constructor makes a temporary runtime folder.
 * start checks that the programs are on PATH and writes a script that starts pipewire and
 * wireplumber and saves pipewire's pid. It then points the XDG variables at the folder and spawns
 * the script under dbus-run-session as leader of its own process group. sendSignal reaches
 * pipewire alone through the pid file, and stop reaches the whole group. The destructor stops the
 * session, restores each changed variable and removes the folder.
 */
#include "PipeWireServer.h"

#include "SpawnedProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace MN::Test
{
namespace
{

namespace fs = std::filesystem;

/** The program's full path from PATH, or "". */
std::string findProgram (const std::string& name)
{
    // An unset PATH falls back to /usr/bin:/bin; the first folder holding a file this process may
    // execute wins.
    const char* path = std::getenv ("PATH");
    std::stringstream folders (path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline (folders, folder, ':');)
    {
        const fs::path candidate = fs::path (folder) / name;
        if (::access (candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

std::string readFile (const fs::path& path)
{
    std::ifstream file (path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

PipeWireServer::PipeWireServer()
{
    // mkdtemp fills in the X's in place; on failure folder stays empty and start refuses.
    char name[] = "/tmp/vevidove-pipewire-XXXXXX";
    if (::mkdtemp (name) != nullptr)
        folder = name;
}

PipeWireServer::~PipeWireServer()
{
    stop();
    for (const auto& [name, value] : previousEnvironment)
    {
        if (value)
            setenv (name.c_str(), value->c_str(), 1);
        else
            unsetenv (name.c_str());
    }
    std::error_code ignored;
    if (! folder.empty())
        fs::remove_all (folder, ignored);
}

bool PipeWireServer::start (std::string& whyNot)
{
    // Each return assigns the reason and yields false through the comma operator.
    for (const char* program : { "dbus-run-session", "pipewire", "wireplumber", "pw-jack" })
        if (findProgram (program).empty())
            return whyNot = std::string (program) + " is not installed (packages dbus-daemon, pipewire, pipewire-jack, wireplumber)", false;
    if (folder.empty())
        return whyNot = "cannot create a runtime folder", false;
    launcher = findProgram ("pw-jack");

    const fs::path script = folder / "session.sh";
    // The script gets the folder as $1; $! is the background pipewire's pid, and wait keeps sh,
    // and with it the session, alive while its children run.
    std::ofstream (script) << "pipewire >\"$1/pipewire.log\" 2>&1 &\n"
                              "echo $! >\"$1/pipewire.pid\"\n"
                              "wireplumber >\"$1/wireplumber.log\" 2>&1 &\n"
                              "wait\n";
    // The session's programs and this test's clients meet in the private runtime folder.
    fs::permissions (folder, fs::perms::owner_all);
    // Changed before spawning, since the child gets this process's environment; PIPEWIRE_REMOTE is
    // cleared so clients take the default socket in the new runtime folder.
    setEnvironment ("XDG_RUNTIME_DIR", folder.c_str());
    setEnvironment ("XDG_CONFIG_HOME", (folder / "config").c_str());
    setEnvironment ("XDG_STATE_HOME", (folder / "state").c_str());
    setEnvironment ("PIPEWIRE_REMOTE", nullptr);
    setEnvironment ("JACK_DEFAULT_SERVER", nullptr); // pipewire-jack would take it for a remote's name

    SpawnRequest request;
    request.words = { "dbus-run-session", "--", "sh", script.string(), folder.string() };
    request.stdoutPath = folder / "session.log";
    // In its own group the session's pid is also the group id, so kill(-session) reaches
    // everything it started.
    request.ownProcessGroup = true;
    int spawned = 0;
    session = spawnProcess (request, spawned);
    if (spawned != 0)
    {
        session = -1;
        return whyNot = "cannot start dbus-run-session", false;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    // Ready means the socket pipewire-0 exists and the pid file holds a positive pid. It gives up
    // after 10 seconds, or once the session has exited, with both logs as the reason.
    while (! fs::exists (folder / "pipewire-0") || pipeWirePid() <= 0)
    {
        if (std::chrono::steady_clock::now() > deadline || waitpid (session, nullptr, WNOHANG) == session)
        {
            whyNot = "PipeWire did not start here: " + readFile (folder / "session.log") + readFile (folder / "pipewire.log");
            stop();
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return true;
}

void PipeWireServer::setEnvironment (const char* name, const char* value)
{
    const char* previous = std::getenv (name);
    previousEnvironment.emplace_back (name, previous != nullptr ? std::optional<std::string> (previous) : std::nullopt);
    if (value != nullptr)
        setenv (name, value, 1);
    else
        unsetenv (name);
}

pid_t PipeWireServer::pipeWirePid() const
{
    std::ifstream file (folder / "pipewire.pid");
    // pid stays 0 while the file is missing or not yet written, which callers read as not started.
    long pid = 0;
    file >> pid;
    return static_cast<pid_t> (pid);
}

void PipeWireServer::sendSignal (int signal) const
{
    if (const pid_t pid = pipeWirePid(); pid > 0)
        kill (pid, signal);
}

void PipeWireServer::stop()
{
    // A session of 0 or below means never started or already stopped, so a second stop does
    // nothing.
    if (session <= 0)
        return;
    // The whole group, stopped members included: dbus-daemon, pipewire, wireplumber.
    kill (-session, SIGCONT);
    kill (-session, SIGTERM);
    // The leader gets up to 5 seconds to exit after SIGTERM, polled every 20 ms; then comes
    // SIGKILL and a blocking wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (waitpid (session, nullptr, WNOHANG) != session)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill (-session, SIGKILL);
            waitpid (session, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    kill (-session, SIGKILL); // whatever outlived the session's leader
    session = -1;
}

} // namespace MN::Test
