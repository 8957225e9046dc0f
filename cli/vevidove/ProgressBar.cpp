/*
 * Draws a percentage bar on stderr and redraws it with a carriage return only when the whole
 * percent changes. The destructor ends the line if anything was drawn. When stderr is not a
 * terminal, every call does nothing.
 */
#include "ProgressBar.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace MN::Cli
{

ProgressBar::ProgressBar() : enabled (isatty (STDERR_FILENO) != 0)
{
}

ProgressBar::~ProgressBar()
{
    if (enabled && lastPercent >= 0)
        std::fputc ('\n', stderr);
}

void ProgressBar::update (int64_t done, int64_t total)
{
    if (! enabled || total <= 0)
        return;
    // Integer division truncates, so done 1 of total 3 gives 33, which fills 33 * 40 / 100 = 13 of
    // the 40 cells.
    const int percent = static_cast<int> (100 * done / total);
    if (percent == lastPercent)
        return;
    lastPercent = percent;
    constexpr int width = 40;
    const int filled = percent * width / 100;
    const std::string bar = std::string (static_cast<size_t> (filled), '#') + std::string (static_cast<size_t> (width - filled), ' ');
    std::fprintf (stderr, "\rrendering [%s] %3d%%", bar.c_str(), percent);
    std::fflush (stderr);
}

} // namespace MN::Cli
