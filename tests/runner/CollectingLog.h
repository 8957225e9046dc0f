/*
 * Keeps every logged line in memory behind a mutex, so a test can read back what any thread wrote.
 */
#pragma once

#include "engine/kit/LogSink.h"

#include <mutex>
#include <string>
#include <vector>

namespace MN::Test
{

class CollectingLog : public LogSink
{
public:
    void logMessage (const std::string& line) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        lines.push_back (line);
    }

    std::vector<std::string> getLines()
    {
        std::lock_guard<std::mutex> lock (mutex);
        // Returns a copy, so the caller reads it without holding the lock.
        return lines;
    }

private:
    std::mutex mutex;
    std::vector<std::string> lines;
};

} // namespace MN::Test
