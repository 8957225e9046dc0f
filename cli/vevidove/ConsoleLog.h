#pragma once

#include "engine/kit/LogSink.h"

#include <mutex>
#include <string>

namespace MN::Cli
{

/** The engine's log for the command line: echoed on stderr when verbose. */
class ConsoleLog : public LogSink
{
public:
    explicit ConsoleLog (bool echo) : verbose (echo) {}
    void logMessage (const std::string& line) override;

private:
    std::mutex mutex;
    bool verbose;
};

} // namespace MN::Cli
