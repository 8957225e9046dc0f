/*
 * Implements the element-wise float kernels as plain loops. On x86-64 GCC builds the multiply and
 * accumulate loops are cloned for two AVX levels plus the default, and the best clone is picked at
 * load time. spectralMultiplyAccumulate splits its inputs into groups of four, then at most one
 * group of two and one of one. Each group goes to macGroup, which keeps the per-bin sums in
 * registers across the group.
 */
#include "engine/kit/VectorOps.h"

#include <cstring>

// ThreadSanitizer instruments the run-time selectors, which run before it is
// initialised, so its builds keep the portable loops.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__)
#define MN_MULTIVERSION __attribute__ ((target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define MN_MULTIVERSION
#endif

namespace MN::Vec
{

void zero (float* dst, int len) noexcept
{
    // zero and copy skip null pointers and non-positive lengths before the memory call; the loops
    // below simply run zero times when len is not positive.
    if (dst != nullptr && len > 0)
        std::memset (dst, 0, static_cast<size_t> (len) * sizeof (float));
}

void set (float value, float* dst, int len) noexcept
{
    for (int n = 0; n < len; ++n)
        dst[n] = value;
}

void copy (const float* src, float* dst, int len) noexcept
{
    if (src != nullptr && dst != nullptr && len > 0)
        std::memcpy (dst, src, static_cast<size_t> (len) * sizeof (float));
}

MN_MULTIVERSION void mulC (const float* __restrict src, float value, float* __restrict dst, int len) noexcept
{
    for (int n = 0; n < len; ++n)
        dst[n] = src[n] * value;
}

MN_MULTIVERSION void mul (const float* __restrict src1, const float* __restrict src2, float* __restrict dst, int len) noexcept
{
    for (int n = 0; n < len; ++n)
        dst[n] = src1[n] * src2[n];
}

MN_MULTIVERSION void addI (const float* __restrict src, float* __restrict srcDst, int len) noexcept
{
    for (int n = 0; n < len; ++n)
        srcDst[n] += src[n];
}

MN_MULTIVERSION void addProduct (const float* __restrict src1, const float* __restrict src2, float* __restrict srcDst, int len) noexcept
{
    for (int n = 0; n < len; ++n)
        srcDst[n] += src1[n] * src2[n];
}

MN_MULTIVERSION void addProductC (const float* __restrict src, float value, float* __restrict srcDst, int len) noexcept
{
    for (int n = 0; n < len; ++n)
        srcDst[n] += src[n] * value;
}

void slope (float* dst, int len, float offset, float slopeValue) noexcept
{
    for (int n = 0; n < len; ++n)
        dst[n] = offset + static_cast<float> (n) * slopeValue;
}

float min (const float* src, int len) noexcept
{
    // An empty range returns 0 without reading src.
    float result = len > 0 ? src[0] : 0.0f;
    for (int n = 1; n < len; ++n)
        result = src[n] < result ? src[n] : result;
    return result;
}

float max (const float* src, int len) noexcept
{
    float result = len > 0 ? src[0] : 0.0f;
    for (int n = 1; n < len; ++n)
        result = src[n] > result ? src[n] : result;
    return result;
}

int maxIndex (const float* src, int len, float& maxValue) noexcept
{
    if (len <= 0)
    {
        maxValue = 0.0f;
        return -1;
    }
    int index = 0;
    // Strict greater-than keeps the earliest index on ties: {1, 3, 3} gives index 1.
    for (int n = 1; n < len; ++n)
        if (src[n] > src[index])
            index = n;
    maxValue = src[index];
    return index;
}

namespace
{

// Groups of inputs share one pass over the accumulator, so the accumulator is
// loaded and stored once per group instead of once per input.
template <int Group>
MN_MULTIVERSION void macGroup (float* __restrict accRe, float* __restrict accIm,
                               const float* const* x, const float* const* h, int stride) noexcept
{
    const float* __restrict xr[Group];
    const float* __restrict xi[Group];
    const float* __restrict hr[Group];
    const float* __restrict hi[Group];
    for (int g = 0; g < Group; ++g)
    {
        xr[g] = x[g];
        // Each spectrum's imaginary parts sit stride floats after its real parts.
        xi[g] = x[g] + stride;
        hr[g] = h[g];
        hi[g] = h[g] + stride;
    }

    for (int n = 0; n < stride; ++n)
    {
        float re = accRe[n];
        float im = accIm[n];
        for (int g = 0; g < Group; ++g)
        {
            const float a = xr[g][n], b = xi[g][n], c = hr[g][n], d = hi[g][n];
            // (a + bi)(c + di) = (ac - bd) + (ad + bc)i, added into the bin's running sums.
            re += a * c - b * d;
            im += a * d + b * c;
        }
        accRe[n] = re;
        accIm[n] = im;
    }
}

} // namespace

void spectralMultiplyAccumulate (float* acc, const float* const* x, const float* const* h, int count, int stride) noexcept
{
    float* accRe = acc;
    float* accIm = acc + stride;
    int j = 0;
    // For count = 7 this makes one group of 4 (j 0 to 3), then one of 2 (j 4 and 5), then one of 1
    // (j 6), so the accumulator is passed three times.
    for (; j + 4 <= count; j += 4)
        macGroup<4> (accRe, accIm, x + j, h + j, stride);
    if (j + 2 <= count)
    {
        macGroup<2> (accRe, accIm, x + j, h + j, stride);
        j += 2;
    }
    // After the groups of four and at most one of two, at most one input remains.
    if (j < count)
        macGroup<1> (accRe, accIm, x + j, h + j, stride);
}

} // namespace MN::Vec
