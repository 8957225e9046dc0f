#pragma once

#include <array>

namespace MN
{

/** Turns a filter's status word and busy count, which stay until the filter
    is built again, into news: what arose since the last look, each told once.
    Read as they stand, one late block of long ago made every window opened
    since report xruns. Message thread. */
class StatusNews
{
public:
    /** What a filter shows now; filter tells the pair's filters apart. */
    struct Reading
    {
        const void* filter = nullptr;
        int status = 0;
        int busyCount = 0;
    };

    /** The status bits that are new since the last look at the same filter:
        bits newly set, and the busy bit again when more busy calls were
        counted. A filter built again starts with nothing, and so news. */
    int take (const Reading& now) noexcept;

private:
    Reading& seenOf (const void* filter) noexcept;

    std::array<Reading, 2> seen {};
    const void* lastFilter = nullptr;
};

} // namespace MN
