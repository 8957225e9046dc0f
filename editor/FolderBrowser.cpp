#include "editor/FolderBrowser.h"

#include "editor/StatusLine.h"
#include "processor/Properties.h"

namespace MN
{

namespace
{
const juce::String scanningStatus = "Reading folder...";
constexpr int noticeMs = 5000;

/** A file for a stored path; paths that are not absolute name no file. */
juce::File fileFor (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void place (juce::Component& component, const LayoutBox& box)
{
    component.setBounds (box.x, box.y, box.width, box.height);
}
} // namespace

FolderBrowser::FolderBrowser (juce::Component& parent, EditorModel& editorModel, Properties& settings, StatusLine& statusLine)
    : window (parent), model (editorModel), properties (settings), status (statusLine),
      dirChooser ("dirchooser", juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), true, true, false,
                  irFileWildcard, juce::String(), "(choose a path containing audio files)")
{
    rescanButton.setComponentID ("RescanButton");
    rescanButton.setTooltip ("Rescan current directory for filters");
    rescanButton.onClick = [this] { rescan(); };
    window.addAndMakeVisible (rescanButton);

    dirChooser.setComponentID ("DirChooser");
    dirChooser.setBrowseButtonText ("...");
    dirChooser.setRecentlyUsedFilenames (properties.getDropDownList());
    dirChooser.setCurrentFile (fileFor (properties.getLastDirectory()), false, juce::sendNotificationAsync);
    dirChooser.addListener (this);
    window.addAndMakeVisible (dirChooser);

    fileList.setComponentID ("IRsListBox");
    fileList.setMinimumContentWidth (100);
    fileList.setRowHeight (14);
    fileList.describe = [&editorModel] (const juce::File& file) { return editorModel.describeForInfo (file.getFullPathName()); };
    fileList.addChangeListener (this);
    window.addAndMakeVisible (fileList);
}

FolderBrowser::~FolderBrowser()
{
    fileList.removeChangeListener (this);
    dirChooser.removeListener (this);
    // A notice on the desktop would outlive the window, and the plug-in too when the host removes it.
    delete bubbleMessage.getComponent();
}

void FolderBrowser::place (const EditorLayout& layout)
{
    auto buttons = layout.area (EditorLayout::firstTextButton);
    buttons.y += 2 * EditorLayout::buttonStep; // below Pack and Reset
    MN::place (rescanButton, buttons);
    MN::place (dirChooser, layout.area (EditorLayout::directoryChooser));
    MN::place (fileList, layout.area (EditorLayout::fileList));
}

juce::File FolderBrowser::currentDirectory() const
{
    // An empty chooser would give JUCE's working directory, a folder the user never chose.
    return fileFor (dirChooser.getCurrentFileText());
}

void FolderBrowser::setDirectory (const juce::File& dir, juce::NotificationType notification)
{
    // No last file yet (always so in Mono mode): the folder the user chose stays.
    if (dir != juce::File())
        dirChooser.setCurrentFile (dir, false, notification);
}

void FolderBrowser::followSavedFolder()
{
    dirChooser.setRecentlyUsedFilenames (properties.getDropDownList());
    setDirectory (fileFor (properties.getLastDirectory()), juce::sendNotificationAsync);
}

void FolderBrowser::clear()
{
    fileList.clearFiles();
    fileList.deselectAllRows();
}

void FolderBrowser::rescanNearestFolder()
{
    auto dir = currentDirectory();
    if (! dir.isDirectory())
    {
        const auto path = dir.getFullPathName();
        const int separator = path.lastIndexOfAnyOf ("/\\");
        dir = fileFor (separator >= 0 ? path.substring (0, separator) : path);
        dirChooser.setCurrentFile (dir, false, juce::dontSendNotification);
    }
    scan (dir);
}

void FolderBrowser::filenameComponentChanged (juce::FilenameComponent*)
{
    rescan();
}

void FolderBrowser::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (onSelectionChanged != nullptr)
        onSelectionChanged();
    juce::File selected;
    if (! fileList.getSelectedFile (selected))
        return;
    // The program selected the file that plays already (a new window, a
    // rescan): reading it again would only cost time and memory.
    const bool reselection = selected == selectionThatPlays;
    selectionThatPlays = juce::File();
    if (reselection)
    {
        if (onPlayingFileChosen != nullptr)
            onPlayingFileChosen();
    }
    else if (onFileChosen != nullptr)
    {
        onFileChosen (selected);
    }
}

void FolderBrowser::scan (const juce::File& dir)
{
    if (! dir.exists())
    {
        properties.removeFromDropDownList (dir.getFullPathName());
        dirChooser.setRecentlyUsedFilenames (properties.getDropDownList());
        dirChooser.setCurrentFile (fileFor (properties.getLastDirectory()), false, juce::dontSendNotification);
        fileList.updateContent();
        selectLastPath (fileFor (properties.getLastPath()));
        window.repaint();
        return;
    }
    // A path that is no folder keeps the files listed, checked again.
    juce::Array<juce::File> listed;
    for (const auto* file : fileList.files)
        listed.add (*file);
    const int scanNumber = ++scanGeneration;
    if (! std::exchange (scanning, true))
        status.push (scanningStatus);
    juce::WeakReference<FolderBrowser> self (this);
    model.listFolder (dir, listed, [self, scanNumber] (const FolderListing& listing) {
        if (self != nullptr)
            self->showListing (scanNumber, listing);
    });
}

void FolderBrowser::showListing (int scanNumber, const FolderListing& listing)
{
    if (scanNumber != scanGeneration)
        return; // a newer scan follows
    scanning = false;
    status.remove (scanningStatus);
    fileList.clearFiles();
    for (int i = 0; i < listing.files.size(); ++i)
    {
        fileList.files.add (new juce::File (listing.files[i]));
        fileList.setNote (listing.files[i], listing.notes[i]);
    }
    if (listing.noneSuitable.isNotEmpty())
    {
        delete bubbleMessage.getComponent();
        bubbleMessage = showBubbleMessage (dirChooser, listing.noneSuitable, noticeMs);
    }
    properties.setDropDownList (dirChooser.getRecentlyUsedFilenames());
    fileList.updateContent();
    const bool lastListed = selectLastPath (fileFor (properties.getLastPath())) >= 0;
    if (onListed != nullptr)
        onListed (lastListed);
    window.repaint();
}

int FolderBrowser::selectLastPath (const juce::File& lastPath)
{
    const int previousRow = fileList.getSelectedRow();
    const int row = fileList.selectFile (lastPath);
    if (row < 0 || row == previousRow)
        return row;
    // Only a file heard now or next in the current mode is left as it is: after
    // a mode change the same file means another matrix.
    const bool plays = isPlaying != nullptr && isPlaying (lastPath);
    selectionThatPlays = plays ? lastPath : juce::File();
    return row;
}

} // namespace MN
