// A resampled IR is the same response at another rate: what it does to a
// signal (its frequency response in the band both rates carry) is kept.

#include "engine/files/IrResampler.h"
#include "tests/files/ReferenceResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace MN
{
namespace
{

/** The IR's response at frequency hertz, a direct DFT in double precision. */
std::complex<double> responseAt (const std::vector<float>& ir, int rate, double hertz)
{
    const double pi = 3.14159265358979323846;
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < ir.size(); ++n)
        sum += (double) ir[n] * std::polar (1.0, -2.0 * pi * hertz * (double) n / rate);
    return sum;
}

/** A room-like response of `length` samples: a decaying tail with a mean (so its
    response at DC is large), low-passed to `band` of the Nyquist frequency. */
std::vector<float> roomIr (int length, double band, uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.5f, 1.0f);
    std::vector<float> tail ((size_t) length);
    for (int n = 0; n < length; ++n)
        tail[(size_t) n] = uniform (random) * std::exp (-8.0f * (float) n / (float) length);
    return test::bandLimitedIr (tail, band);
}

/** A Blackman-Harris pulse of `length` samples: a response only a few samples
    long whose spectrum falls below -90 dB within a few bins, so nearly all of
    it is below both Nyquist frequencies. */
std::vector<float> pulseIr (int length)
{
    const double pi = 3.14159265358979323846;
    std::vector<float> ir ((size_t) length);
    for (int n = 0; n < length; ++n)
    {
        const double x = 2.0 * pi * (n + 1) / (length + 1);
        ir[(size_t) n] = (float) (0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2 * x) - 0.01168 * std::cos (3 * x));
    }
    return ir;
}

struct ResponseCase
{
    std::string name;
    int fromRate;
    int toRate;
    std::vector<float> ir; // at fromRate
};

std::vector<ResponseCase> responseCases()
{
    const std::pair<int, int> rates[] = { { 44100, 48000 }, { 48000, 96000 }, { 96000, 44100 }, { 8000, 192000 }, { 192000, 8000 } };
    std::vector<ResponseCase> cases;
    for (const auto& [from, to] : rates)
    {
        // The IR's band ends below the lower Nyquist frequency, so both rates carry all of it.
        const double band = 0.8 * std::min (1.0, (double) to / from);
        const std::string pair = std::to_string (from / 1000) + "kTo" + std::to_string (to / 1000) + "k";
        cases.push_back ({ "Room" + pair, from, to, roomIr (from / 40, band, (uint32_t) from) });
        // 16 samples at the lower rate, from silence to silence.
        const int lower = std::min (from, to);
        cases.push_back ({ "ShortPulse" + pair, from, to, pulseIr (16 * from / lower) });
    }
    return cases;
}

void PrintTo (const ResponseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResampledIrResponseTest : public ::testing::TestWithParam<ResponseCase>
{
};

TEST_P (ResampledIrResponseTest, KeepsTheResponseAtDcAndInThePassband)
{
    const ResponseCase& c = GetParam();
    const IrResampler resampler (c.fromRate, c.toRate);
    std::vector<float> resampled ((size_t) resampler.outputLength ((long long) c.ir.size()));
    std::string error;
    ASSERT_TRUE (resampler.resample (c.ir.data(), (int) c.ir.size(), resampled.data(), error)) << error;

    const double lowerNyquist = std::min (c.fromRate, c.toRate) / 2.0;
    for (const double fraction : { 0.0, 0.01, 0.05, 0.1, 0.25 })
    {
        const double hertz = fraction * lowerNyquist;
        const std::complex<double> original = responseAt (c.ir, c.fromRate, hertz);
        const std::complex<double> now = responseAt (resampled, c.toRate, hertz);
        const double db = 20.0 * std::log10 (std::abs (now) / std::abs (original));
        EXPECT_LT (std::abs (db), 0.01) << hertz << " Hz: " << db << " dB";
    }
}

INSTANTIATE_TEST_SUITE_P (RatePairs, ResampledIrResponseTest, ::testing::ValuesIn (responseCases()),
                          [] (const auto& info) { return info.param.name; });

TEST (ResampledIrResponse, AnIrShorterThanOneOutputPeriodYieldsItsBandLimitedSample)
{
    // One sample, a flat response; band-limited to the lower rate's band and
    // sampled at its own instant it is that band's share of it (the filter's
    // area), a little under the sample. The ends a linear-phase resampler
    // cannot keep in so short an IR cost it the rest.
    for (const auto& [from, to] : { std::pair { 192000, 8000 }, std::pair { 96000, 44100 }, std::pair { 48000, 8000 } })
    {
        const IrResampler resampler (from, to);
        ASSERT_EQ (resampler.outputLength (1), 1);
        const float ir = 0.5f;
        float out = -1.0f;
        std::string error;
        ASSERT_TRUE (resampler.resample (&ir, 1, &out, error)) << error;
        EXPECT_GT (out, 0.85f * ir) << from << " to " << to;
        EXPECT_LE (out, ir) << from << " to " << to;
    }
}

} // namespace
} // namespace MN
