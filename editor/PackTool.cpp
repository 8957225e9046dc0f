/*
 * Runs the pack tool as a chain of asynchronous steps. run opens a dialog for layout, container
 * and bit depth. Its modal callback turns the choices into a PackRequest and hands it to the
 * chooser, and chosen writes the pack through the model and shows a result box. finish clears
 * running and calls the caller's callback at most once. Each step's callback holds a weak
 * reference to the tool, so a step that arrives after the tool is deleted does nothing. The dialog
 * and the result box are tracked by safe pointers, and the destructor deletes both.
 */
#include "editor/PackTool.h"

#include "processor/EditorModel.h"

#include <memory>
#include <utility>

namespace MN
{

namespace
{

// Maps combo indices to the request. Format 1 is W64, 2 is CAF, and any other value, -1 for no
// selection included, is WAV. Depth 1 is 24-bit int, 2 is 16-bit int, otherwise 32-bit float. For
// example, indices (2, 1) give CAF at 24 bits. The path is left empty for chosen to fill.
PackRequest requestFromChoices (bool oneToOne, int formatIndex, int depthIndex)
{
    PackRequest request;
    request.oneToOne = oneToOne;
    request.container = formatIndex == 1 ? PackRequest::Container::w64
                      : formatIndex == 2 ? PackRequest::Container::caf
                                         : PackRequest::Container::wav;
    request.depth = depthIndex == 1 ? PackRequest::Depth::int24
                  : depthIndex == 2 ? PackRequest::Depth::int16
                                    : PackRequest::Depth::float32;
    return request;
}

} // namespace

PackTool::PackTool (juce::Component& parentComponent, EditorModel& editorModel, PackFileChooser fileChooser)
    : parent (parentComponent), model (editorModel), chooser (std::move (fileChooser))
{
    // With no chooser given, the system save dialog is used; the lambda may capture this because
    // it is stored in the tool itself.
    if (! chooser)
        chooser = [this] (std::function<void (const juce::File&)> done) { chooseWithSystemDialog (std::move (done)); };
}

PackTool::~PackTool()
{
    // JUCE tells a deleted modal window's callback later, asynchronously: the
    // weak references in the callbacks find the tool gone by then.
    delete dialog.getComponent();
    delete resultBox.getComponent();
    systemChooser.reset();
}

void PackTool::chooseWithSystemDialog (std::function<void (const juce::File&)> done)
{
    // Kept as a member so the asynchronous dialog outlives this call; a later call replaces, and
    // so deletes, the previous chooser.
    systemChooser = std::make_unique<juce::FileChooser> ("Save IR pack as...", juce::File(), "*.wav;*.w64;*.caf", true, false);
    const int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::warnAboutOverwriting;
    juce::WeakReference<PackTool> self (this);
    systemChooser->launchAsync (flags, [self, done] (const juce::FileChooser& closed) {
        // Once the tool is deleted the weak reference reads null, so a late answer is dropped and
        // done is never called.
        if (self != nullptr)
            done (closed.getResult());
    });
}

void PackTool::run (std::function<void (bool)> whenFinished)
{
    // A second run while the dialog, the chooser or the save is pending is ignored, and its
    // whenFinished is dropped without being called.
    if (running)
        return;
    running = true;
    finished = std::move (whenFinished);

    auto* window = new juce::AlertWindow ("Pack Tool", "Save your IR matrix configuration as sound file.",
                                          juce::MessageBoxIconType::NoIcon, &parent);
    window->addComboBox ("mode", { "IR Multi", "IR One-to-One" }, "Mode:");
    window->addComboBox ("format", { "WAV - Microsoft Waveform Audio Format", "W64 - RF64 Extended Audio Format", "CAF - Core Audio Format" },
                         "Format:");
    window->addComboBox ("depth", { "32 bit Floating point", "24 bit Int", "16 bit Int" }, "Bit depth:");
    window->addButton ("Save As", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The window deletes itself after its callback, because enterModalState is told to; the safe
    // pointer then reads null.
    dialog = window;

    juce::WeakReference<PackTool> self (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([self] (int result) {
        if (self == nullptr)
            return;
        auto* closed = self->dialog.getComponent();
        // Cancel and Escape return 0. A window that is already gone counts as a cancel too.
        if (result == 0 || closed == nullptr)
            return self->finish (false);
        // Read before the window goes: it is deleted once this callback returns.
        const auto request = requestFromChoices (closed->getComboBoxComponent ("mode")->getSelectedItemIndex() == 1,
                                                 closed->getComboBoxComponent ("format")->getSelectedItemIndex(),
                                                 closed->getComboBoxComponent ("depth")->getSelectedItemIndex());
        // The chooser may answer much later, so the request is copied into the lambda rather than
        // read from the window, which is gone by then.
        self->chooser ([self, request] (const juce::File& file) {
            if (self != nullptr)
                self->chosen (request, file);
        });
    }), true);
}

void PackTool::chosen (const PackRequest& chosenRequest, const juce::File& file)
{
    // An empty File is the cancelled case of the chooser, and it finishes without writing.
    if (file == juce::File())
        return finish (false);

    auto request = chosenRequest;
    request.path = file.getFullPathName();
    const auto result = model.writePack (request);
    const bool written = result.written;

    // A result box still open from an earlier run is deleted first, so only one is ever tracked.
    delete resultBox.getComponent();
    auto* box = written ? new juce::AlertWindow ("Morlen", "Success!", juce::MessageBoxIconType::InfoIcon, &parent)
                        : new juce::AlertWindow ("Morlen", "Error saving file: " + result.errorMessage,
                                                 juce::MessageBoxIconType::WarningIcon, &parent);
    box->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey));
    box->enterModalState (true, nullptr, true);
    resultBox = box;
    // finish runs as soon as the box opens, not when it is dismissed, so isRunning is already
    // false while the result shows.
    finish (written);
}

void PackTool::finish (bool written)
{
    running = false;
    // std::exchange empties finished before calling it, so a callback that starts run again keeps
    // its new whenFinished.
    if (auto done = std::exchange (finished, nullptr))
        done (written);
}

} // namespace MN
