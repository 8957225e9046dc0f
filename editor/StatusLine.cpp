/*
 * Keeps a deque of status texts and shows the newest one on the label. The first entry is a base
 * that pop and remove never take out, and replaceFirst rewrites it.
 */
#include "editor/StatusLine.h"

#include <algorithm>
#include <iterator>

namespace MN
{

StatusLine::StatusLine (const juce::String& componentName) : juce::Label (componentName)
{
    setFont (juce::Font (10.0f));
}

void StatusLine::push (const juce::String& text)
{
    // Pushing the same text as the newest entry adds nothing, so pushing "Loading" twice in a row
    // needs only one pop.
    if (isNewest (text))
        return;
    history.push_back (text);
    showNewest();
}

void StatusLine::pop()
{
    if (history.size() < 2)
        return;
    history.pop_back();
    showNewest();
}

void StatusLine::popIf (const juce::String& text)
{
    if (isNewest (text))
        pop();
}

void StatusLine::remove (const juce::String& text)
{
    if (history.size() < 2)
        return;
    // std::remove starts at the second entry, so the base stays and every later match is erased.
    history.erase (std::remove (std::next (history.begin()), history.end(), text), history.end());
    showNewest();
}

void StatusLine::replaceFirst (const juce::String& text)
{
    if (history.empty())
        history.push_back (text);
    else
        history.front() = text;
    showNewest();
}

void StatusLine::showNewest()
{
    setText (history.empty() ? juce::String() : history.back(), juce::dontSendNotification);
}

} // namespace MN
