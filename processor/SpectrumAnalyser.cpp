/*
 * Computes magnitude spectra for SpectrumAnalyser: each call pads the samples to fftSize, runs a
 * forward real FFT from a plan cached by size, and folds the complex bins into fftSize / 2
 * magnitudes. Plans live in a map inside Plans and are created on the first request for a size, so
 * later calls for that size reuse them.
 */
#include "processor/SpectrumAnalyser.h"

#include "engine/kit/ArrayOf.h"
#include "engine/kit/RealFft.h"
#include "engine/kit/Spectrum.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace MN
{

struct SpectrumAnalyser::Plans
{
    std::map<int, std::unique_ptr<RealFft>> bySize;

    const RealFft* planFor (int n)
    {
        // operator[] inserts an empty slot first, so a failed init must erase it; otherwise the
        // map would keep a null entry that later calls would have to retry.
        auto& slot = bySize[n];
        if (slot == nullptr)
        {
            auto plan = std::make_unique<RealFft>();
            if (! plan->init (n))
            {
                bySize.erase (n);
                return nullptr;
            }
            slot = std::move (plan);
        }
        return slot.get();
    }
};

SpectrumAnalyser::SpectrumAnalyser() : plans (std::make_unique<Plans>()) {}

SpectrumAnalyser::~SpectrumAnalyser() = default;

bool SpectrumAnalyser::magnitudes (const float* samples, int numSamples, int fftSize, std::vector<float>& result)
{
    result.clear();
    // A size under 2 is refused before any plan is made, so it never reaches the map.
    const RealFft* fft = fftSize >= 2 ? plans->planFor (fftSize) : nullptr;
    if (fft == nullptr)
        return false;

    ArrayOf<float> padded (fftSize);
    // A negative count copies nothing and a count above fftSize copies only fftSize samples.
    padded.copyFrom (samples, std::clamp (numSamples, 0, fftSize));
    Spectrum spectrum;
    spectrum.resize (fftSize / 2);
    fft->forward (padded.data, spectrum.data());

    const int numBins = fftSize / 2;
    result.resize (static_cast<size_t> (numBins));
    const float* re = spectrum.re();
    const float* im = spectrum.im();
    // Example with fftSize 8: numBins is 4, bins 1 to 3 take hypot, then result[3] is overwritten
    // with the magnitude of the Nyquist value re[4], and result[0] holds the DC magnitude.
    for (int k = 1; k < numBins; ++k)
        result[static_cast<size_t> (k)] = std::hypot (re[k], im[k]);
    result[0] = std::abs (re[0]);
    result[static_cast<size_t> (numBins - 1)] = std::abs (re[numBins]);
    return true;
}

} // namespace MN
