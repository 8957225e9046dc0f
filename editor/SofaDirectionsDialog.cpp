/*
 * Builds an AlertWindow with a combo of the offer's layouts plus a final list item, a text editor
 * for directions, and a read-only preview. Picking a layout fills the editor with its directions,
 * and typing by hand moves the combo to the list item. Either way, showPreview asks offer.preview
 * about the current choice, shows its lines or its problem, and enables Load only when the choice
 * is accepted. The modal callback passes getChoice to onLoad when Load was pressed on an accepted
 * choice, and calls onCancel otherwise. A weak reference keeps a late callback from touching a
 * deleted dialog.
 */
#include "editor/SofaDirectionsDialog.h"

#include <utility>

namespace MN
{

namespace
{
// The last combo item. Its index equals layouts.size(), and getChoice reads that index as the
// typed list.
const juce::String listItem = "Direction list";
// Load's result code; Cancel returns 0, as does Escape.
constexpr int loadResult = 1;
} // namespace

SofaDirectionsDialog::SofaDirectionsDialog (juce::Component& parent, SofaDirectionsOffer choices,
                                            std::function<void (const juce::String&)> load, std::function<void()> cancelled)
    : offer (std::move (choices)), onLoad (std::move (load)), onCancel (std::move (cancelled))
{
    auto* alert = new juce::AlertWindow ("SOFA directions",
                                         offer.fileName + ": " + offer.description + ".\nEach of the " + juce::String (offer.inputs)
                                             + " inputs plays the measurement nearest to its direction: azimuth/elevation in degrees, "
                                               "the azimuth counter-clockwise from ahead.",
                                         juce::MessageBoxIconType::QuestionIcon, &parent);
    juce::StringArray items;
    // layoutSpeakers and layoutDirections are indexed alongside layouts. An item reads "name:
    // speakers", or the name alone when there are no speakers.
    for (int k = 0; k < offer.layouts.size(); ++k)
        items.add (offer.layouts[k] + (offer.layoutSpeakers[k].isEmpty() ? juce::String() : ": " + offer.layoutSpeakers[k]));
    items.add (listItem);
    alert->addComboBox ("Layout", items, "Layout:");
    alert->addTextEditor ("Directions", {}, "Directions:");

    preview.setComponentID ("DirectionPreview");
    preview.setMultiLine (true);
    preview.setReadOnly (true);
    preview.setCaretVisible (false);
    preview.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain));
    // 16 px per input plus 12, kept between 60 and 300. Two inputs give 44, raised to 60; eight
    // give 140; twenty-four give 396, cut to 300.
    preview.setSize (520, juce::jlimit (60, 300, 16 * offer.inputs + 12));
    // The window does not own the preview; the destructor takes it out again before deleting the
    // window.
    alert->addCustomComponent (&preview);
    alert->addButton ("Load", loadResult, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    window = alert;

    // The saved choice when there is one: its layout, or its list.
    const int layout = offer.layouts.indexOf (offer.initialChoice);
    auto* combo = alert->getComboBoxComponent ("Layout");
    auto* list = alert->getTextEditor ("Directions");
    combo->setSelectedItemIndex (layout >= 0 ? layout : offer.layouts.size(), juce::dontSendNotification);
    list->setText (layout >= 0 ? offer.layoutDirections[layout] : offer.initialChoice, false);
    combo->onChange = [this] { layoutChosen(); };
    list->onTextChange = [this] { listEdited(); };
    // Run once before the window goes modal, so Load starts enabled or disabled to match the
    // initial choice.
    showPreview();

    juce::WeakReference<SofaDirectionsDialog> self (this);
    alert->enterModalState (true, juce::ModalCallbackFunction::create ([self] (int result) {
        if (self == nullptr)
            return;
        // accepted holds the verdict of the last preview, so a Load result for a refused choice is
        // treated as a cancel.
        if (result != loadResult || ! self->accepted)
        {
            // The callback is copied before it is called, so the call stays valid even if it
            // deletes this dialog.
            if (auto cancelled = self->onCancel)
                cancelled();
            return;
        }
        // Read before the window goes: it is deleted once this callback returns.
        if (auto done = self->onLoad)
            done (self->getChoice());
    }), true);
}

SofaDirectionsDialog::~SofaDirectionsDialog()
{
    // The preview belongs to this dialog, not to the window that shows it.
    if (auto* alert = window.getComponent())
        alert->removeCustomComponent (alert->getNumCustomComponents() - 1);
    // Deleting the window ends its modal state. Its callback then finds the weak reference null,
    // so neither onLoad nor onCancel runs.
    delete window.getComponent();
}

juce::String SofaDirectionsDialog::getChoice() const
{
    auto* alert = window.getComponent();
    if (alert == nullptr)
        return {};
    const int index = alert->getComboBoxComponent ("Layout")->getSelectedItemIndex();
    // An index within the layouts gives that layout's name. The list item, or -1 for no selection,
    // gives the trimmed typed text. With three layouts, index 3 returns the text.
    return index >= 0 && index < offer.layouts.size() ? offer.layouts[index] : alert->getTextEditorContents ("Directions").trim();
}

void SofaDirectionsDialog::layoutChosen()
{
    auto* alert = window.getComponent();
    const int index = alert->getComboBoxComponent ("Layout")->getSelectedItemIndex();
    // When the list item is chosen, the text is left as it was, so editing starts from the last
    // layout's directions.
    if (index >= 0 && index < offer.layouts.size())
        alert->getTextEditor ("Directions")->setText (offer.layoutDirections[index], false);
    showPreview();
}

void SofaDirectionsDialog::listEdited()
{
    // A list typed by hand is no layout any more.
    auto* alert = window.getComponent();
    auto* combo = alert->getComboBoxComponent ("Layout");
    const int index = combo->getSelectedItemIndex();
    // The list item's index equals layouts.size(), so the first test skips it. The comparison is
    // trimmed, so whitespace added around a layout's directions keeps that layout selected.
    if (index < offer.layouts.size() && alert->getTextEditorContents ("Directions").trim() != offer.layoutDirections[index])
        combo->setSelectedItemIndex (offer.layouts.size(), juce::dontSendNotification);
    showPreview();
}

juce::Button* SofaDirectionsDialog::loadButton() const
{
    // The Load button is found by its text among the window's children; it returns null once the
    // window is gone.
    if (auto* alert = window.getComponent())
        for (auto* child : alert->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "Load")
                return button;
    return nullptr;
}

void SofaDirectionsDialog::showPreview()
{
    const DirectionPreview result = offer.preview ? offer.preview (getChoice()) : DirectionPreview {};
    // Stored because the modal callback also checks it: the preview's verdict decides both the
    // Load button and whether a Load result is honoured.
    accepted = result.accepted;
    preview.setText (accepted ? result.lines.joinIntoString ("\n") : result.problem, false);
    if (auto* button = loadButton())
        button->setEnabled (accepted);
}

} // namespace MN
