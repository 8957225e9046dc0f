// vevidove-stall-probe: how often this machine holds a real-time thread off
// its core, with no engine at all. A thread at real-time priority sleeps to a
// deadline every period and spins for a fixed time; a spin that takes far
// longer than asked was stalled by the machine. Read beside a paced run of
// vevidove-bench with the same period, its long blocks are the machine's when
// the probe sees as many long spins.
//
//   vevidove-stall-probe [--period-us 2667] [--spin-us 300] [--seconds 20]

#include "engine/kit/ThreadPriority.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sched.h>
#include <thread>

int main (int argc, char** argv)
{
    int periodUs = 2667;
    int spinUs = 300;
    double seconds = 20.0;
    for (int a = 1; a + 1 < argc; a += 2)
    {
        const std::string arg = argv[a];
        if (arg == "--period-us")
            periodUs = std::max (1, std::atoi (argv[a + 1]));
        else if (arg == "--spin-us")
            spinUs = std::max (1, std::atoi (argv[a + 1]));
        else if (arg == "--seconds")
            seconds = std::atof (argv[a + 1]);
        else
        {
            std::fprintf (stderr, "usage: %s [--period-us N] [--spin-us N] [--seconds S]\n", argv[0]);
            return 2;
        }
    }

    const bool realtime = MN::ThreadPriority::applyToCallingThread ({ SCHED_FIFO, 70 });
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds (periodUs);
    const auto spin = std::chrono::microseconds (spinUs);
    const long periods = static_cast<long> (seconds * 1e6 / periodUs);
    double longest = 0.0;
    long overOneMs = 0, overTwoMs = 0;
    auto next = Clock::now();
    for (long i = 0; i < periods; ++i)
    {
        next += period;
        std::this_thread::sleep_until (next);
        const auto start = Clock::now();
        while (Clock::now() - start < spin)
        {
        }
        const double spunMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        longest = std::max (longest, spunMs);
        overOneMs += spunMs > 1.0 + spinUs / 1000.0 ? 1 : 0;
        overTwoMs += spunMs > 2.0 + spinUs / 1000.0 ? 1 : 0;
    }
    std::printf ("STALLS periods=%ld period_ms=%.3f spin_ms=%.3f longest_spin_ms=%.3f stalled_over_1ms=%ld stalled_over_2ms=%ld realtime=%d\n",
                 periods, periodUs / 1000.0, spinUs / 1000.0, longest, overOneMs, overTwoMs, realtime ? 1 : 0);
    return 0;
}
