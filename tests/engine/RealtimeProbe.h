#pragma once

#include <cstdint>

namespace MN::Test
{

/** Counts heap calls, lock acquisitions and sleeps made by threads that have
    marked themselves. The hooks replace operator new/delete, the malloc
    family, pthread mutex/rwlock/spin locks and nanosleep in this test binary.
    Sanitizer builds bring their own allocator hooks, so there the probe is off. */
struct RealtimeProbe
{
    struct Counts
    {
        int64_t allocations = 0;
        int64_t frees = 0;
        int64_t locks = 0;
        int64_t sleeps = 0;
    };

    static bool isAvailable() noexcept;
    /** Counts this thread's calls from now until unmark. */
    static void markThisThread (bool marked) noexcept;
    static Counts read() noexcept;
    static void reset() noexcept;
};

} // namespace MN::Test
