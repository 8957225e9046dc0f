/*
 * Keeps one status line at the bottom of a terminal stdout. show redraws it in place, print clears
 * it, writes a whole line above it and redraws it, and end leaves it behind as an ordinary line. A
 * single mutex guards the status text, and clear runs only with that mutex already held.
 */
#include "StatusLine.h"

#include <unistd.h>

namespace MN::Cli
{

StatusLine::StatusLine() : enabled (isatty (STDOUT_FILENO) != 0)
{
}

StatusLine::~StatusLine()
{
    end();
}

void StatusLine::end()
{
    std::lock_guard<std::mutex> lock (mutex);
    if (enabled && ! current.empty())
    {
        std::fputc ('\n', stdout);
        std::fflush (stdout);
    }
    current.clear();
}

void StatusLine::clear()
{
    if (enabled && ! current.empty())
    {
        // \r returns to column 0, and ESC [K erases to the end of the line.
        std::fputs ("\r\033[K", stdout);
        std::fflush (stdout);
    }
}

void StatusLine::show (const std::string& text)
{
    if (! enabled)
        return;
    std::lock_guard<std::mutex> lock (mutex);
    current = text;
    std::fprintf (stdout, "\r\033[K%s", current.c_str());
    std::fflush (stdout);
}

void StatusLine::print (std::FILE* stream, const std::string& line)
{
    std::lock_guard<std::mutex> lock (mutex);
    clear();
    std::fprintf (stream, "%s\n", line.c_str());
    std::fflush (stream);
    if (enabled && ! current.empty())
    {
        std::fputs (current.c_str(), stdout);
        std::fflush (stdout);
    }
}

} // namespace MN::Cli
