#include "engine/files/FileWatcher.h"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>

namespace MN
{

FileWatcher::FileWatcher (std::string watchedPath, Callback callback, int pollMs, int settleMs)
    : path (std::move (watchedPath)),
      onChange (std::move (callback)),
      pollPeriodMs (pollMs > 0 ? pollMs : defaultPollPeriodMs), // never 0, so the thread never spins
      settleDelayMs (std::max (0, settleMs))
{
}

FileWatcher::~FileWatcher()
{
    stop();
}

FileWatcher::Stamp FileWatcher::stampOf (const std::string& file) noexcept
{
    struct stat info {};
    if (::stat (file.c_str(), &info) != 0)
        return {};
    Stamp stamp;
    stamp.modifiedNs = static_cast<int64_t> (info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.size = static_cast<int64_t> (info.st_size);
    stamp.inode = static_cast<uint64_t> (info.st_ino);
    return stamp;
}

void FileWatcher::start()
{
    if (isRunning())
        return;
    {
        std::lock_guard<std::mutex> lock (mutex);
        stopping = false;
    }
    lastStamp = stampOf (path);
    thread = std::thread ([this] { run(); });
}

void FileWatcher::stop()
{
    if (! isRunning())
        return;
    {
        std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

bool FileWatcher::pauseUnlessStopped (int milliseconds)
{
    std::unique_lock<std::mutex> lock (mutex);
    wake.wait_for (lock, std::chrono::milliseconds (milliseconds), [this] { return stopping; });
    return ! stopping;
}

void FileWatcher::run()
{
    while (pauseUnlessStopped (pollPeriodMs))
    {
        if (stampOf (path) == lastStamp)
            continue;

        // Let the writer finish before the file is read. A stop meanwhile means
        // reloads are no longer wanted: the change is not reported.
        if (! pauseUnlessStopped (settleDelayMs))
            break;
        // Taken before the callback reads, so a write during the read is seen next time.
        const Stamp settled = stampOf (path);
        if (onChange (path))
            lastStamp = settled;
    }
}

} // namespace MN
