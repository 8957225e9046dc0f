#pragma once

#include <string>
#include <vector>

namespace MN::Cli
{

/** vevidove demo [FOLDER]: writes a generated 4 x 4 IR matrix and a 4-channel
    input into FOLDER (a "vevidove-demo" folder in the system's temporary
    directory by default) and renders them. Returns the exit code. */
int demoCommand (const std::vector<std::string>& arguments);

} // namespace MN::Cli
