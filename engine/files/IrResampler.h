#pragma once

#include <string>
#include <vector>

namespace MN
{

/** Resamples IRs from one rate to another with libsoxr at its very high
    quality (linear phase, so an IR keeps its timing). */
class IrResampler
{
public:
    IrResampler (int fromRate, int toRate) noexcept : from (fromRate), to (toRate) {}

    /** The length of an IR of inputLength samples at the new rate (at least 1). */
    long long outputLength (long long inputLength) const noexcept;

    /** Writes outputLength (length) samples to out, the same response at the
        new rate (its gain kept, so scaled by fromRate / toRate); false with
        `error` when libsoxr fails. */
    bool resample (const float* in, int length, float* out, std::string& error) const;

private:
    int from;
    int to;
};

} // namespace MN
