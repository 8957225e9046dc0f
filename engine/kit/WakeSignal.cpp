/*
 * Implements the generation counter in two ways. On Linux it works directly on a private futex;
 * elsewhere a mutex and a condition variable guard the same counter.
 */
#include "engine/kit/WakeSignal.h"

#if defined(__linux__)
#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace MN
{

static_assert (sizeof (std::atomic<uint32_t>) == sizeof (uint32_t), "futex word must be a plain 32-bit integer");

#if defined(__linux__)

namespace
{
long futex (std::atomic<uint32_t>& word, int op, uint32_t value) noexcept
{
    // The atomic is handed over as the raw 32-bit futex word, relying on the size check above; no
    // timeout is given.
    return syscall (SYS_futex, reinterpret_cast<uint32_t*> (&word), op, value, nullptr, nullptr, 0);
}
} // namespace

void WakeSignal::notifyAll() noexcept
{
    advance();
    wakeSleepers (INT_MAX);
}

void WakeSignal::advance() noexcept
{
    word.fetch_add (1, std::memory_order_seq_cst);
}

void WakeSignal::wakeSleepers (int count) noexcept
{
    if (count > 0)
        futex (word, FUTEX_WAKE_PRIVATE, static_cast<uint32_t> (count));
}

void WakeSignal::waitWhile (uint32_t seen) noexcept
{
    // The kernel compares the word with seen again before sleeping, so an advance between this
    // load and the call makes the wait return at once.
    if (word.load (std::memory_order_acquire) == seen)
        futex (word, FUTEX_WAIT_PRIVATE, seen);
}

#else

// Portable fallback: correct, but the notifier takes the sleepers' lock briefly.
void WakeSignal::notifyAll() noexcept
{
    advance();
    condition.notify_all();
}

void WakeSignal::advance() noexcept
{
    // Bumping under the lock means a waiter cannot miss the change between testing its predicate
    // and sleeping.
    std::lock_guard<std::mutex> lock (mutex);
    word.fetch_add (1, std::memory_order_seq_cst);
}

void WakeSignal::wakeSleepers (int count) noexcept
{
    for (int i = 0; i < count; ++i)
        condition.notify_one();
}

void WakeSignal::waitWhile (uint32_t seen) noexcept
{
    std::unique_lock<std::mutex> lock (mutex);
    condition.wait (lock, [&] { return word.load (std::memory_order_acquire) != seen; });
}

#endif

} // namespace MN
