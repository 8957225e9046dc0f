#include "engine/kit/StopWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace MN
{
namespace
{

TEST (StopWatch, ConvertsCountsToWholeMicrosecondsInEachUnit)
{
    StopWatch watch;
    watch.frequency = 1000000000;
    watch.startCount = 5;
    watch.stopCount = 5 + 1500001999; // 1.5 s, 1 us and a fraction

    EXPECT_DOUBLE_EQ (watch.elapsedIn (StopWatch::seconds), 1.500001);
    EXPECT_EQ (watch.elapsed, 1500001);
    // A second call must not convert the microseconds once more.
    EXPECT_DOUBLE_EQ (watch.elapsedIn (StopWatch::milliseconds), 1500.001);
    EXPECT_DOUBLE_EQ (watch.elapsedIn (StopWatch::microseconds), 1500001.0);
    EXPECT_DOUBLE_EQ (watch.elapsedIn (7), 1500001.0);
}

TEST (StopWatch, LongIntervalsDoNotOverflow)
{
    StopWatch watch;
    watch.frequency = 1000000000;
    watch.stopCount = 20000LL * 1000000000LL; // 20000 s in nanoseconds
    EXPECT_DOUBLE_EQ (watch.elapsedIn (StopWatch::seconds), 20000.0);
}

TEST (StopWatch, MeasuresARealInterval)
{
    StopWatch watch;
    watch.reset();
    EXPECT_GT (watch.frequency, 0);
    EXPECT_EQ (watch.elapsed, 0);
    watch.start();
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    watch.stop();
    // The lower bound is what the clock guarantees; the upper one only catches a wrong unit.
    const double ms = watch.elapsedIn (StopWatch::milliseconds);
    EXPECT_GE (ms, 20.0);
    EXPECT_LT (ms, 20000.0);
}

} // namespace
} // namespace MN
