#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace MN::Cli
{

/** Shows that a long load is still running: once it has taken longer than
    `quiet`, a line "<what>... 2.5 s" on the stream, redrawn as time passes and
    cleared when the ticker ends. Silent unless the stream is a terminal (or the
    caller says to draw anyway), so scripts and logs see nothing. */
class LoadTicker
{
public:
    explicit LoadTicker (std::string what);
    LoadTicker (std::string what, std::FILE* stream, bool draw, std::chrono::milliseconds quiet);
    ~LoadTicker();
    LoadTicker (const LoadTicker&) = delete;
    LoadTicker& operator= (const LoadTicker&) = delete;

private:
    void run();

    const std::string what;
    std::FILE* const stream;
    const std::chrono::milliseconds quiet;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    int drawnWidth = 0;
    std::thread thread;
};

} // namespace MN::Cli
