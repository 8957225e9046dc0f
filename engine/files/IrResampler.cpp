#include "engine/files/IrResampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace MN
{

long long IrResampler::outputLength (long long inputLength) const noexcept
{
    return std::max (1LL, std::llround ((double) inputLength * to / from));
}

bool IrResampler::resample (const float* in, int length, float* out, std::string& error) const
{
    const size_t wanted = (size_t) outputLength (length);
    const soxr_io_spec_t io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec (SOXR_VHQ, 0);
    size_t written = 0;
    const soxr_error_t failure = soxr_oneshot (from, to, 1, in, (size_t) length, nullptr, out, wanted, &written, &io, &quality, nullptr);
    if (failure != nullptr)
    {
        error = std::string ("libsoxr cannot resample from ") + std::to_string (from) + " Hz to " + std::to_string (to) + " Hz: " + failure;
        return false;
    }
    // The whole input is flushed; anything short of the rounded length is the silent end.
    std::fill (out + written, out + wanted, 0.0f);
    return true;
}

} // namespace MN
