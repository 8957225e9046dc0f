#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>

namespace MN
{

/** The window's status line: the newest of a history of texts, each shown
    until it is taken back. The first text is the window's own state and
    always stays. Message thread. */
class StatusLine final : public juce::Label
{
public:
    explicit StatusLine (const juce::String& componentName);

    /** Shows text; the same text twice in a row is kept once. */
    void push (const juce::String& text);
    /** Back to the previous text. */
    void pop();
    /** Takes text back when it is the newest. */
    void popIf (const juce::String& text);
    /** Takes every entry of text back, wherever it is. */
    void remove (const juce::String& text);
    /** Replaces the first text (shown when nothing was pushed over it). */
    void replaceFirst (const juce::String& text);

    const std::deque<juce::String>& getHistory() const noexcept { return history; }

private:
    bool isNewest (const juce::String& text) const { return ! history.empty() && history.back() == text; }
    void showNewest();

    std::deque<juce::String> history;
};

} // namespace MN
