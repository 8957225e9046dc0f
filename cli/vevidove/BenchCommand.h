#pragma once

#include <string>
#include <vector>

namespace MN::Cli
{

/** vevidove bench: times the engine on a generated matrix and a 1000 Hz sine
    and prints the benchmark report. Returns the exit code. */
int benchCommand (const std::vector<std::string>& arguments);

} // namespace MN::Cli
