/*
 * Holds one cell's IR as pictures: a thumbnail sized to the cell width and scaled by the matrix
 * peak, plus an on-demand magnitude spectrum with each bin's frequency. update rebuilds the
 * thumbnail and drops any spectrum. computeSpectrum fills the spectrum through a shared
 * SpectrumAnalyser. waveformPath and spectrumPath turn both into paths for a given area, the
 * spectrum on a log frequency axis from 10 Hz to Nyquist, with levels measured down from the
 * largest bin to a 96 dB floor.
 */
#include "editor/IrViewData.h"

#include "processor/SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>

namespace MN
{

namespace
{
const juce::Colour irBlue (0xff42a2c8);
constexpr float lowestFrequency = 10.0f;
constexpr float floorDb = 96.0f;
} // namespace

float IrViewData::decibels (float value) noexcept
{
    // Zero and negative values map to -200 dB rather than minus infinity.
    return value > 0.0f ? 20.0f * std::log10 (value) : -200.0f;
}

int IrViewData::fftSizeFor (int numSamples) noexcept
{
    if (numSamples < 1)
        return 2;
    // The exponent is log2 of the length, rounded, plus one, so the size is at least about 1.4
    // times the length: 1000 samples give 2^11 = 2048, and 1500 give 2^12 = 4096. The shift is
    // capped at 2^30.
    const int exponent = static_cast<int> (std::floor (std::log (static_cast<double> (numSamples)) / std::log (2.0) + 0.5)) + 1;
    return 1 << std::min (exponent, 30);
}

void IrViewData::update (int newWidth, const float* samples, int numSamples, float matrixPeak)
{
    // A width of 0 or less keeps the current width.
    if (newWidth > 0)
        setWidth (newWidth);
    // Any spectrum belongs to the previous IR, so it goes whatever happens next.
    releaseSpectrum();
    if (samples == nullptr || numSamples <= 0)
    {
        hasIR = false;
        return;
    }
    peak = matrixPeak;
    // With no width, the thumbnail and hasIR keep their previous state; only the peak changes.
    if (width == 0)
        return;
    // A silent matrix has no scale to find: its thumbnails stay flat.
    const float scale = peak > 0.0f && std::isfinite (peak) ? 0.9f / peak : 0.0f;
    thumb.clear();
    thumb.build (samples, numSamples, scale);
    hasIR = true;
}

void IrViewData::setWidth (int newWidth)
{
    width = std::max (0, newWidth);
    thumb.resize (width);
}

void IrViewData::computeSpectrum (const float* samples, int numSamples, double sampleRate, SpectrumAnalyser& analyser)
{
    // Released first, so a failed analysis leaves no spectrum behind.
    releaseSpectrum();
    if (samples == nullptr || numSamples <= 0)
        return;
    const int n = fftSizeFor (numSamples);
    if (! analyser.magnitudes (samples, numSamples, n, magnitude))
        return;
    fftSize = n;
    numBins = n / 2;
    binFrequency.resize (static_cast<size_t> (numBins));
    for (int k = 0; k < numBins; ++k)
        binFrequency[static_cast<size_t> (k)] = static_cast<float> (sampleRate * k / n);
}

void IrViewData::releaseSpectrum() noexcept
{
    magnitude = {};
    binFrequency = {};
    numBins = 0;
    fftSize = 0;
}

juce::Path IrViewData::waveformPath (juce::Rectangle<float> area) const
{
    juce::Path path;
    if (thumb.size() == 0)
        return path;
    const float x0 = area.getX();
    const float y0 = area.getY();
    const float h = area.getHeight();
    // A value v maps to y0 + (1 - v) * h / 2, so 1 is the top edge, 0 the middle and -1 the
    // bottom. There is one point per pixel.
    path.startNewSubPath (x0, y0 + (1.0f - thumb[0]) * h / 2.0f);
    for (int i = 0; i < width - 1 && i < thumb.size(); ++i)
        path.lineTo (x0 + static_cast<float> (i), y0 + (1.0f - thumb[i]) * h / 2.0f);
    return path;
}

void IrViewData::paintWaveform (juce::Graphics& g, juce::Rectangle<float> area) const
{
    g.strokePath (waveformPath (area), juce::PathStrokeType (1.0f));
}

juce::Path IrViewData::spectrumPath (juce::Rectangle<int> area, double sampleRate) const
{
    juce::Path path;
    const double nyquist = sampleRate / 2.0;
    if (! hasSpectrum() || ! (nyquist > lowestFrequency) || area.getWidth() <= 0)
        return path;

    int i0 = 0;
    // i0 becomes the first bin above 10 Hz. If no bin is above 10 Hz, there is no curve.
    while (i0 < numBins && binFrequency[i0] <= lowestFrequency)
        ++i0;
    if (i0 == 0 || i0 >= numBins)
        return path;

    const float x0 = static_cast<float> (area.getX());
    const float y0 = static_cast<float> (area.getY());
    const float w = static_cast<float> (area.getWidth());
    const float h = static_cast<float> (area.getHeight());
    // x is log10 of the frequency over 10 Hz, divided by this span: at 48000 Hz, 1000 Hz lands at
    // log10 100 / log10 2400, about 0.59 of the width.
    const float axisSpan = static_cast<float> (std::log10 (nyquist / lowestFrequency));
    // A silent IR has no maximum to measure from: its curve lies on the floor.
    const float largest = *std::max_element (magnitude.begin(), magnitude.begin() + numBins);
    const bool silent = ! (largest > 0.0f);
    const float top = decibels (largest);
    // Levels are dB below the largest bin, never past floorDb: a bin at half the largest magnitude
    // is about 6 dB below.
    auto below = [&] (float value) { return silent ? floorDb : std::min (floorDb, top - decibels (value)); };

    // The step is the number of bins per pixel, and each pixel takes the loudest bin of its group,
    // so narrow peaks stay visible. With fewer bins than pixels, the step falls back to 2.
    int step = static_cast<int> (std::floor (static_cast<float> (numBins - (i0 - 1)) / w));
    if (step <= 0)
        step = 2;

    path.startNewSubPath (x0, y0 + h);
    path.lineTo (x0, y0 + below (magnitude[i0 - 1]) * h / floorDb);
    float x = x0;
    for (int u = i0; u < numBins - i0; u += step)
    {
        // The last group is cut down to the bins that remain.
        if (u + step > numBins)
            step = numBins - u;
        const int k = static_cast<int> (std::max_element (magnitude.begin() + u, magnitude.begin() + u + step) - magnitude.begin());
        const float maximum = magnitude[k];
        x = x0 + w * std::log10 (binFrequency[k] / lowestFrequency) / axisSpan;
        path.lineTo (x, y0 + below (maximum));
    }
    // The path drops below the bottom edge and closes, so fillPath shades the area under the
    // curve.
    path.lineTo (x, y0 + h + 1.0f);
    path.closeSubPath();
    return path;
}

void IrViewData::paintSpectrum (juce::Graphics& g, juce::Rectangle<int> area, double sampleRate) const
{
    const juce::Path curve = spectrumPath (area, sampleRate);
    if (! curve.isEmpty())
    {
        // The outline uses the colour the caller set; the fill and the name use irBlue.
        g.strokePath (curve, juce::PathStrokeType (2.0f));
        g.setColour (irBlue.withAlpha (0.75f));
        g.fillPath (curve);
    }
    g.setColour (irBlue);
    // The name goes in a fixed box at (65, 0) of the graphics context, wherever area lies.
    g.drawText (name, juce::Rectangle<int> (65, 0, 100, 18), juce::Justification::centredTop, true);
}

} // namespace MN
