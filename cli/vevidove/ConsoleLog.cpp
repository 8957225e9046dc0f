/*
 * Prints engine log lines on stderr when verbose, one whole line at a time under a mutex.
 */
#include "ConsoleLog.h"

#include <cstdio>

namespace MN::Cli
{

void ConsoleLog::logMessage (const std::string& line)
{
    if (! verbose)
        return;
    std::lock_guard<std::mutex> lock (mutex);
    std::fprintf (stderr, "%s\n", line.c_str());
}

} // namespace MN::Cli
