#pragma once

#include "engine/LogSink.h"

#include <mutex>
#include <string>
#include <vector>

namespace MN::Cli
{

/** The engine's log for the command line: echoed on stderr when verbose, and
    always kept, so a failure can quote the engine's own reason. */
class ConsoleLog : public LogSink
{
public:
    explicit ConsoleLog (bool echo) : verbose (echo) {}
    void logMessage (const std::string& line) override;
    /** The last line, empty when none was logged. */
    std::string lastLine();

private:
    std::mutex mutex;
    std::vector<std::string> lines;
    bool verbose;
};

} // namespace MN::Cli
