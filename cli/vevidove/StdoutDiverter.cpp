/*
 * Points the stdout descriptor at stderr or /dev/null for the object's lifetime and keeps a
 * duplicate of the original to restore on destruction. stdio is flushed at each switch, so
 * buffered text reaches the destination it was written for.
 */
#include "StdoutDiverter.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace MN::Cli
{

StdoutDiverter::StdoutDiverter (bool toStderr)
{
    std::fflush (stdout);
    const int target = toStderr ? STDERR_FILENO : open ("/dev/null", O_WRONLY | O_CLOEXEC);
    if (target < 0)
        return;
    savedStdout = dup (STDOUT_FILENO);
    if (savedStdout >= 0)
        dup2 (target, STDOUT_FILENO);
    if (! toStderr)
        close (target);
}

StdoutDiverter::~StdoutDiverter()
{
    if (savedStdout < 0)
        return;
    std::fflush (stdout);
    dup2 (savedStdout, STDOUT_FILENO);
    close (savedStdout);
}

} // namespace MN::Cli
