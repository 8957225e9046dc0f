#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace MN
{

/** Polls one file on a thread of its own and, when it changes (rewritten,
    replaced, or gone), waits for the writer to settle and calls back on that
    thread. For hosts without a message loop; the callback may allocate and
    take its time, but never runs on the audio thread.

    A change is a different modification time, size or file (inode): a file
    replaced by a rename within one tick of the clock still counts.

    Threading: start and stop from one owning thread. stop cuts a pause short,
    so it returns at once unless the callback is running, which it lets finish;
    a change seen but not yet reported is dropped. */
class FileWatcher
{
public:
    /** Returns false when the change could not be handled yet (the engine
        was busy, say): it is then reported again after the next poll. */
    using Callback = std::function<bool (const std::string& path)>;

    static constexpr int defaultPollPeriodMs = 1000;
    static constexpr int defaultSettleDelayMs = 1000;

    FileWatcher (std::string path, Callback onChange, int pollPeriodMs = defaultPollPeriodMs,
                 int settleDelayMs = defaultSettleDelayMs);
    ~FileWatcher();
    FileWatcher (const FileWatcher&) = delete;
    FileWatcher& operator= (const FileWatcher&) = delete;

    /** Takes the file as it is now as unchanged and starts polling; does nothing when running. */
    void start();
    void stop();
    bool isRunning() const noexcept { return thread.joinable(); }

    const std::string& getPath() const noexcept { return path; }
    int getPollPeriodMs() const noexcept { return pollPeriodMs; }
    int getSettleDelayMs() const noexcept { return settleDelayMs; }

    /** What is compared from poll to poll; all zero when the file is missing. */
    struct Stamp
    {
        int64_t modifiedNs = 0;
        int64_t size = 0;
        uint64_t inode = 0;
        bool operator== (const Stamp& other) const noexcept
        {
            return modifiedNs == other.modifiedNs && size == other.size && inode == other.inode;
        }
        bool operator!= (const Stamp& other) const noexcept { return ! (*this == other); }
    };
    static Stamp stampOf (const std::string& path) noexcept;

private:
    void run();
    /** Sleeps unless stop comes first; false when the thread is to end. */
    bool pauseUnlessStopped (int milliseconds);

    const std::string path;
    const Callback onChange;
    const int pollPeriodMs;
    const int settleDelayMs;

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    Stamp lastStamp;
    std::thread thread;
};

} // namespace MN
