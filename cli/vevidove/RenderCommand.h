#pragma once

#include <string>
#include <vector>

namespace MN::Cli
{

/** vevidove render: convolves a sound file with an IR matrix file through the
    engine and writes the result; the output appears only when complete.
    Returns the exit code. */
int renderCommand (const std::vector<std::string>& arguments);

} // namespace MN::Cli
