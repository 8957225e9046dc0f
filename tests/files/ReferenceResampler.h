#pragma once

// An independent resampler for checking libsoxr's output: band-limited
// interpolation in double precision with a Kaiser-windowed sinc.

#include <algorithm>
#include <cmath>
#include <vector>

namespace MN::test
{

inline double besselI0 (double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 60; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

/** The response x (at fromRate, zeros outside) at toRate, outLength samples.
    The cut-off is `cutoff` of the lower Nyquist frequency; the kernel spans
    `lobes` zero crossings either side. Interpolation keeps sample values, and
    a response sampled more densely sums more of them: scaled by
    fromRate / toRate, it keeps its gain. */
inline std::vector<double> resampleReference (const std::vector<float>& x, int fromRate, int toRate, size_t outLength,
                                              double cutoff = 0.95, int lobes = 64, double beta = 12.0)
{
    const double pi = 3.14159265358979323846;
    const double ratio = (double) toRate / fromRate;
    const double fc = cutoff * std::min (1.0, ratio); // of the input's Nyquist frequency
    const double halfWidth = lobes / fc;              // in input samples
    const double windowScale = besselI0 (beta);
    std::vector<double> y (outLength, 0.0);
    for (size_t k = 0; k < outLength; ++k)
    {
        const double t = (double) k / ratio;
        const long first = std::max (0L, (long) std::ceil (t - halfWidth));
        const long last = std::min ((long) x.size() - 1, (long) std::floor (t + halfWidth));
        double sum = 0.0;
        for (long n = first; n <= last; ++n)
        {
            const double d = t - (double) n;
            const double u = d / halfWidth;
            const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - u * u))) / windowScale;
            const double sinc = d == 0.0 ? 1.0 : std::sin (pi * fc * d) / (pi * fc * d);
            sum += x[(size_t) n] * fc * sinc * window;
        }
        y[k] = sum / ratio;
    }
    return y;
}

/** Noise with a room-like decay, low-passed to `band` of the Nyquist frequency
    (a windowed-sinc FIR with its full tails), so any good resampler passes it whole. */
inline std::vector<float> bandLimitedIr (const std::vector<float>& noise, double band)
{
    const int half = 128;
    const double pi = 3.14159265358979323846;
    std::vector<double> taps (2 * half + 1);
    for (int j = -half; j <= half; ++j)
    {
        const double u = (double) j / half;
        const double sinc = j == 0 ? 1.0 : std::sin (pi * band * j) / (pi * band * j);
        taps[(size_t) (j + half)] = band * sinc * besselI0 (10.0 * std::sqrt (1.0 - u * u)) / besselI0 (10.0);
    }
    std::vector<float> ir (noise.size() + taps.size() - 1, 0.0f);
    for (size_t n = 0; n < ir.size(); ++n)
    {
        double sum = 0.0;
        for (size_t j = 0; j < taps.size(); ++j)
            if (n >= j && n - j < noise.size())
                sum += taps[j] * noise[n - j];
        ir[n] = (float) sum;
    }
    return ir;
}

} // namespace MN::test
