/*
 * Helpers for the JACK tests. They write an IR matrix as a WAV file, move and cut signals, and
 * find the delay at which a recording best matches a reference. findDelay tries each candidate
 * delay, building a shifted reference for each and scoring it with relativeError.
 */
#include "Alignment.h"

#include "tests/loading/SoundFileWriter.h"

#include <algorithm>
#include <cmath>

namespace MN::Test
{

// Every IR must be as long as irs[0][0]. With 4 inputs of 700 samples, each output channel holds
// 2800 samples, and input i starts at i × 700.
bool writeMultiMatrix (const std::filesystem::path& path, const IrSet& irs, int sampleRate)
{
    const size_t inputs = irs[0].size();
    const size_t length = irs[0][0].size();
    Signal channels (irs.size(), std::vector<float> (inputs * length, 0.0f));
    for (size_t o = 0; o < irs.size(); ++o)
        for (size_t i = 0; i < inputs; ++i)
            std::copy (irs[o][i].begin(), irs[o][i].end(), channels[o].begin() + static_cast<std::ptrdiff_t> (i * length));
    return test::writeFloatWav (path, channels, sampleRate);
}

// A negative shift pads the front with zeros. With a shift of -3, samples 0–2 are 0 and result[3]
// = reference[0].
Signal shifted (const Signal& reference, int64_t shift, int length)
{
    Signal result = makeSilence (static_cast<int> (reference.size()), length);
    for (size_t c = 0; c < reference.size(); ++c)
        for (int s = 0; s < length; ++s)
        {
            const int64_t at = s + shift;
            if (at >= 0 && at < static_cast<int64_t> (reference[c].size()))
                result[c][static_cast<size_t> (s)] = reference[c][static_cast<size_t> (at)];
        }
    return result;
}

// from and to must lie within every channel, because the iterators are not checked.
Signal slice (const Signal& signal, int from, int to)
{
    Signal part;
    for (const auto& c : signal)
        part.emplace_back (c.begin() + from, c.begin() + to);
    return part;
}

// A strict < keeps the smallest delay on ties. If minDelay > maxDelay, the result is delay -1 with
// an infinite error.
Alignment findDelay (const Signal& recording, const Signal& reference, int64_t offset, int minDelay, int maxDelay, int from, int to)
{
    Alignment best;
    best.error = INFINITY;
    for (int delay = minDelay; delay <= maxDelay; ++delay)
    {
        const Signal expected = shifted (reference, offset - delay, to);
        const double error = relativeError (recording, expected, from);
        if (error < best.error)
            best = { delay, error };
    }
    return best;
}

} // namespace MN::Test
