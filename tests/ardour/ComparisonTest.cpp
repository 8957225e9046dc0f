// The comparison the Ardour test judges exports by, on made-up exports with
// the faults it must name: silence, a late or early export, a lost beginning.

#include "Signals.h"

#include <gtest/gtest.h>

namespace
{

using namespace MN::ardourtest;

// Shifts every channel later by delay samples, or earlier when delay is negative, keeping the
// length. With 512, sample t takes input t-512 and samples below 512 are zero; with -64, the last
// 64 samples become zero.
Signal delayed (const Signal& signal, int delay)
{
    Signal out (signal.size(), std::vector<float> (signal[0].size(), 0.0f));
    for (size_t c = 0; c < signal.size(); ++c)
        for (size_t t = 0; t < signal[c].size(); ++t)
            if (long (t) - delay >= 0 && long (t) - delay < long (signal[c].size()))
                out[c][t] = signal[c][size_t (long (t) - delay)];
    return out;
}

class ComparisonTest : public ::testing::Test
{
protected:
    // Two-in, two-out IRs of 256 taps, convolved directly with 20000 samples of seeded noise at a
    // quarter level, give the same reference to every test.
    const IrSet irs = MN::Test::makeIrSet (2, 2, 256, 3);
    const Signal reference = MN::Test::referenceConvolution (makeNoise (2, 20000, 0.25f, 9), irs, (int) irs.size(), 0, false);
};

TEST_F (ComparisonTest, NamesTheDelayOfAShiftedExport)
{
    // -64 checks that an early export is named too; the search range from -2048 to 10000 covers
    // all four delays.
    for (const int delay : { 0, 512, 8192, -64 })
    {
        const Comparison found = compare (delayed (reference, delay), reference, -2048, 10000, 1e-5);
        EXPECT_EQ (found.bestDelay, delay);
        EXPECT_LT (found.errorAtBest, 1e-6) << "delay " << delay;
        // Only the unshifted export may match the reference without a delay.
        EXPECT_EQ (found.errorAtZero < 1e-5, delay == 0) << "delay " << delay;
    }
}

TEST_F (ComparisonTest, NamesSilenceAndALostBeginning)
{
    const Signal silent (2, std::vector<float> (reference[0].size(), 0.0f));
    EXPECT_EQ (compare (silent, reference, -2048, 10000, 1e-5).peak, 0.0);

    Signal lostBeginning = reference;
    for (auto& channel : lostBeginning)
        std::fill (channel.begin(), channel.begin() + 300, 0.0f);
    const Comparison found = compare (lostBeginning, reference, -2048, 10000, 1e-5);
    EXPECT_EQ (found.bestDelay, 0);
    EXPECT_GT (found.errorAtZero, 1e-3);
    EXPECT_GE (found.firstWrongSample, 0);
    EXPECT_LT (found.firstWrongSample, 300);
}

TEST_F (ComparisonTest, DirectConvolutionOfAnImpulseIsTheIrs)
{
    Signal impulse (2, std::vector<float> (400, 0.0f));
    // A unit impulse on input 1 at sample 10 must give each output o its IR from input 1, starting
    // at sample 10.
    impulse[1][10] = 1.0f;
    const Signal out = MN::Test::referenceConvolution (impulse, irs, (int) irs.size(), 0, false);
    for (size_t o = 0; o < 2; ++o)
        for (size_t j = 0; j < 256; ++j)
            ASSERT_EQ (out[o][10 + j], irs[o][1][j]) << "output " << o << " tap " << j;
}

} // namespace
