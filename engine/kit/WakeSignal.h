#pragma once

#include <atomic>
#include <cstdint>

#if ! defined(__linux__)
#include <condition_variable>
#include <mutex>
#endif

namespace MN
{

/** A generation counter that sleeping threads wait on.

    notifyAll bumps the generation and wakes every sleeper; a sleeper passes the
    generation it has seen and returns at once if it has moved on, so no wake-up
    is lost between looking and sleeping. On Linux this is a futex: the notifier
    takes no lock and never blocks, which is what lets the audio thread call it. */
class WakeSignal
{
public:
    /** Any thread. */
    uint32_t generation() const noexcept { return word.load (std::memory_order_acquire); }

    /** Any thread, wait-free on Linux (one system call, no lock). */
    void notifyAll() noexcept;
    /** Any thread, wait-free: moves the generation without waking anyone, so
        only threads that look at it (or are about to sleep) see the move. */
    void advance() noexcept;
    /** Any thread, wait-free on Linux: after advance, wakes at most `count`
        sleepers; the others sleep on until a later notification. */
    void wakeSleepers (int count) noexcept;

    /** Worker thread: sleeps while the generation still equals seen. May return
        spuriously; callers look again. */
    void waitWhile (uint32_t seen) noexcept;

private:
    std::atomic<uint32_t> word { 0 };
#if ! defined(__linux__)
    std::mutex mutex;
    std::condition_variable condition;
#endif
};

} // namespace MN
