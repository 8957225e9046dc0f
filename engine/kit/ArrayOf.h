#pragma once

#include "engine/kit/AlignedMemory.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace MN
{

/** An owned, aligned one-dimensional array of a trivially copyable type.
    Everything that changes the size allocates and belongs off the audio thread;
    reads, zero and the copies are wait-free. */
template <typename T>
class ArrayOf
{
    static_assert (std::is_trivially_copyable_v<T>, "ArrayOf holds plain values");

public:
    ArrayOf() = default;
    explicit ArrayOf (int n) { resize (n); }
    virtual ~ArrayOf() { release(); }
    ArrayOf (const ArrayOf&) = delete;
    ArrayOf& operator= (const ArrayOf&) = delete;

    /** Allocates when n differs from the size; always leaves the array zeroed. */
    virtual void resize (int n)
    {
        n = std::max (0, n);
        if (n != size)
        {
            release();
            data = static_cast<T*> (alignedAllocateZeroed (sizeof (T) * static_cast<size_t> (n)));
            size = data != nullptr ? n : 0;
            return;
        }
        zero();
    }

    void release() noexcept
    {
        alignedFree (data);
        data = nullptr;
        size = 0;
        maxSample = T {};
        minSample = T {};
    }

    void zero() noexcept
    {
        if (data != nullptr)
            std::memset (static_cast<void*> (data), 0, sizeof (T) * static_cast<size_t> (size));
    }

    /** Copies the shorter length from the start; the rest stays as it was. */
    void copyFrom (const ArrayOf& other) noexcept { copyFrom (other.data, other.size); }

    void copyFrom (const T* source, int n) noexcept
    {
        const int count = std::min (size, n);
        if (count > 0 && source != nullptr)
            std::memcpy (static_cast<void*> (data), source, sizeof (T) * static_cast<size_t> (count));
    }

    void copyRange (const T* source, int sourceOffset, int count, int destOffset) noexcept
    {
        if (count > 0)
            std::memcpy (static_cast<void*> (data + destOffset), source + sourceOffset, sizeof (T) * static_cast<size_t> (count));
    }

    /** Allocates a zeroed block of n and keeps the first min(size, n) values. */
    void resizeKeep (int n)
    {
        n = std::max (0, n);
        T* fresh = static_cast<T*> (alignedAllocateZeroed (sizeof (T) * static_cast<size_t> (n)));
        if (fresh == nullptr && n > 0)
            return;
        if (data != nullptr && n > 0)
            std::memcpy (static_cast<void*> (fresh), data, sizeof (T) * static_cast<size_t> (std::min (size, n)));
        alignedFree (data);
        data = fresh;
        size = n;
    }

    T computeMax() noexcept
    {
        maxSample = size > 0 ? *std::max_element (data, data + size) : T {};
        return maxSample;
    }

    T computeMin() noexcept
    {
        minSample = size > 0 ? *std::min_element (data, data + size) : T {};
        return minSample;
    }

    /** First maximum in [offset, offset + count); index counted from the start. */
    T maxIndex (int offset, int count, int& index) noexcept
    {
        index = -1;
        if (count <= 0 || offset < 0 || offset + count > size)
            return T {};
        index = static_cast<int> (std::max_element (data + offset, data + offset + count) - data);
        maxSample = data[index];
        return maxSample;
    }

    T& operator[] (int i) noexcept { return data[i]; }
    const T& operator[] (int i) const noexcept { return data[i]; }

    T* data = nullptr;
    int size = 0;
    T maxSample {};
    T minSample {};
};

/** Slot numbers of a ring: entry 0 is the current slot, entry i the one used i
    steps later. */
class IndexCircularBuffer : public ArrayOf<int>
{
public:
    /** Allocates; fills the entries with 0 .. n-1. */
    void resize (int n) override
    {
        ArrayOf<int>::resize (n);
        for (int i = 0; i < size; ++i)
            data[i] = i;
    }

    /** Wait-free: new[k] = old[k+1], and the front goes to the back. */
    void rotate() noexcept
    {
        if (size < 2)
            return;
        const int front = data[0];
        std::memmove (data, data + 1, sizeof (int) * static_cast<size_t> (size - 1));
        data[size - 1] = front;
    }
};

} // namespace MN
