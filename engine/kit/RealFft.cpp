/*
 * Runs FFTW's split-array real transforms with plan pairs shared through FftPlans. init fetches
 * the process's best pair for a size, takeMeasuredPlans later swaps in a measured pair, and
 * forward and inverse execute on caller buffers.
 */
#include "engine/kit/RealFft.h"

#include "engine/kit/FftPlans.h"

#include <fftw3.h>

namespace MN
{

const char* fftLibraryVersion() noexcept
{
    return fftwf_version;
}

bool RealFft::init (int newSize)
{
    // Releasing first means a failed init leaves size 0 and no plans.
    release();
    plans = FftPlans::shared().planFor (newSize);
    if (plans == nullptr)
        return false;
    size = newSize;
    return true;
}

void RealFft::release() noexcept
{
    plans.reset();
    size = 0;
}

bool RealFft::isMeasured() const noexcept
{
    return plans != nullptr && plans->isMeasured();
}

void RealFft::takeMeasuredPlans()
{
    if (size == 0 || isMeasured())
        return;
    // Plans change only when the registry now holds a measured pair; otherwise the estimated ones
    // stay.
    if (auto better = FftPlans::shared().planFor (size); better != nullptr && better->isMeasured())
        plans = std::move (better);
}

void RealFft::forward (const float* input, float* spectrum) const noexcept
{
    // The imaginary half starts one stride after the real half.
    const int stride = getLayout().stride();
    // FFTW's r2c keeps its input; the const_cast only satisfies its signature.
    fftwf_execute_split_dft_r2c (static_cast<fftwf_plan> (plans->forwardPlan()), const_cast<float*> (input), spectrum, spectrum + stride);
}

void RealFft::inverse (float* spectrum, float* output) const noexcept
{
    const int stride = getLayout().stride();
    fftwf_execute_split_dft_c2r (static_cast<fftwf_plan> (plans->inversePlan()), spectrum, spectrum + stride, output);
}

} // namespace MN
