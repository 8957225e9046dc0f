/*
 * Runs one external tool per call as a child in its own process group, with stdin from /dev/null
 * and stdout and stderr written to a log file. runProcess polls for the child's end until a
 * deadline, kills the whole group on a timeout, and fills a ProcessOutcome with how the run ended
 * and the log's text. runStep in the header builds its retries on runProcess and noteFor.
 */
#include "ArdourProcess.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace MN::ardourtest
{

std::string ProcessOutcome::describe() const
{
    if (! started)
        return "did not start";
    if (timedOut)
        return "hung (killed after the time limit)";
    if (signal != 0)
        return std::string ("crashed with signal ") + std::to_string (signal) + " (" + strsignal (signal) + ")";
    return "exited with code " + std::to_string (exitCode);
}

std::string noteFor (const std::string& name, int attempt, const ProcessOutcome& outcome)
{
    return name + ": attempt " + std::to_string (attempt) + " " + outcome.describe() + ", run again\n";
}

namespace
{

pid_t spawnInOwnGroup (const std::vector<std::string>& arguments, const std::filesystem::path& logFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    // Process group 0 makes the child lead a new group under its own pid, so kill (-pid) on a
    // timeout reaches anything it started but never the test itself.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup (&attributes, 0);

    // posix_spawn takes non-const char pointers, so the arguments are copied into strings it may
    // point into.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (auto& argument : copies)
        argv.push_back (argument.data());
    argv.push_back (nullptr);
    pid_t pid = -1;
    // argv[0] is used as a path, not looked up in PATH, so the tool must be named in full; a
    // failed spawn gives -1.
    if (posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

/** Waits for the child until the deadline; true when it ended, with its status. */
bool waitUntil (pid_t pid, std::chrono::steady_clock::time_point deadline, int& status)
{
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (waitpid (pid, &status, WNOHANG) == pid)
            return true;
        // Polls every 50 ms, so the child's end is noticed at most that late.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return false;
}

std::string readAll (const std::filesystem::path& path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

ProcessOutcome runProcess (const std::vector<std::string>& arguments, const std::filesystem::path& logFile,
                           std::chrono::seconds limit)
{
    ProcessOutcome outcome;
    const pid_t pid = spawnInOwnGroup (arguments, logFile);
    if (pid <= 0)
        return outcome;
    outcome.started = true;

    int status = 0;
    if (! waitUntil (pid, std::chrono::steady_clock::now() + limit, status))
    {
        outcome.timedOut = true;
        kill (-pid, SIGKILL);
        // Reaps the killed child so no zombie stays behind; its status is not reported, because
        // timedOut already says how the run ended.
        waitpid (pid, &status, 0);
    }
    else if (WIFSIGNALED (status))
        outcome.signal = WTERMSIG (status);
    else
        outcome.exitCode = WEXITSTATUS (status);
    // Read after the child has ended, even when it was killed, so the text holds everything it
    // wrote.
    outcome.output = readAll (logFile);
    return outcome;
}

} // namespace MN::ardourtest
