// A load failure reaches the user through the editor, in a host on a bare X
// server: no window manager, and no client before the host that created the
// window-manager atoms (tests/host/on-fresh-display.sh starts such a server
// for this program alone). The plug-in must give the server those atoms
// itself before its copy of JUCE shows a window, or the host dies of an X error.
#include "HostSupport.h"
#include "HostWindows.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace
{
using namespace MN::hosttest;

const juce::String warningTitle = "File Open Error...";

juce::String warningFor (const juce::String& path)
{
    return "Multichannel format unsupported.\n" + path + ": cannot open the file";
}

/** What this copy of JUCE draws for the warning; the plug-in's copy is the
    same JUCE, so a window showing this message looks exactly like this. */
juce::Image drawnAlert (const juce::String& message, juce::Rectangle<int>* okButton = nullptr)
{
    juce::AlertWindow alert (warningTitle, message, juce::MessageBoxIconType::WarningIcon);
    alert.addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey));
    if (okButton != nullptr)
        for (auto* child : alert.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "OK")
                *okButton = button->getBounds();
    return alert.createComponentSnapshot (alert.getLocalBounds()).convertedToFormat (juce::Image::RGB);
}

class EditorWarningTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == 0)
            GTEST_SKIP() << "no display";
        plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, defaultBlockSize);
        // The test looks at the display only once the plug-in exists; it creates no atoms either way.
        watcher = std::make_unique<DisplayWatcher>();
        ASSERT_TRUE (watcher->isOpen());
    }

    void TearDown() override
    {
        editor.reset();
        plugin.reset();
    }

    /** Restores a state that names the missing file, then plays while the
        plug-in's timer tries to load it after the restore. */
    void restoreTheMissingFile()
    {
        const auto state = hostStateFor ({ { "INS", 2 }, { "OUTS", 2 }, { "MODE", 1 } }, "MultiLastPath", missing);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        juce::AudioBuffer<float> buffer (64, defaultBlockSize);
        juce::MidiBuffer midi;
        for (int block = 0; block < 60; ++block)
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
            MN::test::pumpFor (10);
        }
    }

    void openEditor()
    {
        editor.reset (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (false);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        ASSERT_TRUE (MN::test::waitFor ([this] { return editor->isShowing(); }));
    }

    std::vector<WindowId> warningWindows() const { return watcher->mappedTopLevelWindows (warningTitle); }

    /** Waits for a warning window showing `message`; it must be the only one. */
    WindowId expectOneWarningShowing (const juce::String& message, const juce::String& snapshotName)
    {
        const auto expected = drawnAlert (message);
        const int area = expected.getWidth() * expected.getHeight();
        juce::Image shown;
        int different = -1;
        const auto start = juce::Time::getMillisecondCounter();
        // Until the plug-in's copy of JUCE has painted it.
        MN::test::waitFor ([&] {
            const auto windows = warningWindows();
            if (windows.empty())
                return false;
            shown = watcher->capture (windows.front());
            different = countDifferentPixels (shown, expected);
            return different == 0;
        }, 5000);
        writeSnapshot (shown, snapshotName);
        // Control: the box naming another file looks different.
        const auto otherFile = drawnAlert (warningFor (missing.replace ("missing-matrix", "other")));
        std::printf ("warning box %dx%d: %d pixels differ from the expected drawing after %u ms; the control differs in %d\n",
                     shown.getWidth(), shown.getHeight(), different, juce::Time::getMillisecondCounter() - start,
                     countDifferentPixels (expected, otherFile));
        EXPECT_GT (countDifferentPixels (expected, otherFile), area / 100);
        EXPECT_TRUE (different >= 0 && different <= area / 1000) << different << " pixels differ; the box does not show: " << message;

        MN::test::pumpFor (500); // time for a second box to appear if one would
        const auto windows = warningWindows();
        EXPECT_EQ (windows.size(), 1u);
        return windows.empty() ? 0 : windows.front();
    }

    /** Presses the box's OK button as a user would. */
    void dismiss (WindowId window)
    {
        juce::Rectangle<int> ok;
        drawnAlert (warningFor (missing), &ok);
        watcher->click (window, ok.getCentre());
        EXPECT_TRUE (MN::test::waitFor ([this] { return warningWindows().empty(); }, 3000)) << "OK closes the warning";
    }

    MN::test::TemporaryFolder folder;
    const juce::String missing = juce::String ((folder / "missing-matrix.wav").string());
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<DisplayWatcher> watcher;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST_F (EditorWarningTest, AFailedRestoreIsShownOnceByTheNextEditorAndANewFailureOnceByAnOpenOne)
{
    restoreTheMissingFile();
    EXPECT_TRUE (watcher->mappedTopLevelWindows().empty()) << "the processor opens no window of its own";

    openEditor();
    const auto first = expectOneWarningShowing (warningFor (missing), "editor-warning-missing-file");
    writeSnapshot (watcher->capture ((WindowId) editor->getPeer()->getNativeHandle()), "editor-warning-host-window");
    if (first != 0)
        dismiss (first);
    editor.reset();
    MN::test::pumpFor (100);

    // A second editor: the warning was shown already.
    openEditor();
    MN::test::pumpFor (1200); // several of the editor's timer ticks
    EXPECT_TRUE (warningWindows().empty()) << "the second editor shows the warning again";

    // A new failure while this editor is open: shown once, and closed with the editor.
    restoreTheMissingFile();
    expectOneWarningShowing (warningFor (missing), "editor-warning-while-open");
    editor.reset();
    EXPECT_TRUE (MN::test::waitFor ([this] { return warningWindows().empty(); }, 3000)) << "the box outlives its editor";
    EXPECT_TRUE (watcher->mappedTopLevelWindows().empty());
}

} // namespace
