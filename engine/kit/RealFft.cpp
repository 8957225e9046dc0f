#include "engine/kit/RealFft.h"

#include "engine/kit/AlignedMemory.h"

#include <fftw3.h>
#include <mutex>

namespace MN
{

namespace
{
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

const char* fftLibraryVersion() noexcept
{
    return fftwf_version;
}

bool RealFft::init (int newSize)
{
    release();
    if (newSize < 2 || (newSize % 2) != 0)
        return false;

    const SpectrumLayout layout { newSize / 2 };
    auto* samples = static_cast<float*> (alignedAllocate (sizeof (float) * static_cast<size_t> (newSize)));
    auto* spectrum = static_cast<float*> (alignedAllocate (sizeof (float) * static_cast<size_t> (layout.floats())));
    if (samples == nullptr || spectrum == nullptr)
    {
        alignedFree (samples);
        alignedFree (spectrum);
        return false;
    }

    fftwf_iodim dim { newSize, 1, 1 };
    {
        std::lock_guard<std::mutex> lock (plannerMutex());
        // Measuring once per size is cheap thanks to FFTW's wisdom; later plans of
        // the same size reuse it.
        const unsigned flags = FFTW_MEASURE;
        forwardPlan = fftwf_plan_guru_split_dft_r2c (1, &dim, 0, nullptr, samples, spectrum, spectrum + layout.stride(), flags);
        inversePlan = fftwf_plan_guru_split_dft_c2r (1, &dim, 0, nullptr, spectrum, spectrum + layout.stride(), samples, flags);
    }
    alignedFree (samples);
    alignedFree (spectrum);

    if (forwardPlan == nullptr || inversePlan == nullptr)
    {
        release();
        return false;
    }
    size = newSize;
    return true;
}

void RealFft::release() noexcept
{
    if (forwardPlan != nullptr || inversePlan != nullptr)
    {
        std::lock_guard<std::mutex> lock (plannerMutex());
        if (forwardPlan != nullptr)
            fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
        if (inversePlan != nullptr)
            fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
    }
    forwardPlan = nullptr;
    inversePlan = nullptr;
    size = 0;
}

void RealFft::forward (const float* input, float* spectrum) const noexcept
{
    const int stride = getLayout().stride();
    // FFTW's r2c keeps its input; the const_cast only satisfies its signature.
    fftwf_execute_split_dft_r2c (static_cast<fftwf_plan> (forwardPlan), const_cast<float*> (input), spectrum, spectrum + stride);
}

void RealFft::inverse (float* spectrum, float* output) const noexcept
{
    const int stride = getLayout().stride();
    fftwf_execute_split_dft_c2r (static_cast<fftwf_plan> (inversePlan), spectrum, spectrum + stride, output);
}

} // namespace MN
