#pragma once

#include "engine/kit/Spectrum.h"

#include <memory>

namespace MN
{

/** The FFT library's own version text, read at run time. */
const char* fftLibraryVersion() noexcept;

class FftPlanPair;

/** An unscaled real FFT of size N over FFTW (single precision).

    Spectra use the split layout of SpectrumLayout. inverse(forward(x)) = N * x;
    the caller applies 1/N. The plans come from the process's FftPlans, shared
    by every RealFft of the size; execution uses the new-array functions, so any
    aligned buffers can be transformed, from any number of threads at once. */
class RealFft
{
public:
    RealFft() = default;
    ~RealFft() { release(); }
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    /** Message or loading thread; may allocate and plan. Any even size works,
        powers of two are fastest. False (and size 0) on failure. */
    bool init (int size);
    /** Message or loading thread. */
    void release() noexcept;

    int getSize() const noexcept { return size; }
    SpectrumLayout getLayout() const noexcept { return { size / 2 }; }
    /** Whether the plans were measured on this machine rather than estimated. */
    bool isMeasured() const noexcept;
    /** Message or loading thread, while no other thread transforms with this
        object: swaps estimated plans for measured ones once the process has
        them. Both give the same transform, up to rounding. */
    void takeMeasuredPlans();

    /** Any thread, wait-free. input: N aligned samples (kept); spectrum: layout floats. */
    void forward (const float* input, float* spectrum) const noexcept;
    /** Any thread, wait-free. Overwrites the spectrum it reads; output: N aligned samples. */
    void inverse (float* spectrum, float* output) const noexcept;

private:
    int size = 0;
    std::shared_ptr<const FftPlanPair> plans;
};

} // namespace MN
