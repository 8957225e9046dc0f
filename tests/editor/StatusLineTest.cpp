// The status line's history: what shows after texts are pushed and taken back.

#include "editor/StatusLine.h"

#include <gtest/gtest.h>

namespace
{

juce::String historyOf (const MN::StatusLine& line)
{
    juce::StringArray texts;
    for (const auto& text : line.getHistory())
        texts.add (text);
    return texts.joinIntoString (" | ");
}

TEST (StatusLine, ShowsTheNewestTextAndKeepsTheFirst)
{
    MN::StatusLine line ("statusLabel");
    line.push ("No filters loaded.");
    line.push ("Loading filter...");
    line.push ("Loading filter..."); // twice in a row: kept once
    line.push ("Listening for filter change.");
    line.push ("Loading filter...");
    EXPECT_EQ (line.getText(), "Loading filter...");
    EXPECT_EQ (historyOf (line), "No filters loaded. | Loading filter... | Listening for filter change. | Loading filter...");

    line.popIf ("Listening for filter change."); // not the newest: stays
    EXPECT_EQ (line.getHistory().size(), 4u);
    line.remove ("Loading filter..."); // every entry, wherever it is
    EXPECT_EQ (historyOf (line), "No filters loaded. | Listening for filter change.");
    EXPECT_EQ (line.getText(), "Listening for filter change.");

    line.replaceFirst ("Filter loaded.");
    EXPECT_EQ (line.getText(), "Listening for filter change.");
    line.popIf ("Listening for filter change.");
    EXPECT_EQ (line.getText(), "Filter loaded.");

    // The first text is never taken back.
    line.pop();
    line.remove ("Filter loaded.");
    EXPECT_EQ (historyOf (line), "Filter loaded.");
    EXPECT_EQ (line.getText(), "Filter loaded.");
}

} // namespace
