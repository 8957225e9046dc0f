// Thumbnails and spectra of one cell's IR, checked against values the test
// computes itself: a direct DFT in double precision, the reduction rule
// written from scratch, and the log-frequency axis.

#include "processor/SpectrumAnalyser.h"
#include "editor/IrViewData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{

constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

struct PathPoint
{
    float x;
    float y;
};

/** Every end point of the path's segments, in order. */
std::vector<PathPoint> pointsOf (const juce::Path& path)
{
    std::vector<PathPoint> points;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType != juce::Path::Iterator::closePath)
            points.push_back ({ it.x1, it.y1 });
    return points;
}

bool isFinite (juce::Rectangle<float> r)
{
    return std::isfinite (r.getX()) && std::isfinite (r.getY()) && std::isfinite (r.getWidth()) && std::isfinite (r.getHeight());
}

/** |X[k]| of the N-point DFT of the zero-padded samples, in double precision. */
std::vector<double> dftMagnitudes (const std::vector<float>& samples, int n)
{
    std::vector<double> result ((size_t) n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k)
    {
        std::complex<double> sum;
        for (size_t j = 0; j < samples.size(); ++j)
            sum += (double) samples[j] * std::polar (1.0, -2.0 * pi * (double) k * (double) j / n);
        result[(size_t) k] = std::abs (sum);
    }
    return result;
}

/** The x of frequency f on the plot's axis: 10 Hz at the left edge, Nyquist at the right. */
float axisX (juce::Rectangle<int> area, double f)
{
    return (float) area.getX() + (float) area.getWidth() * (float) (std::log10 (f / 10.0) / std::log10 (rate / 2.0 / 10.0));
}

/** The samples of points that are neither the curve's two corners nor its closing edge. */
std::vector<PathPoint> curvePoints (const juce::Path& path)
{
    auto points = pointsOf (path);
    // start at the bottom, the first level at the left edge, ..., down to the bottom again
    return points.size() > 3 ? std::vector<PathPoint> (points.begin() + 2, points.end() - 1) : std::vector<PathPoint>();
}

TEST (IrViewData, FftSizeIsTwiceTheNearestPowerOfTwo)
{
    const std::pair<int, int> cases[] = { { 0, 2 }, { 1, 2 }, { 2, 4 }, { 3, 8 }, { 1000, 2048 }, { 1024, 2048 },
                                          { 1448, 2048 }, { 1449, 4096 }, { 1500, 4096 }, { 48000, 131072 } };
    for (const auto& [length, size] : cases)
    {
        EXPECT_EQ (MN::IrViewData::fftSizeFor (length), size) << length;
        EXPECT_GT (MN::IrViewData::fftSizeFor (length), length);
    }
}

TEST (IrViewData, AUnitImpulseHasAFlatSpectrumAtZeroDecibels)
{
    std::vector<float> impulse (1000, 0.0f);
    impulse[0] = 1.0f;
    MN::SpectrumAnalyser plans;
    MN::IrViewData view;
    view.computeSpectrum (impulse.data(), (int) impulse.size(), rate, plans);

    ASSERT_EQ (view.fftSize, 2048);
    ASSERT_EQ (view.numBins, 1024);
    for (int k = 0; k < view.numBins; ++k)
    {
        ASSERT_NEAR (view.magnitude[k], 1.0f, 1e-6f) << k;
        ASSERT_FLOAT_EQ (view.binFrequency[k], (float) (rate * k / 2048.0)) << k;
    }
    EXPECT_FLOAT_EQ (view.binFrequency[1], 23.4375f);

    // Every level of the curve lies on the top edge: 0 dB below the maximum.
    const juce::Rectangle<int> area (14, 14, 800, 97);
    const auto points = pointsOf (view.spectrumPath (area, rate));
    ASSERT_GT (points.size(), 100u);
    EXPECT_FLOAT_EQ (points[0].x, 14.0f);
    EXPECT_FLOAT_EQ (points[0].y, 14.0f + 97.0f);
    EXPECT_FLOAT_EQ (points[1].y, 14.0f);
    float previousX = 14.0f;
    for (const auto& p : curvePoints (view.spectrumPath (area, rate)))
    {
        ASSERT_FLOAT_EQ (p.y, 14.0f);
        ASSERT_GT (p.x, previousX);
        ASSERT_LE (p.x, 14.0f + 800.0f + 1e-3f);
        previousX = p.x;
    }
}

