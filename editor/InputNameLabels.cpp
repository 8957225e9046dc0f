/*
 * Draws one column's input name in a dark strip along the bottom of a cell.
 */
#include "editor/InputNameLabels.h"

namespace MN
{

void InputNameLabels::paint (juce::Graphics& g, int col, juce::Rectangle<int> cell) const
{
    constexpr int height = 13;
    // Skips out-of-range columns, empty names and cells narrower than 24 or shorter than two
    // strips (26 pixels).
    if (! juce::isPositiveAndBelow (col, names.size()) || names[col].isEmpty() || cell.getWidth() < 24 || cell.getHeight() < 2 * height)
        return;
    const auto strip = cell.removeFromBottom (height).reduced (1, 0);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRect (strip);
    g.setColour (juce::Colours::white);
    g.setFont (11.0f);
    // One line, squeezed horizontally to at most 0.6 before it is cut.
    g.drawFittedText (names[col], strip.reduced (2, 0), juce::Justification::centredLeft, 1, 0.6f);
}

} // namespace MN
