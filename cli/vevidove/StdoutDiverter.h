#pragma once

namespace MN::Cli
{

/** While it lives, what the process writes to stdout goes to stderr (or
    nowhere), so that stdout carries only the program's result: building
    filters prints a diagnostic line there. */
class StdoutDiverter
{
public:
    explicit StdoutDiverter (bool toStderr);
    ~StdoutDiverter();
    StdoutDiverter (const StdoutDiverter&) = delete;
    StdoutDiverter& operator= (const StdoutDiverter&) = delete;

private:
    int savedStdout = -1;
};

} // namespace MN::Cli
