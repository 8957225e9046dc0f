#pragma once

#include <memory>
#include <vector>

namespace MN
{

/** Magnitude spectra of IRs for the editor's zoom view. FFT plans are kept,
    one per size, and shared by every view of one editor: a plan for each of
    thousands of cells would cost hundreds of megabytes. Message thread. */
class SpectrumAnalyser
{
public:
    SpectrumAnalyser();
    ~SpectrumAnalyser();

    /** The fftSize / 2 magnitudes of the zero-padded fftSize-point spectrum of
        the first numSamples samples (at most fftSize). Bins 0 and fftSize / 2
        are real; the latter takes the place of the last bin. False, leaving
        result empty, when fftSize is no size a plan can be made for. */
    bool magnitudes (const float* samples, int numSamples, int fftSize, std::vector<float>& result);

private:
    struct Plans;
    std::unique_ptr<Plans> plans;
};

} // namespace MN
