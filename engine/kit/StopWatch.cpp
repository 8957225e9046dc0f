#include "engine/kit/StopWatch.h"

#include <chrono>

namespace MN
{

using Clock = std::chrono::steady_clock;

int64_t StopWatch::readCounter() noexcept
{
    return static_cast<int64_t> (Clock::now().time_since_epoch().count());
}

void StopWatch::reset() noexcept
{
    startCount = stopCount = elapsed = 0;
    frequency = static_cast<int64_t> (Clock::period::den / Clock::period::num);
}

void StopWatch::start() noexcept
{
    startCount = readCounter();
}

void StopWatch::stop() noexcept
{
    stopCount = readCounter();
    elapsed = stopCount - startCount;
}

double StopWatch::elapsedIn (int unit) noexcept
{
    if (frequency <= 0)
        return 0.0;
    // From the counts rather than from `elapsed`, so a second call does not
    // convert the microseconds again; split so that long intervals do not overflow.
    const int64_t counts = stopCount - startCount;
    elapsed = counts / frequency * 1000000 + counts % frequency * 1000000 / frequency;
    const auto micros = static_cast<double> (elapsed);
    switch (unit)
    {
        case seconds: return micros / 1000000.0;
        case milliseconds: return micros / 1000.0;
        default: return micros;
    }
}

} // namespace MN
