#pragma once

#include <cstdint>

namespace MN
{

/** Times one interval on the steady high-resolution clock, to the microsecond. */
class StopWatch
{
public:
    enum Unit : int { seconds = 0, milliseconds = 1, microseconds = 2 };

    /** Zeroes the counts and reads the clock's counts per second. */
    void reset() noexcept;
    void start() noexcept;
    /** elapsed = stop count - start count, in clock counts. */
    void stop() noexcept;
    /** Converts the last interval to whole microseconds, keeps that in
        `elapsed`, and returns it in the unit asked for (microseconds for any
        unit other than seconds and milliseconds). Calling it again gives the
        same value. */
    double elapsedIn (int unit) noexcept;

    int64_t frequency = 0;
    int64_t startCount = 0;
    int64_t stopCount = 0;
    int64_t elapsed = 0;

private:
    static int64_t readCounter() noexcept;
};

} // namespace MN
