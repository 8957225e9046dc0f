#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <map>

namespace MN
{

/** The editor's list of IR files: one row per file, a five-line description
    of the file last selected, rows draggable onto the matrix grid. A change
    of selection is broadcast (asynchronously). Message thread. */
class DraggableListBox : public juce::ListBox,
                         public juce::ListBoxModel,
                         public juce::ChangeBroadcaster
{
public:
    explicit DraggableListBox (const juce::String& componentName);

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    juce::String getTooltipForRow (int row) override;
    void paint (juce::Graphics& g) override;

    /** Deletes every row; neither updates nor repaints. */
    void clearFiles();
    /** The first row with exactly this full path (case-sensitive), or -1. */
    int indexOf (const juce::File& file) const;
    /** Describes and selects the first row with this path; its index or -1. */
    int selectFile (const juce::File& file);
    /** The file of the first selected row; false (and an empty file) with none. */
    bool getSelectedFile (juce::File& result) const;
    /** Replaces the description with what describe says of the row's file
        (a file that cannot be read leaves it empty). A negative row keeps it. */
    void readFileInfo (int row);
    /** A short text shown after the file's name in its row (its rate, say);
        empty removes it. Kept until clearFiles. */
    void setNote (const juce::File& file, const juce::String& note);
    juce::String getNote (const juce::File& file) const;

    juce::OwnedArray<juce::File> files;
    juce::StringArray fileInfo;
    /** Reads a file's description lines; without it, files have none. */
    std::function<juce::StringArray (const juce::File&)> describe;

private:
    std::map<juce::String, juce::String> notes; // by full path
};

/** A notice pointing at target for the given time, gone on a click. It is a
    window of its own that deletes itself when its time is up; whoever owns
    target deletes it sooner when target goes away. */
juce::BubbleMessageComponent* showBubbleMessage (juce::Component& target, const juce::String& text, int milliseconds);

} // namespace MN