TEST (IrViewData, ASinusoidPeaksAtItsBinOnTheLogAxis)
{
    // 1000 samples of a sinusoid on bin 100 of the 2048-point transform.
    constexpr int bin = 100;
    std::vector<float> ir (1000);
    for (size_t n = 0; n < ir.size(); ++n)
        ir[n] = 0.5f * (float) std::sin (2.0 * pi * bin * (double) n / 2048.0);

    MN::SpectrumAnalyser plans;
    MN::IrViewData view;
    view.computeSpectrum (ir.data(), (int) ir.size(), rate, plans);
    ASSERT_EQ (view.numBins, 1024);

    const auto reference = dftMagnitudes (ir, 2048);
    for (int k = 0; k < view.numBins - 1; ++k)
        ASSERT_NEAR (view.magnitude[k], reference[(size_t) k], 1e-4 * reference[bin]) << k;
    // The real Nyquist bin takes the last place.
    EXPECT_NEAR (view.magnitude[view.numBins - 1], reference[1024], 1e-4 * reference[bin]);
    EXPECT_EQ (std::max_element (view.magnitude.begin(), view.magnitude.begin() + view.numBins) - view.magnitude.begin(), bin);

    // The top of the curve is the sinusoid's bin, at its frequency on the log axis;
    // the plot sits away from the origin, as any area may.
    const juce::Rectangle<int> area (40, 20, 600, 100);
    const auto points = curvePoints (view.spectrumPath (area, rate));
    ASSERT_FALSE (points.empty());
    const auto top = std::min_element (points.begin(), points.end(), [] (auto a, auto b) { return a.y < b.y; });
    EXPECT_FLOAT_EQ (top->y, 20.0f);
    EXPECT_NEAR (top->x, axisX (area, bin * rate / 2048.0), 1e-3);
    // Away from the peak the curve falls by one pixel per dB, down to 96 at most.
    for (const auto& p : points)
    {
        ASSERT_GE (p.y, 20.0f);
        ASSERT_LE (p.y, 20.0f + 96.0f);
        ASSERT_GE (p.x, 40.0f);
        ASSERT_LE (p.x, 640.0f + 1e-3f);
    }
}

TEST (IrViewData, ThumbnailPointsFollowTheReductionRule)
{
    // A decaying ramp whose sign changes in a pattern of three.
    auto ramp = [] (int length) {
        std::vector<float> samples ((size_t) length);
        for (int n = 0; n < length; ++n)
            samples[(size_t) n] = (n % 3 == 1 ? -1.0f : 1.0f) * (1.0f - (float) n / (float) length);
        return samples;
    };
    // The larger magnitude of the block; from equal magnitudes the negative one.
    auto extreme = [] (const float* block, int length) {
        float chosen = 0.0f;
        for (int k = 0; k < length; ++k)
            if (std::abs (block[k]) > std::abs (chosen) || (std::abs (block[k]) == std::abs (chosen) && block[k] < chosen))
                chosen = block[k];
        return chosen;
    };

    struct Case
    {
        std::vector<float> samples;
        int points;
        int computed; // points taken from the samples; the rest stay 0
    };
    const Case cases[] = {
        { ramp (1000), 100, 99 },  // f = 10: the block ending on the last sample is not used
        { ramp (1005), 100, 100 }, // every block ends before the last sample
        { ramp (60), 100, 60 },    // fewer samples than points: one each, then zeros
        { ramp (100), 100, 100 },
        { { 0.5f, -0.5f, -0.4f, 0.5f, 0.1f }, 2, 2 }, // a tie gives the minimum
    };
    const float scale = 0.75f;
    for (const auto& c : cases)
    {
        const int length = (int) c.samples.size();
        MN::ThumbData thumb;
        thumb.resize (c.points);
        EXPECT_FALSE (thumb.ready);
        thumb.build (c.samples.data(), length, scale);
        EXPECT_TRUE (thumb.ready);
        const int f = length > c.points ? length / c.points : 1;
        for (int i = 0; i < c.points; ++i)
        {
            const float expected = i < c.computed ? scale * extreme (c.samples.data() + i * f, f) : 0.0f;
            ASSERT_FLOAT_EQ (thumb[i], expected) << "length " << length << " point " << i;
        }
    }
}

