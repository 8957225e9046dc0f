#pragma once

#include <string>

namespace MN::Bench
{

/** What `vevidove-bench --load` loads, and how the engine is set up for it. */
struct LoadOptions
{
    std::string path;
    int inputs = 0;
    int outputs = 0;
    int fftSize = 1024;
    /** 0: half the FFT size, as `vevidove render` takes by default. */
    int block = 0;
    bool oneToOne = false;
};

/** True when the arguments ask for the load mode (they contain --load). */
bool wantsLoadMode (int argc, char** argv);

/** Reads `--load FILE --inputs K --outputs M [--fft N] [--block B] [--one-to-one]`;
    false with `error` saying why. */
bool parseLoadOptions (int argc, char** argv, LoadOptions& options, std::string& error);

/** Times, in a child process, two loads of the file as `vevidove render` loads
    it: from the request until the engine plays the matrix, first in the fresh
    process, then again once the first load's FFT measurements are done. Prints
    a LOAD line and a FIRST line (where the first load's time went) on stdout,
    the engine's log on stderr. Returns the exit status: 0, or 1 when a load failed. */
int runLoadBench (const LoadOptions& options);

} // namespace MN::Bench
