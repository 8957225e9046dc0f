#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace MN::Test
{

/** How the JACK tests start a program: standard input from /dev/null, standard
    output to a file, standard error to another file or the same one. */
struct SpawnRequest
{
    std::vector<std::string> words;       // the program (looked up in PATH unless a path) and its arguments
    std::filesystem::path stdoutPath;
    std::filesystem::path stderrPath;     // empty: with standard output
    std::filesystem::path folder;         // empty: the test's own
    bool ownProcessGroup = false;         // so a signal to the group reaches all it starts
};

/** The child's pid, or -1 with posix_spawn's error in `error`. */
pid_t spawnProcess (const SpawnRequest& request, int& error);

} // namespace MN::Test
