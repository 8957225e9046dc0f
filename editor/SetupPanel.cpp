/*
 * Builds the Setup group: labels, two channel-count combos, the FFT size combo and four toggles,
 * each given a component ID. The FFT combo and the zero-latency and autoreload toggles are bound
 * to parameters by attachments. The channel combos and the report-latency and resample toggles
 * reach the editor only through the public callbacks, and autoreload has both a callback and an
 * attachment. showChannelCounts and showSwitches set widgets without notification, so they never
 * fire those callbacks. neededHeight and resized read the same layout constants, and rowCount and
 * toggleCount must match the rows and switches that resized places.
 */
#include "editor/SetupPanel.h"

#include "editor/EditorLayout.h"

namespace MN
{

namespace
{
using L = EditorLayout;
// Given to both channel combos when they are constructed.
constexpr int maxChannels = 64;
// The four switches placed in resized; neededHeight counts the steps between them.
constexpr int toggleCount = 4;
// The label-and-value rows placed in resized: inputs, outputs and FFT size.
constexpr int rowCount = 3;

template <typename ComponentType>
void show (juce::Component& panel, ComponentType& child, const juce::String& id)
{
    child.setComponentID (id);
    panel.addAndMakeVisible (child);
}

void setUpLabel (juce::Component& panel, juce::Label& label, const juce::String& id, const juce::String& name, const juce::String& text)
{
    label.setName (name);
    label.setText (text, juce::dontSendNotification);
    show (panel, label, id);
}

// The button text doubles as the component name.
void setUpToggle (juce::Component& panel, juce::ToggleButton& toggle, const juce::String& id, const juce::String& text, const juce::String& tooltip)
{
    toggle.setButtonText (text);
    toggle.setName (text);
    toggle.setTooltip (tooltip);
    show (panel, toggle, id);
}
} // namespace

SetupPanel::SetupPanel (Attachments& parameters, const juce::StringArray& fftSizes)
    : juce::GroupComponent ("setup group", "Setup"),
      inputsCombo ("combo inputs", maxChannels),
      outputsCombo ("combo outputs", maxChannels),
      fftCombo ("combo fft")
{
    setComponentID ("SetupGroup");
    setUpLabel (*this, inputLabel, "InputLabel", "pInpLabel", "INs: ");
    show (*this, inputsCombo, "InputsCombo");
    // Item IDs are the channel counts themselves, as showChannelCounts selects them by count, so
    // the selected ID is passed on as the count. With no callback set, nothing is told.
    inputsCombo.onChange = [this] {
        if (onChannelCountChosen != nullptr)
            onChannelCountChosen (true, inputsCombo.getSelectedId());
    };
    setUpLabel (*this, outputLabel, "OutputLabel", "pOutLabel", "OUTs: ");
    show (*this, outputsCombo, "OutputsCombo");
    outputsCombo.onChange = [this] {
        if (onChannelCountChosen != nullptr)
            onChannelCountChosen (false, outputsCombo.getSelectedId());
    };
    setUpLabel (*this, fftLabel, "FftLabel", "pFFTLabel", "FFT: ");
    // The items must exist before the attachment below is made, since the attachment selects the
    // parameter's current value at once.
    fftCombo.addItemList (fftSizes, 1000);
    show (*this, fftCombo, "FftCombo");

    setUpToggle (*this, zeroLatencyButton, "ZeroLatencyButton", "Zero Latency", "enable zero latency");
    setUpToggle (*this, autoreloadButton, "AutoreloadButton", "Autoreload",
                 "Check for current filter file modification time and if newer reload it (only in Multi mode)");
    autoreloadButton.onClick = [this] {
        if (onAutoreloadClicked != nullptr)
            onAutoreloadClicked();
    };
    setUpToggle (*this, reportLatencyButton, "ReportLatencyButton", "Report Latency",
                 "Tell the host the filter's delay, so it can align this track with the others");
    // The click has already flipped the toggle, so its new state is what the callback gets.
    reportLatencyButton.onClick = [this] {
        if (onReportLatencyClicked != nullptr)
            onReportLatencyClicked (reportLatencyButton.getToggleState());
    };
    setUpToggle (*this, resampleIrsButton, "ResampleIrsButton", "Resample IRs",
                 "Play IR files at another sample rate, resampled to the host's, instead of leaving them out");
    resampleIrsButton.onClick = [this] {
        if (onResampleIrsClicked != nullptr)
            onResampleIrsClicked (resampleIrsButton.getToggleState());
    };

    // Made last, after the items and the callbacks are in place. The IDs must match parameters the
    // processor's tree declares.
    fftAttachment = std::make_unique<Attachments::ComboBoxAttachment> (parameters, "FFTSIZE", fftCombo);
    zeroLatencyAttachment = std::make_unique<Attachments::ButtonAttachment> (parameters, "ZeroLatency", zeroLatencyButton);
    autoreloadAttachment = std::make_unique<Attachments::ButtonAttachment> (parameters, "FilterAutoreload", autoreloadButton);
}

SetupPanel::~SetupPanel() = default;

void SetupPanel::showChannelCounts (int inputs, int outputs)
{
    // dontSendNotification keeps onChange silent, so showing the instance's counts never comes
    // back as a user choice through onChannelCountChosen.
    inputsCombo.setSelectedId (inputs, juce::dontSendNotification);
    outputsCombo.setSelectedId (outputs, juce::dontSendNotification);
}

void SetupPanel::showSwitches (bool reportLatency, bool resampleIrs)
{
    reportLatencyButton.setToggleState (reportLatency, juce::dontSendNotification);
    resampleIrsButton.setToggleState (resampleIrs, juce::dontSendNotification);
}

int SetupPanel::neededHeight() noexcept
{
    // Mirrors resized: the offset of the first row, three rows of infoRowStep each, and three
    // toggleSteps between the four switches, plus the bottom margin.
    return L::groupFirstRow + rowCount * L::infoRowStep + (toggleCount - 1) * L::toggleStep + L::setupBottomMargin;
}

void SetupPanel::resized()
{
    // The counts and the FFT size in rows of label and value, then the switches.
    int y = L::groupFirstRow;
    // Each label sits at the inset and its value infoValueOffset to the right, both infoCellWidth
    // wide; y moves down one row step per pair.
    for (auto [label, value] : { std::pair<juce::Component*, juce::Component*> { &inputLabel, &inputsCombo },
                                 std::pair<juce::Component*, juce::Component*> { &outputLabel, &outputsCombo },
                                 std::pair<juce::Component*, juce::Component*> { &fftLabel, &fftCombo } })
    {
        label->setBounds (L::infoRowInset, y, L::infoCellWidth, L::infoRowHeight);
        value->setBounds (L::infoRowInset + L::infoValueOffset, y, L::infoCellWidth, L::infoRowHeight);
        y += L::infoRowStep;
    }
    // The switches line up with the rows.
    zeroLatencyButton.setBounds (L::infoRowInset, y, L::narrowToggleWidth, L::toggleHeight);
    // The first switch takes the y after the third row, and each further switch goes one
    // toggleStep lower, at the wider toggle width.
    for (auto* toggle : { &autoreloadButton, &reportLatencyButton, &resampleIrsButton })
    {
        y += L::toggleStep;
        toggle->setBounds (L::infoRowInset, y, L::toggleWidth, L::toggleHeight);
    }
}

} // namespace MN
