#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace MN
{

class Properties;

/** A channel-count selector: the numbers 1 .. count, item IDs 1 .. count. */
class IOComboBox : public juce::ComboBox
{
public:
    IOComboBox (const juce::String& componentName, int count, bool forInputs, Properties* store)
        : juce::ComboBox (componentName), direction (forInputs ? "input" : "output"), numItems (count), properties (store)
    {
        for (int n = 1; n <= numItems; ++n)
            addItem (juce::String (n), n);
    }

    const juce::String direction;
    const int numItems;
    Properties* const properties;
};

} // namespace MN
