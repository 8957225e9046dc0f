/*
 * Tests the sine generator that feeds the offline runner. fillBlocks calls fill block after block
 * and joins the blocks per channel, so the tests see one continuous signal. That signal shows
 * whether the phase carries across block boundaries.
 */
#include "engine/offline/SineSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace MN
{
namespace
{

constexpr int rate = 48000;

// The same block buffers are reused for every call, so any carried phase can come only from the
// SineSource.
std::vector<std::vector<float>> fillBlocks (SineSource& sine, int channels, int blockSize, int blocks)
{
    std::vector<std::vector<float>> out (static_cast<size_t> (channels));
    std::vector<std::vector<float>> block (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (blockSize)));
    std::vector<float*> rows;
    for (auto& c : block)
        rows.push_back (c.data());
    for (int b = 0; b < blocks; ++b)
    {
        sine.fill (rows.data(), channels, blockSize, rate);
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t> (c)].insert (out[static_cast<size_t> (c)].end(), block[static_cast<size_t> (c)].begin(), block[static_cast<size_t> (c)].end());
    }
    return out;
}

TEST (SineSource, EveryChannelCarriesTheSameSine)
{
    SineSource sine;
    sine.setFrequency (1000.0f);
    const auto out = fillBlocks (sine, 3, 256, 2);
    EXPECT_EQ (out[1], out[0]);
    EXPECT_EQ (out[2], out[0]);
    // The phase starts at zero, so the first sample is sin 0.
    EXPECT_EQ (out[0][0], 0.0f);
    // 48 samples per period at 1000 Hz: a quarter period in, the peak.
    EXPECT_NEAR (out[0][12], 1.0f, 1e-6f);
}

TEST (SineSource, NextBlockContinuesThePhase)
{
    SineSource sine;
    sine.setFrequency (1000.0f);
    const auto blocks = fillBlocks (sine, 1, 256, 4);
    const float step = SineSource::twoPi * 1000.0f / rate;
    // Four blocks of 256 at a step of 2π × 1000 / 48000 ≈ 0.1309 rad give about 134.04 rad in
    // total.
    EXPECT_FLOAT_EQ (sine.getPhase(), 4.0f * 256.0f * step);
    EXPECT_GT (sine.getPhase(), SineSource::twoPi); // never wrapped

    for (size_t j = 0; j < blocks[0].size(); ++j)
        ASSERT_NEAR (blocks[0][j], std::sin (static_cast<double> (j) * static_cast<double> (step)), 2e-4) << "sample " << j;
}

} // namespace
} // namespace MN
