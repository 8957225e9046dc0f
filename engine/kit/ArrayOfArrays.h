#pragma once

#include "engine/kit/AlignedMemory.h"

#include <cstring>
#include <type_traits>

namespace MN
{

/** An owned two-dimensional array, row-major. Each row starts on a 64-byte
    boundary: rows are `stride` elements apart, stride being cols rounded up to
    a whole cache line. Resizing allocates (off the audio thread); everything
    else is wait-free. */
template <typename T = float>
class ArrayOfArrays
{
    static_assert (std::is_trivially_copyable_v<T>, "ArrayOfArrays holds plain values");

public:
    ArrayOfArrays() = default;
    virtual ~ArrayOfArrays() { release(); }
    ArrayOfArrays (const ArrayOfArrays&) = delete;
    ArrayOfArrays& operator= (const ArrayOfArrays&) = delete;

    /** Zeroes every row. */
    virtual void clear() noexcept
    {
        if (data != nullptr)
            std::memset (static_cast<void*> (data), 0, sizeof (T) * static_cast<size_t> (rows) * static_cast<size_t> (stride));
    }

    /** Allocates when a dimension differs; always clears. */
    virtual void resize (int newRows, int newCols)
    {
        newRows = newRows < 0 ? 0 : newRows;
        newCols = newCols < 0 ? 0 : newCols;
        if (newRows != rows || newCols != cols)
        {
            release();
            constexpr int perLine = static_cast<int> (kVectorAlignment / sizeof (T));
            const int newStride = (newCols + perLine - 1) / perLine * perLine;
            data = static_cast<T*> (alignedAllocateZeroed (sizeof (T) * static_cast<size_t> (newRows) * static_cast<size_t> (newStride)));
            if (data != nullptr)
            {
                rows = newRows;
                cols = newCols;
                stride = newStride;
            }
        }
        clear();
    }

    virtual void release() noexcept
    {
        alignedFree (data);
        data = nullptr;
        rows = cols = stride = 0;
    }

    T* row (int r) noexcept { return data + static_cast<long> (r) * stride; }
    const T* row (int r) const noexcept { return data + static_cast<long> (r) * stride; }

    void copyIntoRow (int r, const T* source, int count, int colOffset) noexcept
    {
        if (count > 0)
            std::memcpy (static_cast<void*> (row (r) + colOffset), source, sizeof (T) * static_cast<size_t> (count));
    }

    /** The ranges must not overlap. */
    void copyWithinRow (int r, int fromCol, int toCol, int count) noexcept
    {
        if (count > 0)
            std::memcpy (static_cast<void*> (row (r) + toCol), row (r) + fromCol, sizeof (T) * static_cast<size_t> (count));
    }

    int getRows() const noexcept { return rows; }
    int getCols() const noexcept { return cols; }
    size_t dataBytes() const noexcept { return sizeof (T) * static_cast<size_t> (rows) * static_cast<size_t> (stride); }

protected:
    T* data = nullptr;
    int rows = 0;
    int cols = 0;
    int stride = 0;
};

} // namespace MN
