#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace MN
{

/** How many threads parallelFor uses for count items: up to one per core. */
inline int parallelThreadsFor (int count) noexcept
{
    const int cores = static_cast<int> (std::max (1u, std::thread::hardware_concurrency()));
    return std::clamp (std::min (cores, count), 1, 16);
}

/** Runs work(k, t) for every k in [0, count) on parallelThreadsFor(count)
    threads, the calling thread included; t < that number names the thread, so
    each can own its scratch. For loading work that splits into independent
    items, never for the audio thread. An exception from any item is rethrown
    here once every thread is done. */
template <typename Work>
void parallelFor (int count, Work&& work)
{
    const int threads = parallelThreadsFor (count);
    std::atomic<int> next { 0 };
    std::atomic<bool> failed { false };
    std::vector<std::exception_ptr> caught (static_cast<size_t> (threads));
    const auto run = [&] (int t) {
        try
        {
            for (int k = next++; k < count && ! failed.load (std::memory_order_relaxed); k = next++)
                work (k, t);
        }
        catch (...)
        {
            caught[static_cast<size_t> (t)] = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
    {
        // Without another thread (the system refuses one) the others do its share.
        try
        {
            helpers.emplace_back (run, t);
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
    run (0);
    for (auto& helper : helpers)
        helper.join();
    for (const auto& exception : caught)
        if (exception != nullptr)
            std::rethrow_exception (exception);
}

} // namespace MN