TEST (IrViewData, TheThumbnailIsScaledToTheMatrixPeakAndDrawnOnePointPerPixel)
{
    std::vector<float> ir (400);
    for (size_t n = 0; n < ir.size(); ++n)
        ir[n] = 0.5f * (float) std::cos (0.05 * (double) n) * (1.0f - (float) n / 400.0f);
    MN::IrViewData view;
    view.update (50, ir.data(), (int) ir.size(), 2.0f); // another cell holds the matrix's peak of 2
    ASSERT_TRUE (view.hasIR);
    ASSERT_EQ (view.thumb.size(), 50);
    EXPECT_FLOAT_EQ (view.thumb.maxSample, 0.9f * 0.5f / 2.0f);

    // Points one pixel apart from the area's left edge; the last point is not drawn.
    const juce::Rectangle<float> area (10.0f, 20.0f, 50.0f, 40.0f);
    const auto points = pointsOf (view.waveformPath (area));
    ASSERT_EQ (points.size(), 50u);
    EXPECT_FLOAT_EQ (points[0].x, 10.0f);
    for (int i = 0; i < 49; ++i)
    {
        ASSERT_FLOAT_EQ (points[(size_t) i + 1].x, 10.0f + (float) i);
        ASSERT_FLOAT_EQ (points[(size_t) i + 1].y, 20.0f + (1.0f - view.thumb[i]) * 20.0f);
    }

    // A new width makes the points stale; no samples means no IR.
    view.setWidth (30);
    EXPECT_FALSE (view.thumb.ready);
    view.update (0, nullptr, 0, 2.0f);
    EXPECT_FALSE (view.hasIR);
}

// Nothing a cell can hold, and no sample rate the host may report, gives a
// path with a coordinate that is not a number.
TEST (IrViewData, PathsStayFiniteForDegenerateIrsAndRates)
{
    struct Case
    {
        const char* what;
        std::vector<float> samples;
        float matrixPeak;
        double sampleRate;
    };
    std::vector<float> noise (700);
    for (size_t n = 0; n < noise.size(); ++n)
        noise[n] = (float) std::sin (1.7 * (double) n * (double) n) * std::exp (-0.01f * (float) n);
    const Case cases[] = {
        { "sample rate 0", noise, 1.0f, 0.0 },
        { "negative sample rate", noise, 1.0f, -48000.0 },
        { "sample rate 20 Hz", noise, 1.0f, 20.0 },
        { "sample rate 21 Hz", noise, 1.0f, 21.0 },
        { "all-zero IR in a silent matrix", std::vector<float> (1000, 0.0f), 0.0f, rate },
        { "one sample", { 0.25f }, 0.25f, rate },
        { "one zero sample", { 0.0f }, 0.0f, rate },
        { "two samples", { 0.25f, -0.5f }, 0.5f, rate },
        { "infinite matrix peak", noise, std::numeric_limits<float>::infinity(), rate },
    };
    const juce::Rectangle<int> plot (14, 14, 800, 97);
    MN::SpectrumAnalyser plans;
    for (const auto& c : cases)
    {
        MN::IrViewData view;
        view.update (29, c.samples.data(), (int) c.samples.size(), c.matrixPeak);
        view.computeSpectrum (c.samples.data(), (int) c.samples.size(), c.sampleRate, plans);
        for (const auto& path : { view.waveformPath ({ 3.0f, 3.0f, 29.0f, 45.0f }), view.spectrumPath (plot, c.sampleRate) })
        {
            EXPECT_TRUE (isFinite (path.getBounds())) << c.what;
            for (const auto& p : pointsOf (path))
                ASSERT_TRUE (std::isfinite (p.x) && std::isfinite (p.y)) << c.what;
        }
        for (int i = 0; i < view.thumb.size(); ++i)
            ASSERT_TRUE (std::isfinite (view.thumb[i])) << c.what;
    }

    // No Nyquist frequency above 10 Hz: no curve at all.
    MN::IrViewData view;
    view.computeSpectrum (noise.data(), (int) noise.size(), 0.0, plans);
    EXPECT_TRUE (view.spectrumPath (plot, 0.0).isEmpty());
    EXPECT_TRUE (view.spectrumPath (plot, 20.0).isEmpty());
}

TEST (IrViewData, ASilentIrGivesAFlatThumbnailAndACurveOnTheFloor)
{
    const std::vector<float> silence (1000, 0.0f);
    MN::SpectrumAnalyser plans;
    MN::IrViewData view;
    view.update (40, silence.data(), (int) silence.size(), 0.0f);
    ASSERT_TRUE (view.hasIR);
    for (const auto& p : pointsOf (view.waveformPath ({ 0.0f, 10.0f, 40.0f, 30.0f })))
        ASSERT_FLOAT_EQ (p.y, 25.0f); // the middle line

    view.computeSpectrum (silence.data(), (int) silence.size(), rate, plans);
    const juce::Rectangle<int> area (14, 14, 800, 97);
    const auto points = curvePoints (view.spectrumPath (area, rate));
    ASSERT_FALSE (points.empty());
    for (const auto& p : points)
        ASSERT_FLOAT_EQ (p.y, 14.0f + 96.0f);
}

} // namespace
