#pragma once

// A processor as a host prepares it and its editor in a real window, with the
// ways a user and a host reach them: folders of IR files, clicks, audio blocks.

#include "editor/MNAudioProcessorEditor.h"
#include "processor/MNAudioProcessor.h"

#include "tests/loading/SoundFileWriter.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace MN::test
{

class EditorWindowTest : public ::testing::Test
{
protected:
    static constexpr int blockSize = 512;
    static constexpr double hostRate = 48000.0;

    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display";
        processor = std::make_unique<MNAudioProcessor>();
    }

    void TearDown() override
    {
        dismissAlerts();
        editor.reset();
        dismissAlerts();
        removeBubbles();
        processor.reset();
    }

    /** The host's set-up: channel counts and mode, then rate and block size. */
    void prepare (int inputs, int outputs, int mode)
    {
        auto& properties = processor->getProperties();
        properties.getInsParameter() = inputs;
        properties.getOutsParameter() = outputs;
        properties.getModeParameter() = mode;
        processor->setRateAndBufferSizeDetails (hostRate, blockSize);
        processor->prepareToPlay (hostRate, blockSize);
    }

    /** The processor's editor on the desktop at this size, its start-up done. */
    MNAudioProcessorEditor& openEditor (int width = 1024, int height = 850)
    {
        editor.reset (dynamic_cast<MNAudioProcessorEditor*> (processor->createEditor()));
        editor->setSize (width, height);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        waitFor ([this] { return editor->isShowing(); });
        // The set-up's mode and channel changes are the first tick's; tests start after it.
        waitFor ([this] { return ! editor->hasPendingUpdates(); }, 1000);
        pumpFor (50);
        return *editor;
    }

    /** The component with this ID in within, or in one of its panels. */
    static juce::Component* findWithin (juce::Component& within, const juce::String& id)
    {
        for (auto* child : within.getChildren())
        {
            if (child->getComponentID() == id)
                return child;
            if (auto* found = findWithin (*child, id))
                return found;
        }
        return nullptr;
    }

    /** A component's bounds in its window's coordinates. */
    static juce::Rectangle<int> boundsInWindow (juce::Component& window, juce::Component& component)
    {
        return window.getLocalArea (component.getParentComponent(), component.getBounds());
    }

    template <typename ComponentType>
    ComponentType* find (const juce::String& id) const
    {
        return dynamic_cast<ComponentType*> (findWithin (*editor, id));
    }

    /** The text of a label or text editor of the editor. */
    juce::String textOf (const juce::String& id) const
    {
        auto* component = findWithin (*editor, id);
        if (auto* label = dynamic_cast<juce::Label*> (component))
            return label->getText();
        if (auto* text = dynamic_cast<juce::TextEditor*> (component))
            return text->getText();
        return "<no text component " + id + ">";
    }

    /** Until the window has acted on every change and its loads and scans are done. */
    bool settle (int timeoutMs = 5000)
    {
        return waitFor ([this] { return ! editor->hasPendingUpdates(); }, timeoutMs);
    }

    /** The user picks a folder in the directory chooser; its files are listed. */
    void chooseDirectory (const std::filesystem::path& dir)
    {
        find<juce::FilenameComponent> ("DirChooser")->setCurrentFile (juce::File (dir.string()), true, juce::sendNotificationSync);
        EXPECT_TRUE (settle());
    }

    /** The names of the listed files, sorted, joined with ", ". */
    juce::String listedNames() const
    {
        juce::StringArray names;
        for (auto* file : editor->getFileList().files)
            names.add (file->getFileName());
        names.sort (false);
        return names.joinIntoString (", ");
    }

    void clickRow (int row)
    {
        auto& list = editor->getFileList();
        if (! juce::isPositiveAndBelow (row, list.getNumRows()))
            return ADD_FAILURE() << "no row " << row;
        clickOn (list, list.getRowPosition (row, true).getCentre());
        EXPECT_TRUE (settle());
    }

    /** A float WAV file of channels x frames in the test folder. */
    juce::File writeWav (const std::string& name, int channels, int frames, int rate = 48000)
    {
        const auto path = folder / name;
        EXPECT_TRUE (writeFloatWav (path, markedChannels (channels, frames), rate)) << name;
        return juce::File (path.string());
    }

    void processBlocks (int count, int channels = 4)
    {
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        for (int i = 0; i < count; ++i)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
    }

    juce::String logText() const { return processor->getLogger()->getLogFile().loadFileAsString(); }

    int logCount (const juce::String& line) const
    {
        const auto text = logText();
        int count = 0;
        for (int at = text.indexOf (line); at >= 0; at = text.indexOf (at + 1, line))
            ++count;
        return count;
    }

    int activeSerial() const
    {
        int serial = 0;
        processor->getFilterEngine().readPlayingFilter ([&] (const FilterMT& filter) { serial = filter.getSerial(); });
        return serial;
    }

    static void removeBubbles()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* bubble = dynamic_cast<juce::BubbleMessageComponent*> (desktop.getComponent (i)))
                delete bubble;
    }

    TemporaryFolder folder { "vevidove-editor" };
    std::unique_ptr<MNAudioProcessor> processor;
    std::unique_ptr<MNAudioProcessorEditor> editor;
};

} // namespace MN::test
