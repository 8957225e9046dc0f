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
    // libsoxr stops at the input's length times the ratio, rounded, which is
    // nothing for an IR shorter than one output period and can fall a sample
    // short of ours: zeros after the IR (which change nothing in it) make it
    // write every sample we keep.
    const size_t padding = (size_t) std::ceil (2.0 * from / to) + 2;
    std::vector<float> padded ((size_t) length + padding, 0.0f);
    std::copy (in, in + length, padded.begin());

    const soxr_io_spec_t io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec (SOXR_VHQ, 0);
    size_t written = 0;
    const soxr_error_t failure = soxr_oneshot (from, to, 1, padded.data(), padded.size(), nullptr, out, wanted, &written, &io, &quality, nullptr);
    if (failure != nullptr)
    {
        error = std::string ("libsoxr cannot resample from ") + std::to_string (from) + " Hz to " + std::to_string (to) + " Hz: " + failure;
        return false;
    }
    std::fill (out + written, out + wanted, 0.0f);
    // Interpolation keeps sample values, so the sum over the IR, its gain,
    // grows with the number of samples: a response keeps its gain at from/to.
    const float scale = (float) ((double) from / to);
    std::transform (out, out + wanted, out, [scale] (float x) { return x * scale; });
    return true;
}

} // namespace MN
