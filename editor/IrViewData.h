#pragma once

#include "editor/ThumbData.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace MN
{

class SpectrumAnalyser;

/** The pictures of one cell's IR: a waveform thumbnail drawn in the cell and,
    while the cell is shown in the zoom view, its magnitude spectrum.

    Only the thumbnail points are kept per cell; the samples stay in the
    engine's matrix, and the spectrum is computed when the cell is shown and
    released when it no longer is. Message thread. */
class IrViewData
{
public:
    /** dB(v) = 20 log10(v) for v > 0, -200 otherwise. */
    static float decibels (float value) noexcept;
    /** N = 2^(round(log2 L) + 1) > L, an exact half rounding up. */
    static int fftSizeFor (int numSamples) noexcept;

    /** The cell's IR as now bound: with no samples the view has no IR; else,
        with a width known, the thumbnail is rebuilt for it at once, scaled so
        that the whole matrix's peak reaches 90% of the half height (a silent
        matrix gives a flat line). Any spectrum shown is dropped. */
    void update (int newWidth, const float* samples, int numSamples, float matrixPeak);
    /** A new cell width: the points are resized and no longer ready. */
    void setWidth (int newWidth);

    /** Magnitudes of the zero-padded N-point spectrum, N/2 bins, with the
        frequency of each bin at sampleRate. */
    void computeSpectrum (const float* samples, int numSamples, double sampleRate, SpectrumAnalyser& analyser);
    void releaseSpectrum() noexcept;
    bool hasSpectrum() const noexcept { return ! magnitude.empty() && ! binFrequency.empty(); }

    /** The thumbnail as a path over area, one point per pixel. */
    juce::Path waveformPath (juce::Rectangle<float> area) const;
    void paintWaveform (juce::Graphics& g, juce::Rectangle<float> area) const;

    /** The spectrum curve over the plot area, log frequency from 10 Hz to
        sampleRate / 2, one pixel per dB below the maximum (at most 96). Empty
        when there is nothing to draw: no spectrum or no frequency above 10 Hz. */
    juce::Path spectrumPath (juce::Rectangle<int> area, double sampleRate) const;
    void paintSpectrum (juce::Graphics& g, juce::Rectangle<int> area, double sampleRate) const;

    int width = 0;
    bool hasIR = false;
    int numBins = 0;
    float peak = 0.0f;
    ThumbData thumb;
    juce::String name { "IR" };
    std::vector<float> magnitude;
    std::vector<float> binFrequency;
    int fftSize = 0;
};

} // namespace MN
