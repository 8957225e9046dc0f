/*
 * Allocates, frees and clears the aligned, zero-filled storage of single spectra and of contiguous
 * spectrum arrays, keeping halfSize 0 whenever an object owns no storage.
 */
#include "engine/kit/Spectrum.h"

#include "engine/kit/VectorOps.h"

namespace MN
{

void Spectrum::resize (int halfSize)
{
    release();
    // A non-positive halfSize gives a layout whose stride and float count are 0.
    layout.halfSize = halfSize > 0 ? halfSize : 0;
    storage = static_cast<float*> (alignedAllocateZeroed (sizeof (float) * static_cast<size_t> (layout.floats())));
    // A failed allocation leaves an empty spectrum with layout 0.
    if (storage == nullptr)
        layout.halfSize = 0;
}

void Spectrum::release() noexcept
{
    alignedFree (storage);
    storage = nullptr;
    layout.halfSize = 0;
}

void Spectrum::zero() noexcept
{
    Vec::zero (storage, layout.floats());
}

void SpectrumArray::resize (int newCount, int halfSize)
{
    release();
    if (newCount <= 0 || halfSize <= 0)
        return;
    layout.halfSize = halfSize;
    // The product is taken in size_t so that a large count times floats() cannot overflow int.
    const size_t floats = static_cast<size_t> (newCount) * static_cast<size_t> (layout.floats());
    storage = static_cast<float*> (alignedAllocateZeroed (sizeof (float) * floats));
    if (storage == nullptr)
    {
        layout.halfSize = 0;
        return;
    }
    // count is set only after allocation succeeds, so a failed resize reports 0 spectra.
    count = newCount;
}

void SpectrumArray::release() noexcept
{
    alignedFree (storage);
    storage = nullptr;
    count = 0;
    layout.halfSize = 0;
}

void SpectrumArray::zeroAll() noexcept
{
    // An empty array has null storage, so there is nothing to clear.
    if (storage != nullptr)
        Vec::zero (storage, count * layout.floats());
}

} // namespace MN
