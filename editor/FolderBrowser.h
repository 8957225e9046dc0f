#pragma once

#include "editor/DraggableListBox.h"
#include "editor/EditorLayout.h"
#include "processor/EditorModel.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace MN
{

class Properties;
class StatusLine;

/** The folder of IR files and its list: the folder chooser with its recent
    folders, the Rescan button and the list of the files that suit the
    instance. Folders are read on the model's worker; the list keeps the
    file that plays selected. Its controls are children of the window (the
    list sits below the chooser, not beside it). Message thread. */
class FolderBrowser final : private juce::FilenameComponentListener,
                            private juce::ChangeListener
{
public:
    FolderBrowser (juce::Component& window, EditorModel& model, Properties& properties, StatusLine& status);
    ~FolderBrowser() override;

    /** Whether a file is the one heard now or next in the current mode. */
    std::function<bool (const juce::File&)> isPlaying;
    /** The user (or a listing) selected a file that does not play. */
    std::function<void (const juce::File&)> onFileChosen;
    /** The selection became the file that plays: nothing to load. */
    std::function<void()> onPlayingFileChosen;
    /** Another row was selected: its description changed. */
    std::function<void()> onSelectionChanged;
    /** A listing was shown; whether the last file loaded is in it. */
    std::function<void (bool lastFileListed)> onListed;

    /** Lists the files of dir that suit the instance, on the model's worker;
        the status line says so meanwhile. A folder that is gone leaves the
        recent folders, and the last one chosen comes back. */
    void scan (const juce::File& dir);
    void rescan() { scan (currentDirectory()); }
    /** After a change of channel counts: a chooser that names no folder falls
        back to the folder of what it names, then lists it. */
    void rescanNearestFolder();
    /** Shows the saved recent folders and the last folder (which lists it). */
    void followSavedFolder();
    /** Empties the list (a mode change lists again). */
    void clear();
    void deselect() { fileList.deselectAllRows(); }

    bool getSelectedFile (juce::File& result) const { return fileList.getSelectedFile (result); }
    /** The five description lines of the file selected last. */
    const juce::StringArray& getFileInfo() const noexcept { return fileList.fileInfo; }
    DraggableListBox& getList() noexcept { return fileList; }

    void place (const EditorLayout& layout);

private:
    void filenameComponentChanged (juce::FilenameComponent*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showListing (int scan, const FolderListing& listing);
    /** Selects the last file in the list; when it is what plays, the
        selection's change message does not load it again. */
    int selectLastPath (const juce::File& lastPath);
    juce::File currentDirectory() const;
    void setDirectory (const juce::File& dir, juce::NotificationType notification);

    juce::Component& window;
    EditorModel& model;
    Properties& properties;
    StatusLine& status;
    juce::TextButton rescanButton { "Rescan" };
    juce::FilenameComponent dirChooser;
    DraggableListBox fileList { "IrFileList" };
    /** The scan's notice while it shows (it deletes itself when its time is up). */
    juce::Component::SafePointer<juce::BubbleMessageComponent> bubbleMessage;
    juce::File selectionThatPlays;
    /** The newest scan asked for: older listings are not shown. */
    int scanGeneration = 0;
    /** A scan's text is on the status line. */
    bool scanning = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FolderBrowser)
};

} // namespace MN
