#pragma once

#include "engine/kit/Spectrum.h"

namespace MN
{

/** An unscaled real FFT of size N over FFTW (single precision).

    Spectra use the split layout of SpectrumLayout. inverse(forward(x)) = N * x;
    the caller applies 1/N. Planning is serialised across the process because
    FFTW's planner is not thread-safe; execution uses the new-array functions, so
    any aligned buffers can be transformed. Each thread that transforms owns its
    own RealFft together with its buffers. */
/** The FFT library's own version text, read at run time. */
const char* fftLibraryVersion() noexcept;

class RealFft
{
public:
    RealFft() = default;
    ~RealFft() { release(); }
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    /** Message or loading thread; allocates and plans. Any even size works,
        powers of two are fastest. False (and size 0) on failure. */
    bool init (int size);
    /** Message or loading thread. */
    void release() noexcept;

    int getSize() const noexcept { return size; }
    SpectrumLayout getLayout() const noexcept { return { size / 2 }; }

    /** Any thread, wait-free. input: N aligned samples (kept); spectrum: layout floats. */
    void forward (const float* input, float* spectrum) const noexcept;
    /** Any thread, wait-free. Overwrites the spectrum it reads; output: N aligned samples. */
    void inverse (float* spectrum, float* output) const noexcept;

private:
    int size = 0;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};

} // namespace MN
