#pragma once

#include "processor/EditorModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace MN
{

/** Asks which measurements of a SOFA file become the inputs: a layout of as
    many speakers as there are inputs, or a list of directions. It shows, for
    each input, the measurement nearest to its direction and how far off it
    is, and loads only a choice whose every direction has a measurement near
    enough. Its window lives no longer than the dialog. Message thread. */
class SofaDirectionsDialog
{
public:
    /** Shows the dialog at once; load gets the choice (a layout's name or a
        direction list) when the user loads it, cancelled is called otherwise
        (neither when the dialog is deleted first). */
    SofaDirectionsDialog (juce::Component& parent, SofaDirectionsOffer offer, std::function<void (const juce::String& choice)> load,
                          std::function<void()> cancelled = {});
    ~SofaDirectionsDialog();

    /** The dialog's window while it shows. */
    juce::AlertWindow* getWindow() const noexcept { return window.getComponent(); }
    /** A layout's name, or the list as typed. */
    juce::String getChoice() const;

private:
    void layoutChosen();
    void listEdited();
    void showPreview();
    juce::Button* loadButton() const;

    SofaDirectionsOffer offer;
    std::function<void (const juce::String&)> onLoad;
    std::function<void()> onCancel;
    juce::Component::SafePointer<juce::AlertWindow> window;
    juce::TextEditor preview;
    bool accepted = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SofaDirectionsDialog)
    JUCE_DECLARE_NON_COPYABLE (SofaDirectionsDialog)
};

} // namespace MN
