/*
 * A list box that is its own model, listing matrix files with an optional note each, keyed by full
 * path. Selecting a row asks the describe callback for the file's info, stores it in fileInfo and
 * then sends a change message, so listeners find the info already set. A dragged row is described
 * by its full path. showBubbleMessage shows a short self-deleting hint next to a component.
 */
#include "editor/DraggableListBox.h"

namespace MN
{

DraggableListBox::DraggableListBox (const juce::String& componentName)
    : juce::ListBox (componentName, nullptr)
{
    // The ListBox base is built without a model because this object is not complete until now.
    setModel (this);
    setMultipleSelectionEnabled (false);
    setTooltip ("Matrices list");
}

int DraggableListBox::getNumRows()
{
    return files.size();
}

void DraggableListBox::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (files.isEmpty() || ! juce::isPositiveAndBelow (row, files.size()))
        return;
    if (rowIsSelected)
        g.fillAll (juce::Colour (0xff808080));
    g.setColour (juce::Colour (0xfff0f0f0));
    // The text is 70 % of the row height.
    g.setFont (0.7f * static_cast<float> (height));
    const auto note = notes.find (files[row]->getFullPathName());
    // A note follows the name after two spaces, e.g. "hall.wav  edited".
    const auto text = files[row]->getFileName() + (note != notes.end() ? "  " + note->second : juce::String());
    g.drawText (text, 4, 0, width - 4, height, juce::Justification::centredLeft, true);
}

void DraggableListBox::selectedRowsChanged (int lastRowSelected)
{
    if (files.isEmpty())
        return;
    // The info is read before the message goes out, so listeners see the new row's info.
    readFileInfo (lastRowSelected);
    sendChangeMessage();
}

juce::var DraggableListBox::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    // Only the first selected row is dragged, and it travels as its full path string.
    if (rows.isEmpty() || ! juce::isPositiveAndBelow (rows[0], files.size()))
        return {};
    return files[rows[0]]->getFullPathName();
}

juce::String DraggableListBox::getTooltipForRow (int row)
{
    return juce::isPositiveAndBelow (row, files.size()) ? files[row]->getFileName() : juce::String();
}

void DraggableListBox::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white.withAlpha (0.7f));
}

void DraggableListBox::clearFiles()
{
    // Notes go with the files, so a file listed again starts without one.
    files.clear();
    notes.clear();
}

juce::String DraggableListBox::getNote (const juce::File& file) const
{
    const auto note = notes.find (file.getFullPathName());
    return note != notes.end() ? note->second : juce::String();
}

void DraggableListBox::setNote (const juce::File& file, const juce::String& note)
{
    // Setting an empty note removes the entry, so it reads back the same as never having one.
    if (note.isEmpty())
        notes.erase (file.getFullPathName());
    else
        notes[file.getFullPathName()] = note;
}

int DraggableListBox::indexOf (const juce::File& file) const
{
    const auto path = file.getFullPathName();
    // Full paths are compared exactly; the first match wins, and -1 means the file is not listed.
    for (int i = 0; i < files.size(); ++i)
        if (files[i]->getFullPathName().compare (path) == 0)
            return i;
    return -1;
}

int DraggableListBox::selectFile (const juce::File& file)
{
    const int row = indexOf (file);
    if (row >= 0)
    {
        readFileInfo (row);
        // When this changes the selection, selectedRowsChanged runs and reads the info again and
        // sends the change message.
        selectRow (row, false, true);
    }
    return row;
}

bool DraggableListBox::getSelectedFile (juce::File& result) const
{
    // Cleared first, so a false result always leaves an empty File behind.
    result = juce::File();
    // getSelectedRow gives -1 when nothing is selected, which the range check turns into false.
    const int row = getSelectedRow (0);
    if (! juce::isPositiveAndBelow (row, files.size()))
        return false;
    result = *files[row];
    return true;
}

void DraggableListBox::readFileInfo (int row)
{
    // A negative row leaves the old info as it was; a non-negative row out of range clears it.
    if (row < 0)
        return;
    fileInfo.clear();
    if (! juce::isPositiveAndBelow (row, files.size()))
        return;
    // describe is optional, and without it the info stays empty.
    if (describe)
        fileInfo = describe (*files[row]);
}

juce::BubbleMessageComponent* showBubbleMessage (juce::Component& target, const juce::String& text, int milliseconds)
{
    // The bubble fades out over 150 ms when it goes.
    auto* bubble = new juce::BubbleMessageComponent (150);
    // Where translucent windows work, the bubble is its own always-on-top desktop window;
    // otherwise it is placed inside target.
    if (juce::Desktop::canUseSemiTransparentWindows())
    {
        bubble->setAlwaysOnTop (true);
        bubble->addToDesktop (0);
    }
    else
    {
        target.addChildComponent (bubble);
    }
    bubble->setColour (juce::BubbleComponent::backgroundColourId, juce::Colours::lightblue);
    bubble->setColour (juce::BubbleComponent::outlineColourId, juce::Colour (0xff505050));
    juce::AttributedString attributed;
    attributed.append (text);
    // Shown for the given time, removed on a mouse click, and deleted by itself afterwards, so the
    // returned pointer is only valid while it shows.
    bubble->showAt (&target, attributed, milliseconds, true, true);
    return bubble;
}

} // namespace MN
