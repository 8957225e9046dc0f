#pragma once

namespace MN::Vec
{

// Element-wise float operations. All are wait-free, never allocate and may be
// called from any thread, the audio thread included. Ranges never overlap.

void zero (float* dst, int len) noexcept;
void set (float value, float* dst, int len) noexcept;
void copy (const float* src, float* dst, int len) noexcept;
/** dst = src * value */
void mulC (const float* src, float value, float* dst, int len) noexcept;
/** dst = src1 * src2 */
void mul (const float* src1, const float* src2, float* dst, int len) noexcept;
/** srcDst += src */
void addI (const float* src, float* srcDst, int len) noexcept;
/** srcDst += src1 * src2 */
void addProduct (const float* src1, const float* src2, float* srcDst, int len) noexcept;
/** srcDst += src * value */
void addProductC (const float* src, float value, float* srcDst, int len) noexcept;
/** dst[n] = offset + n * slope */
void slope (float* dst, int len, float offset, float slope) noexcept;
float min (const float* src, int len) noexcept;
float max (const float* src, int len) noexcept;
/** Index of the first maximum; -1 for an empty range. */
int maxIndex (const float* src, int len, float& maxValue) noexcept;

/** Spectral multiply-accumulate over split spectra (see Spectrum.h):
    acc += sum over j < count of x[j] * h[j], as complex numbers per bin.
    Every spectrum holds its real parts at [0, stride) and its imaginary parts
    at [stride, 2 * stride); stride is a multiple of 16. This is the engine's
    hot loop; it is compiled for AVX-512, AVX2 and plain x86-64 and picked at
    run time. */
void spectralMultiplyAccumulate (float* acc, const float* const* x, const float* const* h, int count, int stride) noexcept;

} // namespace MN::Vec
