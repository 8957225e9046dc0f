#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace MN
{

class EditorModel;
struct PackRequest;

/** Asks where to save, then calls back with the chosen file (a default
    file when cancelled). */
using PackFileChooser = std::function<void (std::function<void (const juce::File&)> chosen)>;

/** The pack tool: its dialog (layout, container, sample format), then the
    file chooser, then the save and its result box, each without a nested
    modal loop. Its windows live no longer than the tool: the editor that owns
    it closes them when it closes. Message thread. */
class PackTool
{
public:
    /** chooser replaces the system's save dialog (tests). */
    PackTool (juce::Component& parent, EditorModel& model, PackFileChooser chooser = {});
    ~PackTool();

    /** Returns at once; finished gets true only when a file was written. A
        tool that is running already is not started twice. */
    void run (std::function<void (bool written)> finished = {});
    bool isRunning() const noexcept { return running; }

private:
    void chosen (const PackRequest& request, const juce::File& file);
    void finish (bool written);
    void chooseWithSystemDialog (std::function<void (const juce::File&)> done);

    juce::Component& parent;
    EditorModel& model;
    PackFileChooser chooser;
    std::function<void (bool)> finished;
    bool running = false;
    juce::Component::SafePointer<juce::AlertWindow> dialog;
    juce::Component::SafePointer<juce::AlertWindow> resultBox;
    std::unique_ptr<juce::FileChooser> systemChooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PackTool)
    JUCE_DECLARE_NON_COPYABLE (PackTool)
};

} // namespace MN
