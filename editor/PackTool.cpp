#include "editor/PackTool.h"

#include "editor/IrPackWriter.h"

#include <memory>

namespace MN
{

namespace
{

PackFileChooser systemSaveDialog()
{
    return [] (std::function<void (const juce::File&)> chosen) {
        auto dialog = std::make_shared<juce::FileChooser> ("Save IR pack as...", juce::File(), "*.wav;*.w64;*.caf", true, false);
        const int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                        | juce::FileBrowserComponent::warnAboutOverwriting;
        // The dialog lives until its callback has run.
        dialog->launchAsync (flags, [dialog, chosen] (const juce::FileChooser& done) { chosen (done.getResult()); });
    };
}

PackFormat formatFromChoices (int formatIndex, int depthIndex)
{
    PackFormat format;
    format.container = formatIndex == 1 ? PackFormat::Container::w64
                     : formatIndex == 2 ? PackFormat::Container::caf
                                        : PackFormat::Container::wav;
    format.depth = depthIndex == 1 ? PackFormat::Depth::int24
                 : depthIndex == 2 ? PackFormat::Depth::int16
                                   : PackFormat::Depth::float32;
    return format;
}

void save (juce::Component::SafePointer<juce::Component> editor, MNAudioProcessor& processor, bool oneToOne,
           int format, const juce::File& file, const std::function<void (bool)>& finished)
{
    IrPackWriter writer (processor);
    writer.path = file.getFullPathName();
    writer.format = format;
    writer.extension = PackFormat::extensionFor (format);
    const bool written = oneToOne ? writer.writeOneToOne() : writer.writeMulti();

    if (written)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Morlen", "Success!", "OK", editor.getComponent());
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Morlen",
                                                "Error saving file: " + writer.errorMessage, "OK", editor.getComponent());
    if (finished)
        finished (written);
}

} // namespace

void runPackTool (juce::Component& editor, MNAudioProcessor& processor, std::function<void (bool)> finished, PackFileChooser chooser)
{
    if (! chooser)
        chooser = systemSaveDialog();

    auto* window = new juce::AlertWindow ("Pack Tool", "Save your IR matrix configuration as sound file.",
                                          juce::MessageBoxIconType::NoIcon, &editor);
    window->addComboBox ("mode", { "IR Multi", "IR One-to-One" }, "Mode:");
    window->addComboBox ("format", { "WAV - Microsoft Waveform Audio Format", "W64 - RF64 Extended Audio Format", "CAF - Core Audio Format" },
                         "Format:");
    window->addComboBox ("depth", { "32 bit Floating point", "24 bit Int", "16 bit Int" }, "Bit depth:");
    window->addButton ("Save As", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<juce::AlertWindow> dialog (window);
    juce::Component::SafePointer<juce::Component> owner (&editor);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([dialog, owner, &processor, finished, chooser] (int result) {
        // An editor that has gone may have taken its processor with it.
        if (result == 0 || dialog == nullptr || owner == nullptr)
        {
            if (finished)
                finished (false);
            return;
        }
        // Read before the window goes: it is deleted once this callback returns.
        const bool oneToOne = dialog->getComboBoxComponent ("mode")->getSelectedItemIndex() == 1;
        const int format = formatFromChoices (dialog->getComboBoxComponent ("format")->getSelectedItemIndex(),
                                              dialog->getComboBoxComponent ("depth")->getSelectedItemIndex())
                               .sndfileFormat();
        chooser ([owner, &processor, oneToOne, format, finished] (const juce::File& file) {
            if (file == juce::File() || owner == nullptr)
            {
                if (finished)
                    finished (false);
                return;
            }
            save (owner, processor, oneToOne, format, file, finished);
        });
    }), true);
}

} // namespace MN
