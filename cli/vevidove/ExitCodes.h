#pragma once

#include <cstdio>
#include <string>

namespace MN::Cli
{

enum ExitCode : int
{
    exitOk = 0,
    exitFailed = 1,      // the input was fine, the work failed
    exitBadInput = 2,    // options, operands or files the command cannot use
    exitInterrupted = 130,
};

/** One line on stderr; returns the code for main to pass on. */
inline int fail (const std::string& command, const std::string& message, int code = exitBadInput)
{
    std::fprintf (stderr, "vevidove %s: %s\n", command.c_str(), message.c_str());
    return code;
}

} // namespace MN::Cli
