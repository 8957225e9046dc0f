#pragma once

#include "editor/EditorLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace MN
{

/** The output gain group: one knob on the wet gain parameter, in dB to a
    tenth, a double click back to 0 dB. Message thread. */
class GainPanel final : public juce::GroupComponent
{
public:
    GainPanel (juce::AudioProcessorValueTreeState& parameters, const juce::String& title);
    ~GainPanel() override;

    /** The group and its knob where the layout puts them (window coordinates). */
    void place (const LayoutBox& group, const LayoutBox& knobBox);

private:
    juce::Slider knob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

} // namespace MN
