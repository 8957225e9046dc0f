// The FFT and the spectral multiply-accumulate against double-precision references.

#include "engine/kit/AlignedMemory.h"
#include "engine/kit/ArrayOf.h"
#include "engine/kit/RealFft.h"
#include "engine/kit/VectorOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace MN::Test
{
namespace
{

// Seeded noise in [-1, 1), so every run and every reference sees the same samples.
std::vector<float> noise (int n, uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> v (static_cast<size_t> (n));
    for (auto& x : v)
        x = uniform (random);
    return v;
}

class RealFftSizes : public ::testing::TestWithParam<int>
{
};

TEST_P (RealFftSizes, InverseOfForwardIsNTimesInputAndSpectraAreAligned)
{
    const int n = GetParam();
    RealFft fft;
    ASSERT_TRUE (fft.init (n));
    // The spectrum is sized by the FFT's layout rather than by n, since the layout can pad beyond
    // n / 2 + 1 bins.
    ArrayOf<float> x (n), y (n), spectrum (fft.getLayout().floats());
    const auto source = noise (n, 1);
    x.copyFrom (source.data(), n);

    fft.forward (x.data, spectrum.data);
    // The array that begins one stride into the spectrum must also sit on kVectorAlignment.
    EXPECT_EQ (reinterpret_cast<uintptr_t> (spectrum.data + fft.getLayout().stride()) % kVectorAlignment, 0u);
    // The DC bin is the plain sum; the padding past bin N/2 stays zero.
    double sum = 0.0;
    for (float v : source)
        sum += v;
    // The tolerance is absolute; for n 1024 the sum of 1024 values in [-1, 1) is what gets
    // compared.
    EXPECT_NEAR (spectrum[0], sum, 1e-3);
    // Only bins 0..n/2 carry data; every float from there up to the stride must be exactly zero.
    for (int k = n / 2 + 1; k < fft.getLayout().stride(); ++k)
        EXPECT_EQ (spectrum[k], 0.0f);

    fft.inverse (spectrum.data, y.data);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (y[i], static_cast<float> (n) * source[static_cast<size_t> (i)], 1e-4f * static_cast<float> (n)) << i;
}

// Products of spectra summed over several pairs are the sum of circular
// convolutions; counts 1..7 cover every grouping of the kernel.
TEST_P (RealFftSizes, MultiplyAccumulateEqualsSumOfCircularConvolutions)
{
    const int n = GetParam();
    RealFft fft;
    ASSERT_TRUE (fft.init (n));
    const int floats = fft.getLayout().floats();

    for (int count = 1; count <= 7; ++count)
    {
        std::vector<std::vector<float>> xs, hs;
        std::vector<ArrayOf<float>> xSpectra (static_cast<size_t> (count)), hSpectra (static_cast<size_t> (count));
        std::vector<const float*> xp, hp;
        ArrayOf<float> input (n);
        for (int j = 0; j < count; ++j)
        {
            // Distinct seeds for each pair keep the summed convolutions from being copies of one
            // another.
            xs.push_back (noise (n, static_cast<uint32_t> (10 + j)));
            hs.push_back (noise (n, static_cast<uint32_t> (50 + j)));
            xSpectra[static_cast<size_t> (j)].resize (floats);
            hSpectra[static_cast<size_t> (j)].resize (floats);
            input.copyFrom (xs.back().data(), n);
            fft.forward (input.data, xSpectra[static_cast<size_t> (j)].data);
            input.copyFrom (hs.back().data(), n);
            fft.forward (input.data, hSpectra[static_cast<size_t> (j)].data);
            xp.push_back (xSpectra[static_cast<size_t> (j)].data);
            hp.push_back (hSpectra[static_cast<size_t> (j)].data);
        }

        ArrayOf<float> acc (floats), out (n);
        Vec::spectralMultiplyAccumulate (acc.data, xp.data(), hp.data(), count, fft.getLayout().stride());
        fft.inverse (acc.data, out.data);

        double worst = 0.0, top = 0.0;
        for (int t = 0; t < n; ++t)
        {
            double expected = 0.0;
            for (int j = 0; j < count; ++j)
                for (int k = 0; k < n; ++k)
                    expected += static_cast<double> (xs[static_cast<size_t> (j)][static_cast<size_t> (k)])
                              * static_cast<double> (hs[static_cast<size_t> (j)][static_cast<size_t> ((t - k + n) % n)]);
            // Dividing by n undoes the unnormalised inverse.
            worst = std::max (worst, std::abs (out[t] / n - expected));
            top = std::max (top, std::abs (expected));
        }
        // The error is taken relative to the largest expected magnitude, so the bound holds
        // whatever the scale of the sum.
        EXPECT_LT (worst / top, 1e-5) << "count " << count;
    }
}

// 96 is not a power of two, so sizes outside that family are covered too.
INSTANTIATE_TEST_SUITE_P (Sizes, RealFftSizes, ::testing::Values (16, 96, 1024));

TEST (RealFft, RefusesOddOrTinySizes)
{
    RealFft fft;
    EXPECT_FALSE (fft.init (7));
    EXPECT_FALSE (fft.init (0));
    // Failed inits leave the size at 0.
    EXPECT_EQ (fft.getSize(), 0);
}

TEST (VectorOps, MaxIndexFindsTheFirstMaximumAndSlopeRamps)
{
    const float values[] = { 1.0f, 3.0f, -2.0f, 3.0f };
    float top = 0.0f;
    // On a tie between indices 1 and 3, the first index wins.
    EXPECT_EQ (Vec::maxIndex (values, 4, top), 1);
    EXPECT_EQ (top, 3.0f);
    // An empty range gives -1.
    EXPECT_EQ (Vec::maxIndex (values, 0, top), -1);

    float ramp[4];
    // Start 1 with step -0.25 gives 1, 0.75, 0.5, 0.25.
    Vec::slope (ramp, 4, 1.0f, -0.25f);
    EXPECT_FLOAT_EQ (ramp[0], 1.0f);
    EXPECT_FLOAT_EQ (ramp[3], 0.25f);
}

TEST (AlignedMemory, BlocksAreAlignedToACacheLine)
{
    // Sizes just below, at and above the 64-byte cache line.
    for (size_t bytes : { 1u, 60u, 64u, 1000u })
    {
        void* block = alignedAllocate (bytes);
        ASSERT_NE (block, nullptr);
        EXPECT_EQ (reinterpret_cast<uintptr_t> (block) % kVectorAlignment, 0u);
        alignedFree (block);
    }
    // A request of zero bytes returns null rather than a block.
    EXPECT_EQ (alignedAllocate (0), nullptr);
}

} // namespace
} // namespace MN::Test
