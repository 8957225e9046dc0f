#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace MN
{

/** The names of a matrix's inputs (a SOFA measurement's direction, "L 30/0"),
    each drawn along the bottom of its column's first cell. Message thread. */
class InputNameLabels
{
public:
    void set (const juce::StringArray& inputNames) { names = inputNames; }
    void clear() { names.clear(); }
    const juce::StringArray& get() const noexcept { return names; }

    /** Column col's name inside the bottom of cell; nothing when it has none
        or the cell is too small to read it. */
    void paint (juce::Graphics& g, int col, juce::Rectangle<int> cell) const;

private:
    juce::StringArray names;
};

} // namespace MN
