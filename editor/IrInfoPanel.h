#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace MN
{

/** The "IR info" group: what the file chosen in the list is (kind and
    shape, samples, rate, channels) and the IR length the matrix plays.
    Message thread. */
class IrInfoPanel final : public juce::GroupComponent
{
public:
    IrInfoPanel();

    /** A file's five description lines (kind, shape, "samples: n", "Fs: r",
        "n channels"); fewer leave the panel as it is. With hostRate > 0 and
        resampling on, a file at another rate says the rate it plays at. */
    void showFile (const juce::StringArray& lines, int hostRate, bool resampling);
    /** Nothing chosen: every figure 0. */
    void clear();
    void showIrLength (int samples);
    /** The IR length shown while none was set (the matrix's at the start). */
    void setIrLengthPlaceholder (int samples);
    void setIrLengthEnabled (bool enabled) { irLengthText.setEnabled (enabled); }

    /** The height its rows need. */
    static int neededHeight() noexcept;
    void resized() override;

private:
    juce::Label descriptionLabel;
    juce::Label samplesLabel;
    juce::Label rateLabel;
    juce::Label channelsLabel;
    juce::Label irLengthLabel;
    juce::TextEditor samplesText;
    juce::TextEditor rateText;
    juce::TextEditor channelsText;
    juce::TextEditor irLengthText;
};

} // namespace MN
