#pragma once

#include <cstdint>

namespace MN::Cli
{

/** A one-line progress bar on stderr, drawn only when stderr is a terminal. */
class ProgressBar
{
public:
    ProgressBar();
    /** Ends the line if anything was drawn. */
    ~ProgressBar();
    ProgressBar (const ProgressBar&) = delete;
    ProgressBar& operator= (const ProgressBar&) = delete;

    void update (int64_t done, int64_t total);

private:
    bool enabled = false;
    int lastPercent = -1;
};

} // namespace MN::Cli
