#include "engine/kit/AlignedMemory.h"

#include <cstdlib>

namespace MN
{

void* alignedAllocate (std::size_t bytes) noexcept
{
    if (bytes == 0)
        return nullptr;
    // std::aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (bytes + kVectorAlignment - 1) / kVectorAlignment * kVectorAlignment;
    return std::aligned_alloc (kVectorAlignment, rounded);
}

void alignedFree (void* block) noexcept
{
    std::free (block);
}

} // namespace MN
