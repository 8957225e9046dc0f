/*
 * Tests a watcher that polls one file's modification time on its own thread and, after a settle
 * pause, posts a change message carrying the path to a target listener. ChangeCollector receives
 * those messages on the message thread and stores each path under a lock, so the test body can
 * read a copy at any point. The fixture gives every test a fresh temporary folder holding one
 * watched file, with a 40 ms poll period and a 60 ms settle delay. The tests cover one report per
 * change, deletion, rejected watch paths, stopping from either pause, and the floor on the poll
 * period.
 */
#include "processor/MNFilterReloader.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
/** Collects the change messages the message thread delivers. */
class ChangeCollector final : public juce::MessageListener
{
public:
    // Only change messages are recorded. Any other message type delivered to this listener is
    // ignored.
    void handleMessage (const juce::Message& message) override
    {
        if (auto* change = dynamic_cast<const MNFilterChangeMessage*> (&message))
        {
            const juce::ScopedLock lock (mutex);
            paths.add (change->path);
        }
    }

    // Returns a copy of the paths taken under the same lock the handler uses, so callers never
    // read the array while it is being appended to.
    juce::StringArray received() const
    {
        const juce::ScopedLock lock (mutex);
        return paths;
    }

private:
    juce::CriticalSection mutex;
    juce::StringArray paths;
};

class MNFilterReloaderTest : public ::testing::Test
{
protected:
    // One poll plus one settle pause is 40 + 60 = 100 ms, so waitRounds (3) pumps messages for
    // about 300 ms.
    static constexpr int periodMs = 40;
    static constexpr int settleMs = 60;

    void SetUp() override
    {
        // A nonexistent child gives each test its own empty folder, and TearDown deletes the whole
        // folder again.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("reloader", "");
        folder.createDirectory();
        watched = folder.getChildFile ("matrix.wav");
        watched.replaceWithText ("first");
        // A fixed timestamp here means any later timestamp set by a test differs from the one the
        // watcher first records.
        watched.setLastModificationTime (juce::Time (2020, 0, 1, 12, 0));
        reloader.setSettleDelayMs (settleMs);
    }

    void TearDown() override
    {
        reloader.stop();
        folder.deleteRecursively();
    }

    void startWatching()
    {
        ASSERT_TRUE (reloader.watchFile (watched.getFullPathName(), periodMs));
        // The target is set before start. The stop test shows that once the target has been
        // cleared, start does not run the thread.
        reloader.setTarget (&collector);
        reloader.start (-1);
    }

    /** Waits long enough for any pending report to arrive. */
    static void waitRounds (int rounds) { MN::test::pumpFor (rounds * (periodMs + settleMs)); }

    juce::File folder, watched;
    ChangeCollector collector;
    MNFilterReloader reloader;
};

TEST_F (MNFilterReloaderTest, ReportsEachChangeOnceWithItsPath)
{
    startWatching();
    // Three full rounds with the file untouched must report nothing, so the first poll of an
    // unchanged file is not counted as a change.
    waitRounds (3);
    EXPECT_TRUE (collector.received().isEmpty());

    watched.setLastModificationTime (juce::Time (2021, 0, 1, 12, 0));
    ASSERT_TRUE (MN::test::waitFor ([this] { return collector.received().size() == 1; }));
    EXPECT_EQ (collector.received()[0], watched.getFullPathName());

    watched.setLastModificationTime (juce::Time (2019, 0, 1, 12, 0)); // earlier counts too
    ASSERT_TRUE (MN::test::waitFor ([this] { return collector.received().size() == 2; }));

    // Four more rounds with no further edits prove that each change was reported only once.
    waitRounds (4);
    EXPECT_EQ (collector.received().size(), 2);
}

TEST_F (MNFilterReloaderTest, AFileThatDisappearsIsReportedOnce)
{
    startWatching();
    // The file is deleted right after the watcher starts, and that deletion must produce exactly
    // one report.
    watched.deleteFile();
    ASSERT_TRUE (MN::test::waitFor ([this] { return collector.received().size() == 1; }));
    waitRounds (4);
    EXPECT_EQ (collector.received().size(), 1);
}

TEST_F (MNFilterReloaderTest, MissingFileKeepsWatchingThePreviousOne)
{
    startWatching();
    // Both a missing absolute path and a relative path are rejected, and the earlier file and its
    // period stay in force.
    EXPECT_FALSE (reloader.watchFile (folder.getChildFile ("missing.wav").getFullPathName(), 0));
    EXPECT_FALSE (reloader.watchFile ("relative.wav", 0));
    EXPECT_EQ (reloader.getWatchedFile(), watched.getFullPathName());
    EXPECT_EQ (reloader.getPollPeriodMs(), periodMs);
}

TEST_F (MNFilterReloaderTest, StopEndsTheThreadAndForgetsTheTarget)
{
    startWatching();
    ASSERT_TRUE (reloader.isThreadRunning());
    reloader.stop();
    EXPECT_FALSE (reloader.isThreadRunning());

    reloader.start (periodMs); // no target any more: nothing starts
    EXPECT_FALSE (reloader.isThreadRunning());
}

// Stopping cuts a long poll pause or settle pause short; a change caught in
// its settle pause is not reported after the stop.
TEST_F (MNFilterReloaderTest, StopReturnsQuicklyFromEitherPause)
{
    for (const bool duringSettle : { false, true })
    {
        // In the first run the poll period is 10 s, so stop lands in the poll wait. In the second
        // run the settle delay is 10 s and the file is touched, so stop lands in the settle wait.
        reloader.setSettleDelayMs (duringSettle ? 10000 : settleMs);
        ASSERT_TRUE (reloader.watchFile (watched.getFullPathName(), duringSettle ? periodMs : 10000));
        reloader.setTarget (&collector);
        reloader.start (-1);
        if (duringSettle)
        {
            watched.setLastModificationTime (juce::Time::getCurrentTime());
            MN::test::pumpFor (4 * periodMs); // seen, now settling
        }
        else
        {
            // 20 ms is enough for the thread to reach its long poll wait.
            MN::test::pumpFor (20);
        }

        const auto before = juce::Time::getMillisecondCounterHiRes();
        reloader.stop();
        const double stopMs = juce::Time::getMillisecondCounterHiRes() - before;
        // Milliseconds here; the bound only leaves room for a loaded machine, far below the 10 s pause.
        EXPECT_LT (stopMs, 500.0) << (duringSettle ? "settle pause" : "poll pause");
        std::printf ("stop during the %s pause took %.2f ms\n", duringSettle ? "settle" : "poll", stopMs);
        EXPECT_FALSE (reloader.isThreadRunning());
    }
    // After both stops, 50 ms of message pumping must still deliver nothing, including the change
    // caught during the settle pause.
    MN::test::pumpFor (50);
    EXPECT_TRUE (collector.received().isEmpty());
}

TEST (MNFilterReloaderPeriod, NeverPollsWithoutAPause)
{
    MNFilterReloader reloader;
    // The path is empty, so these calls test only the period rule: a period of 0 or a negative one
    // falls back to the default.
    reloader.watchFile ("", 0);
    EXPECT_EQ (reloader.getPollPeriodMs(), MNFilterReloader::defaultPollPeriodMs);
    reloader.watchFile ("", -5);
    EXPECT_EQ (reloader.getPollPeriodMs(), MNFilterReloader::defaultPollPeriodMs);
}
}
