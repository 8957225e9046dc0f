#pragma once

#include "engine/kit/AlignedMemory.h"

namespace MN
{

/** Layout of one spectrum of an N-point real transform (N = 2 * halfSize).

    Split, not interleaved: the real parts of bins 0 .. N/2 come first, then the
    imaginary parts, each half `stride` floats long. stride is N/2 + 1 rounded up
    to 16 floats, so both halves are 64-byte aligned, the multiply-accumulate
    runs whole vectors with no tail, and the padding bins stay zero (nobody
    writes them), adding nothing to a product. */
struct SpectrumLayout
{
    int halfSize = 0;

    constexpr int stride() const noexcept { return halfSize > 0 ? roundUpToVector (halfSize + 1) : 0; }
    constexpr int floats() const noexcept { return 2 * stride(); }
};

/** One owned, zero-initialised spectrum. */
class Spectrum
{
public:
    Spectrum() = default;
    ~Spectrum() { release(); }
    Spectrum (const Spectrum&) = delete;
    Spectrum& operator= (const Spectrum&) = delete;

    /** Allocates; the new spectrum is zero. */
    void resize (int halfSize);
    void release() noexcept;
    void zero() noexcept;

    float* data() noexcept { return storage; }
    const float* data() const noexcept { return storage; }
    float* re() noexcept { return storage; }
    float* im() noexcept { return storage + layout.stride(); }
    const float* re() const noexcept { return storage; }
    const float* im() const noexcept { return storage + layout.stride(); }
    int getHalfSize() const noexcept { return layout.halfSize; }
    SpectrumLayout getLayout() const noexcept { return layout; }

private:
    float* storage = nullptr;
    SpectrumLayout layout;
};

/** count spectra of one layout in one contiguous block. */
class SpectrumArray
{
public:
    SpectrumArray() = default;
    ~SpectrumArray() { release(); }
    SpectrumArray (const SpectrumArray&) = delete;
    SpectrumArray& operator= (const SpectrumArray&) = delete;

    /** Allocates; every spectrum is zero. */
    void resize (int count, int halfSize);
    void release() noexcept;
    void zeroAll() noexcept;

    float* item (int index) noexcept { return storage + static_cast<long> (index) * layout.floats(); }
    const float* item (int index) const noexcept { return storage + static_cast<long> (index) * layout.floats(); }
    int getCount() const noexcept { return count; }
    SpectrumLayout getLayout() const noexcept { return layout; }
    bool isEmpty() const noexcept { return storage == nullptr; }
    size_t dataBytes() const noexcept { return sizeof (float) * static_cast<size_t> (count) * static_cast<size_t> (layout.floats()); }

private:
    float* storage = nullptr;
    int count = 0;
    SpectrumLayout layout;
};

} // namespace MN
