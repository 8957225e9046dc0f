#pragma once

#include <atomic>

namespace MN
{

/** The longest block the host has actually delivered. Hosts may announce a
    maximum far above the blocks that arrive (LV2 hosts offer 8192 and then
    run 512), and zero latency must follow the blocks that arrive.

    Threading: note runs on the audio thread and is wait-free; the rest may
    run on any thread. */
class HeardBlockSize
{
public:
    /** Blocks to hear before the longest of them is trusted. */
    static constexpr int blocksToSettle = 16;

    void note (int numSamples) noexcept
    {
        int longest = longestBlock.load (std::memory_order_relaxed);
        while (numSamples > longest && ! longestBlock.compare_exchange_weak (longest, numSamples, std::memory_order_relaxed))
        {
        }
        if (blocksHeard.load (std::memory_order_relaxed) < blocksToSettle)
            blocksHeard.fetch_add (1, std::memory_order_release);
    }

    /** The longest block since the last reset, once enough blocks were heard; 0 before. */
    int settledLongest() const noexcept
    {
        return blocksHeard.load (std::memory_order_acquire) >= blocksToSettle ? longestBlock.load (std::memory_order_relaxed) : 0;
    }

    void reset() noexcept
    {
        blocksHeard.store (0, std::memory_order_release);
        longestBlock.store (0, std::memory_order_relaxed);
    }

private:
    std::atomic<int> longestBlock { 0 };
    std::atomic<int> blocksHeard { 0 };
};

} // namespace MN
