#include "engine/kit/AlignedMemory.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define MN_HEAP_ONLY 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
        #define MN_HEAP_ONLY 1
    #endif
#endif

namespace MN
{

namespace
{
// Large blocks (IR spectra, level buffers, whole sound files) come straight from
// the kernel: already zero, and mapped in one call rather than one page fault at
// a time, which is most of what a long IR's load would otherwise cost.
constexpr std::size_t kernelBlockBytes = std::size_t (1) << 20;
// Smaller blocks stay on the heap (a mapping each would exhaust the process's
// mappings for a 64 x 64 matrix), but are mapped in at once from this size.
constexpr std::size_t populateBytes = std::size_t (64) << 10;

// The alignment unit before each block says how it was obtained.
struct BlockHeader
{
    void* base;
    std::size_t mappedBytes;   // 0: from the heap
};
static_assert (sizeof (BlockHeader) <= kVectorAlignment);

BlockHeader& headerOf (void* block) noexcept
{
    return *reinterpret_cast<BlockHeader*> (static_cast<char*> (block) - kVectorAlignment);
}

std::size_t roundUp (std::size_t bytes, std::size_t unit) noexcept
{
    return (bytes + unit - 1) / unit * unit;
}

void* fromKernel (std::size_t bytes) noexcept
{
#ifndef MN_HEAP_ONLY
    const std::size_t mapped = roundUp (bytes + kVectorAlignment, 4096);
    void* base = mmap (nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    void* block = static_cast<char*> (base) + kVectorAlignment;
    headerOf (block) = { base, mapped };
    return block;
#else
    // The sanitisers watch heap blocks only.
    (void) bytes;
    return nullptr;
#endif
}

/** Maps in the whole pages of a fresh heap block with one call, where the
    system can, instead of a fault on each page's first touch. */
void populate (void* base, std::size_t bytes) noexcept
{
#if defined(MADV_POPULATE_WRITE) && ! defined(MN_HEAP_ONLY)
    const auto first = roundUp (reinterpret_cast<std::uintptr_t> (base), 4096);
    const auto end = (reinterpret_cast<std::uintptr_t> (base) + bytes) / 4096 * 4096;
    if (end > first)
        madvise (reinterpret_cast<void*> (first), end - first, MADV_POPULATE_WRITE);
#else
    (void) base;
    (void) bytes;
#endif
}

void* fromHeap (std::size_t bytes, bool zeroed) noexcept
{
    // calloc zeroes only memory that is not already zero, unlike a memset after.
    const std::size_t total = bytes + 2 * kVectorAlignment;
    void* base = zeroed ? std::calloc (1, total) : std::malloc (total);
    if (base == nullptr)
        return nullptr;
    if (total >= populateBytes)
        populate (base, total);
    const auto address = reinterpret_cast<std::uintptr_t> (base) + kVectorAlignment;
    void* block = reinterpret_cast<void*> (roundUp (address, kVectorAlignment));
    headerOf (block) = { base, 0 };
    return block;
}

void* allocate (std::size_t bytes, bool zeroed) noexcept
{
    if (bytes == 0)
        return nullptr;
    if (bytes >= kernelBlockBytes)
        if (void* block = fromKernel (bytes))
            return block;
    return fromHeap (bytes, zeroed);
}
} // namespace

void* alignedAllocate (std::size_t bytes) noexcept
{
    return allocate (bytes, false);
}

void* alignedAllocateZeroed (std::size_t bytes) noexcept
{
    return allocate (bytes, true);
}

void alignedFree (void* block) noexcept
{
    if (block == nullptr)
        return;
    const BlockHeader header = headerOf (block);
    if (header.mappedBytes > 0)
        munmap (header.base, header.mappedBytes);
    else
        std::free (header.base);
}

} // namespace MN
