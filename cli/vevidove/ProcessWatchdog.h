#pragma once

#include <chrono>
#include <cstdint>

namespace MN::Cli
{

/** Tells when a JACK server has stopped running a client without a word: a
    server that is killed or frozen may never call the shutdown callback
    (pipewire-jack, for one), while the client's frame time keeps advancing.
    The owning thread feeds it the count of process calls now and then. */
class ProcessWatchdog
{
public:
    using Clock = std::chrono::steady_clock;

    explicit ProcessWatchdog (std::chrono::milliseconds limit) noexcept : limit (limit) {}

    /** True once the count has not moved for the limit. While `paused` (the
        client rebuilds for a new period, and the server holds the graph
        meanwhile) the time does not count. */
    bool hasStalled (int64_t processCalls, bool paused, Clock::time_point now) noexcept
    {
        if (! started || processCalls != lastCalls || paused)
        {
            started = true;
            lastCalls = processCalls;
            lastMove = now;
            return false;
        }
        return now - lastMove >= limit;
    }

    std::chrono::milliseconds getLimit() const noexcept { return limit; }

private:
    const std::chrono::milliseconds limit;
    bool started = false;
    int64_t lastCalls = 0;
    Clock::time_point lastMove {};
};

} // namespace MN::Cli
