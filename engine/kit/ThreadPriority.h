#pragma once

#include <cstdint>

namespace MN
{

/** A thread's scheduling class and priority, as one comparable value, and the
    only place that asks the operating system for them.

    ofCallingThread makes no allocation and takes no lock (plain system calls),
    so the audio thread may call it; applyToCallingThread is for other threads. */
struct ThreadPriority
{
    /** 0: ordinary scheduling. Otherwise the system's real-time class. */
    int policy = 0;
    int priority = 0;

    bool isRealtime() const noexcept { return policy != 0; }
    bool operator== (const ThreadPriority& other) const noexcept { return policy == other.policy && priority == other.priority; }
    bool operator!= (const ThreadPriority& other) const noexcept { return ! (*this == other); }

    /** Packs into one word, so it can travel in an atomic. */
    uint32_t pack() const noexcept { return (static_cast<uint32_t> (policy) << 16) | (static_cast<uint32_t> (priority) & 0xffffu); }
    static ThreadPriority unpack (uint32_t word) noexcept { return { static_cast<int> (word >> 16), static_cast<int> (word & 0xffffu) }; }

    /** Any thread, the audio thread included. */
    static ThreadPriority ofCallingThread() noexcept;
    /** Not the audio thread: gives the calling thread this priority; false when
        the system refuses it (the thread then keeps its own). */
    static bool applyToCallingThread (ThreadPriority wanted) noexcept;
};

} // namespace MN
