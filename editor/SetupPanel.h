#pragma once

#include "editor/IOComboBox.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace MN
{

/** The "Setup" group: the input and output channel counts, the FFT size and
    the four switches (zero latency, autoreload, latency report, resampled
    IRs). The FFT size and the first two switches follow their parameters;
    the rest tell the editor through their callbacks. Message thread. */
class SetupPanel final : public juce::GroupComponent
{
public:
    using Attachments = juce::AudioProcessorValueTreeState;

    SetupPanel (Attachments& parameters, const juce::StringArray& fftSizes);
    ~SetupPanel() override;

    /** The user chose a count: inputs or outputs, and how many. */
    std::function<void (bool inputs, int count)> onChannelCountChosen;
    std::function<void()> onAutoreloadClicked;
    std::function<void (bool on)> onReportLatencyClicked;
    std::function<void (bool on)> onResampleIrsClicked;

    /** The counts and switches as the instance has them, without telling anyone. */
    void showChannelCounts (int inputs, int outputs);
    void showSwitches (bool reportLatency, bool resampleIrs);
    void setFftSizeEnabled (bool enabled) { fftCombo.setEnabled (enabled); }
    void setAutoreloadEnabled (bool enabled) { autoreloadButton.setEnabled (enabled); }
    bool isAutoreloadOn() const { return autoreloadButton.getToggleState(); }
    /** Turns the switch off without telling anyone (its parameter is the caller's). */
    void showAutoreloadOff() { autoreloadButton.setToggleState (false, juce::dontSendNotification); }

    /** The height its rows and switches need. */
    static int neededHeight() noexcept;
    void resized() override;

private:
    juce::Label inputLabel;
    IOComboBox inputsCombo;
    juce::Label outputLabel;
    IOComboBox outputsCombo;
    juce::Label fftLabel;
    juce::ComboBox fftCombo;
    juce::ToggleButton zeroLatencyButton;
    juce::ToggleButton autoreloadButton;
    juce::ToggleButton reportLatencyButton;
    juce::ToggleButton resampleIrsButton;

    std::unique_ptr<Attachments::ComboBoxAttachment> fftAttachment;
    std::unique_ptr<Attachments::ButtonAttachment> zeroLatencyAttachment;
    std::unique_ptr<Attachments::ButtonAttachment> autoreloadAttachment;
};

} // namespace MN
