#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace MN::Test
{

/** The vevidove program started as a user starts it, in the background, its
    stdout and stderr kept in files. Killed with the object if still running. */
class CliProcess
{
public:
    CliProcess (const std::string& program, const std::vector<std::string>& arguments, const std::filesystem::path& folder);
    ~CliProcess();
    CliProcess (const CliProcess&) = delete;
    CliProcess& operator= (const CliProcess&) = delete;

    bool isStarted() const noexcept { return pid > 0 || exitCode != -1; }
    bool hasEnded();
    void sendSignal (int signal) const;
    /** The exit code, or -1 when the program is still running after limit (or ended by a signal). */
    int wait (std::chrono::milliseconds limit);

    std::string readStdout() const;
    std::string readStderr() const;

private:
    std::filesystem::path outPath;
    std::filesystem::path errPath;
    pid_t pid = -1;
    int exitCode = -1;
};

} // namespace MN::Test
