#pragma once

#include <cstddef>

namespace MN
{

/** Alignment of all sample and spectrum storage: one cache line, and enough for
    the widest vector loads the kit uses. */
constexpr std::size_t kVectorAlignment = 64;

/** Any thread but the audio thread; allocates. Returns null on failure.
    The block is not initialised. */
void* alignedAllocate (std::size_t bytes) noexcept;

/** As alignedAllocate, with every byte zero; cheaper than zeroing it after,
    since large blocks come zeroed from the system. */
void* alignedAllocateZeroed (std::size_t bytes) noexcept;

/** Any thread but the audio thread. Accepts null. */
void alignedFree (void* block) noexcept;

/** Number of floats rounded up so that consecutive rows stay aligned. */
constexpr int roundUpToVector (int floats) noexcept
{
    constexpr int perLine = static_cast<int> (kVectorAlignment / sizeof (float));
    return (floats + perLine - 1) / perLine * perLine;
}

} // namespace MN
