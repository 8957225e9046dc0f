#pragma once

#include <memory>
#include <string>

namespace MN
{

/** Where the engine writes its log lines. The plug-in routes this into its
    date-stamped log file; the offline tools may print or collect the lines.
    logMessage may be called from any thread but never from the audio thread. */
class LogSink
{
public:
    virtual ~LogSink() = default;
    virtual void logMessage (const std::string& line) = 0;
};

using SharedLog = std::shared_ptr<LogSink>;

} // namespace MN
