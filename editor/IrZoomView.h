#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace MN
{

class IrViewData;

/** The editor's plot of one cell's magnitude spectrum on a log frequency
    axis, in a box with the cell's name in a notch at the top. Message thread. */
class IrZoomView : public juce::Component
{
public:
    /** sampleRate gives the host's current rate, which sets the axis. */
    explicit IrZoomView (const juce::String& componentName, std::function<double()> sampleRate = {});

    void paint (juce::Graphics& g) override;
    /** Frequency decades and 12-pixel level lines; none without a Nyquist
        frequency above 10 Hz. */
    void paintGrid (juce::Graphics& g, juce::Rectangle<int> area) const;

    /** The view shown (owned by its cell), or null. */
    IrViewData* viewData = nullptr;

private:
    double currentSampleRate() const { return sampleRate ? sampleRate() : 0.0; }

    juce::Path outline;
    std::function<double()> sampleRate;
};

} // namespace MN
