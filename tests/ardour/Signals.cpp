/*
 * Turns sound files into channel-major Signals and judges an export against a reference.
 * readSoundFile deinterleaves a file through libsndfile. compare measures the export's peak, its
 * error against the reference at zero delay, the delay where the first channels correlate most
 * strongly, and the error at that delay. Errors are relative to the reference's peak, so a
 * tolerance means the same at any level.
 */
#include "Signals.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace MN::ardourtest
{

// Multiplies every sample of the shared seeded test noise by level.
Signal makeNoise (int channels, int length, float level, uint32_t seed)
{
    Signal signal = MN::Test::makeNoise (channels, length, seed);
    for (auto& channel : signal)
        for (auto& x : channel)
            x *= level;
    return signal;
}

Signal readSoundFile (const std::filesystem::path& path, int* sampleRate)
{
    SF_INFO info {};
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &info);
    // A file that cannot be opened gives an empty Signal and leaves *sampleRate untouched.
    if (file == nullptr)
        return {};
    // The buffer is sized for all the frames the header reports; the Signal's length then comes
    // from the frames actually read, which can be fewer.
    std::vector<float> interleaved (size_t (info.frames * info.channels));
    const sf_count_t frames = sf_readf_float (file, interleaved.data(), info.frames);
    sf_close (file);
    Signal signal (static_cast<size_t> (info.channels), std::vector<float> (static_cast<size_t> (frames)));
    for (sf_count_t f = 0; f < frames; ++f)
        for (int c = 0; c < info.channels; ++c)
            signal[size_t (c)][size_t (f)] = interleaved[size_t (f * info.channels + c)];
    if (sampleRate != nullptr)
        *sampleRate = info.samplerate;
    return signal;
}

namespace
{

double peakOf (const Signal& signal)
{
    double peak = 0.0;
    for (const auto& channel : signal)
        for (float x : channel)
            peak = std::max (peak, double (std::abs (x)));
    return peak;
}

/** max |exported[t] - reference[t - delay]| over the exported length, relative
    to the reference's peak (samples before the reference starts expect 0). */
double errorAt (const Signal& exported, const Signal& reference, int delay, double referencePeak, double tolerance,
                int* firstWrong = nullptr)
{
    double worst = 0.0;
    if (firstWrong != nullptr)
        *firstWrong = -1;
    for (size_t c = 0; c < exported.size(); ++c)
        for (size_t t = 0; t < exported[c].size(); ++t)
        {
            const long at = long (t) - delay;
            // Samples outside the reference, and channels it lacks, are expected to be silent.
            const double expected = c < reference.size() && at >= 0 && at < long (reference[c].size()) ? reference[c][size_t (at)] : 0.0;
            const double error = std::abs (double (exported[c][t]) - expected) / referencePeak;
            worst = std::max (worst, error);
            // firstWrong keeps the smallest t, over all channels, whose error exceeds tolerance;
            // it stays -1 when none does.
            if (firstWrong != nullptr && error > tolerance && (*firstWrong < 0 || long (t) < *firstWrong))
                *firstWrong = int (t);
        }
    return worst;
}

/** The lag of the strongest cross-correlation of the first channels over a window. */
int correlationLag (const Signal& exported, const Signal& reference, int minDelay, int maxDelay)
{
    const auto& y = exported[0];
    const auto& r = reference[0];
    // Only the first 16384 reference samples are correlated, which bounds the cost per lag; lag L
    // pairs reference sample t with export sample t + L.
    const long window = std::min<long> (16384, long (r.size()));
    double best = -1.0;
    int bestLag = 0;
    for (int lag = minDelay; lag <= maxDelay; ++lag)
    {
        double sum = 0.0;
        for (long t = 0; t < window; ++t)
        {
            const long at = t + lag;
            if (at >= 0 && at < long (y.size()))
                sum += double (y[size_t (at)]) * double (r[size_t (t)]);
        }
        // Compares the absolute sum, so an inverted export still finds its delay; on a tie, the
        // smallest lag wins.
        if (std::abs (sum) > best)
        {
            best = std::abs (sum);
            bestLag = lag;
        }
    }
    return bestLag;
}

} // namespace

Comparison compare (const Signal& exported, const Signal& reference, int minDelay, int maxDelay, double tolerance)
{
    Comparison result;
    result.peak = peakOf (exported);
    const double referencePeak = peakOf (reference);
    // An empty input or a silent reference leaves every other field at its default; peak is set
    // first so that silence can still be named.
    if (exported.empty() || reference.empty() || referencePeak == 0.0)
        return result;
    result.errorAtZero = errorAt (exported, reference, 0, referencePeak, tolerance, &result.firstWrongSample);
    // A silent export skips the correlation and is compared at delay 0.
    result.bestDelay = result.peak > 0.0 ? correlationLag (exported, reference, minDelay, maxDelay) : 0;
    result.errorAtBest = errorAt (exported, reference, result.bestDelay, referencePeak, tolerance);
    return result;
}

} // namespace MN::ardourtest
