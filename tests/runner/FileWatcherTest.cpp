// The file watcher behind the JACK client's autoreload: what counts as a
// change, the settle pause, stopping, and a change the handler could not take.

#include "engine/files/FileWatcher.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace MN
{
namespace
{

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void writeText (const fs::path& path, const std::string& text)
{
    std::ofstream (path, std::ios::trunc) << text;
}

/** Counts the calls and notes when the first came. */
struct Calls
{
    std::atomic<int> count { 0 };
    std::atomic<int64_t> firstNs { 0 };

    FileWatcher::Callback handler (bool result = true)
    {
        return [this, result] (const std::string&) {
            if (count.fetch_add (1) == 0)
                firstNs.store (Clock::now().time_since_epoch().count());
            return result;
        };
    }

    bool waitFor (int wanted, std::chrono::milliseconds limit) const
    {
        const auto deadline = Clock::now() + limit;
        while (count.load() < wanted && Clock::now() < deadline)
            std::this_thread::sleep_for (2ms);
        return count.load() >= wanted;
    }
};

// Each kind of change is reported once, and only once the settle pause is over.
TEST (FileWatcher, ReportsEachKindOfChangeOnceAfterTheSettlePause)
{
    const std::pair<const char*, void (*) (const fs::path&)> changes[] = {
        { "rewritten", [] (const fs::path& p) { writeText (p, "a longer matrix"); } },
        { "replaced by a rename, same size and time", [] (const fs::path& p) {
              const fs::path next = p.string() + ".new";
              writeText (next, "matrix");
              fs::last_write_time (next, fs::last_write_time (p));
              fs::rename (next, p);
          } },
        { "removed", [] (const fs::path& p) { fs::remove (p); } },
    };
    constexpr int settleMs = 200;
    for (const auto& [name, change] : changes)
    {
        test::TemporaryFolder folder ("vevidove-watch");
        const fs::path file = folder / "matrix.wav";
        writeText (file, "matrix");
        Calls calls;
        FileWatcher watcher (file.string(), calls.handler(), 10, settleMs);
        watcher.start();
        std::this_thread::sleep_for (100ms);
        EXPECT_EQ (calls.count.load(), 0) << name << ": reported without a change";

        const auto changedAt = Clock::now();
        change (file);
        ASSERT_TRUE (calls.waitFor (1, 10s)) << name;
        const auto waited = std::chrono::nanoseconds (calls.firstNs.load()) - changedAt.time_since_epoch();
        EXPECT_GE (waited, std::chrono::milliseconds (settleMs)) << name;
        std::this_thread::sleep_for (std::chrono::milliseconds (2 * settleMs));
        EXPECT_EQ (calls.count.load(), 1) << name;
    }
}

TEST (FileWatcher, StopReturnsAtOnceAndDropsAChangeInItsSettlePause)
{
    test::TemporaryFolder folder ("vevidove-watch");
    const fs::path file = folder / "matrix.wav";
    writeText (file, "matrix");
    Calls calls;
    FileWatcher watcher (file.string(), calls.handler(), 10, 60000);
    watcher.start();
    std::this_thread::sleep_for (50ms);
    writeText (file, "changed matrix");
    std::this_thread::sleep_for (200ms); // seen, and well into the pause

    const auto before = Clock::now();
    watcher.stop();
    EXPECT_LT (Clock::now() - before, 500ms);
    EXPECT_FALSE (watcher.isRunning());
    EXPECT_EQ (calls.count.load(), 0);

    // Likewise in a long poll period.
    FileWatcher slow (file.string(), calls.handler(), 60000, 0);
    slow.start();
    const auto slowBefore = Clock::now();
    slow.stop();
    EXPECT_LT (Clock::now() - slowBefore, 500ms);
}

// A handler that cannot take a change yet (the engine busy) hears of it again
// after the next poll, and of nothing more once it took it.
TEST (FileWatcher, AChangeNotTakenIsReportedAgain)
{
    test::TemporaryFolder folder ("vevidove-watch");
    const fs::path file = folder / "matrix.wav";
    writeText (file, "matrix");
    std::atomic<int> calls { 0 };
    FileWatcher watcher (file.string(), [&] (const std::string&) { return ++calls >= 2; }, 10, 20);
    watcher.start();
    std::this_thread::sleep_for (50ms);
    writeText (file, "changed matrix");

    const auto deadline = Clock::now() + 10s;
    while (calls.load() < 2 && Clock::now() < deadline)
        std::this_thread::sleep_for (2ms);
    std::this_thread::sleep_for (200ms);
    EXPECT_EQ (calls.load(), 2);
}

} // namespace
} // namespace MN
