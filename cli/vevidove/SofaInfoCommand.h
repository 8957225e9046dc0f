#pragma once

#include <string>
#include <vector>

namespace MN::Cli
{

/** vevidove sofa-info FILE: what a SOFA file holds (convention, dimensions,
    rate) and where: each measurement's direction as the listener hears it,
    the receivers and emitters. Returns the exit code. */
int sofaInfoCommand (const std::vector<std::string>& arguments);

} // namespace MN::Cli
