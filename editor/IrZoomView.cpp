/*
 * Paints the zoom view as a translucent slate panel with a notch cut into its top edge, framed in
 * grey, around a plot box inset 14 pixels on every side. Inside that box, paintGrid draws
 * log-frequency lines and level lines, and the bound IrViewData, if any, draws its spectrum over
 * the same box. The frequency axis comes from the host rate that the constructor's function
 * returns, read again on every paint, so a rate change shows on the next repaint. The outline path
 * is rebuilt and stored on each paint.
 */
#include "editor/IrZoomView.h"

#include "editor/IrViewData.h"

#include <cmath>

namespace MN
{

namespace
{
const juce::Colour panelSlate (0xff253237);
const juce::Colour gridGrey (0xff8d989b);
constexpr double lowestFrequency = 10.0;
} // namespace

IrZoomView::IrZoomView (const juce::String& componentName, std::function<double()> rate)
    : juce::Component (componentName), sampleRate (std::move (rate))
{
}

void IrZoomView::paint (juce::Graphics& g)
{
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());
    // The plot box keeps a 14-pixel margin on all four sides: a 300×200 view gives a box at (14,
    // 14) that is 272 by 172.
    const juce::Rectangle<int> plotArea (14, 14, getWidth() - 28, getHeight() - 28);

    g.setColour (panelSlate.withAlpha (0.5f));
    juce::Path shape;
    shape.startNewSubPath (0.0f, 0.0f);
    // Goes down the left edge, across the bottom and up the right edge, then back left along the
    // top, dipping 10 pixels between x 175 and 55 with slanted sides to form the notch.
    for (auto [x, y] : { std::pair { 0.0f, h }, { w, h }, { w, 0.0f }, { 175.0f, 0.0f }, { 165.0f, 10.0f }, { 65.0f, 10.0f }, { 55.0f, 0.0f } })
        shape.lineTo (x, y);
    shape.closeSubPath();
    // The 10-pixel rounding also softens the notch's corners.
    outline = shape.createPathWithRoundedCorners (10.0f);
    g.fillPath (outline);

    g.setColour (gridGrey);
    g.strokePath (outline, juce::PathStrokeType (1.0f));
    g.drawRect (plotArea, 1);
    g.setFont (9.0f);
    paintGrid (g, plotArea);
    if (viewData != nullptr)
        viewData->paintSpectrum (g, plotArea, currentSampleRate());
}

void IrZoomView::paintGrid (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const int x0 = area.getX();
    const int y0 = area.getY();
    const int w = area.getWidth();
    const int h = area.getHeight();
    const double nyquist = currentSampleRate() / 2.0;

    if (nyquist > lowestFrequency && w > 0)
    {
        // With a 48 kHz rate, Nyquist is 24000 Hz and the span is log10(2400) ≈ 3.38, so 24 kHz
        // maps to the box's right edge and 10 Hz to its left edge.
        const double axisSpan = std::log10 (nyquist / lowestFrequency);
        // Each decade draws lines at 1 to 9 times its start, labelling only the first one; the 1e9
        // cap bounds the loop.
        for (double decade = lowestFrequency; decade < 1.0e9; decade *= 10.0)
        {
            int x = x0;
            for (double f = decade; f < 10.0 * decade; f += decade)
            {
                x = x0 + static_cast<int> (w * std::log10 (f / lowestFrequency) / axisSpan);
                g.drawLine (static_cast<float> (x), static_cast<float> (y0), static_cast<float> (x), static_cast<float> (y0 + h));
                if (f == decade)
                    g.drawFittedText (juce::String (static_cast<juce::int64> (decade)), x, 1, 50, 12, juce::Justification::left, 1);
            }
            // Stops once the last line drawn for a decade (at nine times its start) has an x at or
            // past w.
            if (x >= w)
                break;
        }
    }

    // Level lines run every 12 pixels from y 22. Each is labelled y − 10 just right of the box, so
    // the first reads 12.
    if (h >= 22)
        for (int y = 22; y <= h; y += 12)
        {
            g.drawLine (static_cast<float> (x0), static_cast<float> (y), static_cast<float> (x0 + w), static_cast<float> (y));
            g.drawFittedText (juce::String (y - 10), x0 + w + 1, y, 12, 12, juce::Justification::centred, 1);
        }
}

} // namespace MN
