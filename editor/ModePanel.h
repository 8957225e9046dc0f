#pragma once

#include "editor/EditorLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace MN
{

/** The "Mode" group: how files fill the matrix, on the mode parameter. Message thread. */
class ModePanel final : public juce::GroupComponent
{
public:
    ModePanel (juce::AudioProcessorValueTreeState& parameters, const juce::StringArray& modes)
        : juce::GroupComponent ("mode group", "Mode"), selector ("mode selector")
    {
        setComponentID ("ModeGroup");
        selector.setComponentID ("ModeSelector");
        selector.addItemList (modes, 2000);
        addAndMakeVisible (selector);
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (parameters, "MODE", selector);
    }

    void setSelectorEnabled (bool enabled) { selector.setEnabled (enabled); }

    /** The group and its selector where the layout puts them (window coordinates). */
    void place (const LayoutBox& group, const LayoutBox& selectorBox)
    {
        setBounds (group.x, group.y, group.width, group.height);
        selector.setBounds (selectorBox.x - group.x, selectorBox.y - group.y, selectorBox.width, selectorBox.height);
    }

private:
    juce::ComboBox selector;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
};

} // namespace MN
