/*
 * Starts a program as a SpawnRequest describes, through posix_spawnp, and hands it this process's
 * environ, so environment changes made before the call reach the child.
 */
#include "SpawnedProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace MN::Test
{

pid_t spawnProcess (const SpawnRequest& request, int& error)
{
    // Copied because argv needs non-const char*; the copies live until the spawn returns.
    std::vector<std::string> words = request.words;
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, request.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // With no stderr path, stderr becomes a copy of the stdout descriptor, so both share one file.
    if (request.stderrPath.empty())
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, request.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (! request.folder.empty())
        posix_spawn_file_actions_addchdir_np (&actions, request.folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    if (request.ownProcessGroup)
    {
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child the leader of a new group whose id is its own pid.
        posix_spawnattr_setpgroup (&attributes, 0);
    }
    pid_t pid = -1;
    error = posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return error == 0 ? pid : -1;
}

} // namespace MN::Test
