#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace MN
{

/** A channel-count selector: the numbers 1 .. count, item IDs 1 .. count. */
class IOComboBox final : public juce::ComboBox
{
public:
    IOComboBox (const juce::String& componentName, int count) : juce::ComboBox (componentName)
    {
        for (int n = 1; n <= count; ++n)
            addItem (juce::String (n), n);
    }
};

} // namespace MN
