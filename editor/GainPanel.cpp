/*
 * Builds the gain group with its rotary knob bound to the "WGAIN" parameter, and places both from
 * layout boxes.
 */
#include "editor/GainPanel.h"

namespace MN
{

GainPanel::GainPanel (juce::AudioProcessorValueTreeState& parameters, const juce::String& title)
    : juce::GroupComponent ("output gain", title), knob ("WetGain")
{
    setComponentID ("GainGroup");
    knob.setComponentID ("WetGainSlider");
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
    knob.setTextValueSuffix (" dB");
    // A double click sets the knob to 0 dB.
    knob.setDoubleClickReturnValue (true, 0.0);
    addAndMakeVisible (knob);
    // The attachment installs the parameter's own text functions on the slider, so the override
    // below has to follow it.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, "WGAIN", knob);
    // The parameter's own text has seven decimals; a tenth of a dB is what the knob can set.
    knob.textFromValueFunction = [] (double decibels) { return juce::String (decibels, 1); };
    // Refreshes the text box at once with the new one-decimal text.
    knob.updateText();
}

GainPanel::~GainPanel() = default;

void GainPanel::place (const LayoutBox& group, const LayoutBox& knobBox)
{
    setBounds (group.x, group.y, group.width, group.height);
    // The knob is the group's child: window coordinates become group-local, e.g. a knob at (25, 0)
    // in a group at (15, 0) lands at (10, 0).
    knob.setBounds (knobBox.x - group.x, knobBox.y - group.y, knobBox.width, knobBox.height);
}

} // namespace MN
