#include "ConsoleLog.h"

#include <cstdio>

namespace MN::Cli
{

void ConsoleLog::logMessage (const std::string& line)
{
    std::lock_guard<std::mutex> lock (mutex);
    lines.push_back (line);
    if (verbose)
    {
        // Diagnostics printed to a diverted stdout come first, in the order they were made.
        std::fflush (stdout);
        std::fprintf (stderr, "%s\n", line.c_str());
    }
}

std::string ConsoleLog::lastLine()
{
    std::lock_guard<std::mutex> lock (mutex);
    return lines.empty() ? std::string() : lines.back();
}

} // namespace MN::Cli
