#pragma once

#include "engine/offline/OfflineRunner.h"

#include <string>
#include <vector>

namespace MN::Cli
{

/** vevidove bench: times the engine on a generated matrix and a 1000 Hz sine
    and prints the benchmark report. Returns the exit code. */
int benchCommand (const std::vector<std::string>& arguments);

struct BenchOptions
{
    RunnerProperties settings;
    int blockSize = OfflineRunner::defaultBlockSize;
    int irLength = -1; // the filter's own default
    double seconds = 15.0;
    bool paced = false;
    bool verbose = false;
};

/** The options of bench, checked; false with `error` saying why. */
bool parseBenchOptions (const std::vector<std::string>& arguments, BenchOptions& options, std::string& error);

} // namespace MN::Cli
