// The editor's controls at work, as a user drives them: folders scanned for
// the files that suit the mode, rows clicked, channel counts chosen, the
// autoreload toggle, and the status line.

#include "tests/editor/EditorWindowFixture.h"
#include "tests/files/SofaFixtures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace
{

using MN::test::EditorWindowTest;
using MN::test::alertMessage;
using MN::test::clickOn;
using MN::test::modalAlert;
using MN::test::pressButton;
using MN::test::pressKey;
using MN::test::pumpFor;
using MN::test::waitFor;
using MN::test::waitForAlertNamed;
using Mode = MN::PropertiesBase;

/** The bubble the editor shows, on the desktop or inside target. */
juce::BubbleMessageComponent* findBubble (juce::Component& target)
{
    // Unlike the bubble lookup in the list tests, only visible bubbles count here.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* bubble = dynamic_cast<juce::BubbleMessageComponent*> (desktop.getComponent (i)); bubble != nullptr && bubble->isVisible())
            return bubble;
    for (auto* child : target.getChildren())
        if (auto* bubble = dynamic_cast<juce::BubbleMessageComponent*> (child); bubble != nullptr && bubble->isVisible())
            return bubble;
    return nullptr;
}

// Paints only the bubble's content into a cleared ARGB image. The image is at least 1 x 1 because
// the content size can be 0.
juce::Image paintedText (juce::BubbleMessageComponent& bubble)
{
    int width = 0;
    int height = 0;
    bubble.getContentSize (width, height);
    juce::Image image (juce::Image::ARGB, std::max (1, width), std::max (1, height), true);
    juce::Graphics g (image);
    bubble.paintContent (g, width, height);
    return image;
}

// Images of different sizes never match; otherwise every pixel must be equal.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** The bubble paints exactly what a bubble with this text paints (the
    bubble keeps its text only as a laid-out picture). */
bool bubbleShows (juce::BubbleMessageComponent& bubble, const juce::String& text)
{
    // The reference bubble lays out the same text and is shown at a 1 x 1 spot; only the content
    // is compared, so where either bubble stands does not matter.
    juce::BubbleMessageComponent reference;
    juce::AttributedString attributed;
    attributed.append (text);
    reference.showAt (juce::Rectangle<int> (0, 0, 1, 1), attributed, 0, false, false);
    return samePixels (paintedText (bubble), paintedText (reference));
}

TEST_F (EditorWindowTest, InMonoModeClickingAFileOnlyDescribesIt)
{
    prepare (2, 2, Mode::mono);
    writeWav ("mono.wav", 1, 1000);
    openEditor();
    chooseDirectory (folder.getPath());
    ASSERT_EQ (listedNames(), "mono.wav");
    // The active filter's serial is kept to show that clicking in mono mode loads nothing.
    const int serial = activeSerial();

    clickRow (0);
    ASSERT_TRUE (waitFor ([this] { return textOf ("FileSizeText") == " 1000"; }, 2000)) << textOf ("FileSizeText");
    EXPECT_EQ (textOf ("FileFsText"), " 48000");
    EXPECT_EQ (textOf ("FileChnlsText"), "mono");
    EXPECT_TRUE (textOf ("FileInfoLabel").startsWith ("WAV")) << textOf ("FileInfoLabel");

    // After a tick there is still no new filter ready, no load, no stored path, and the status is
    // unchanged.
    pumpFor (300); // a tick of the editor's timer
    EXPECT_EQ (processor->getFilterEngine().getNewFilterReady(), 0);
    EXPECT_EQ (activeSerial(), serial);
    EXPECT_EQ (logCount ("matrix loaded"), 0);
    EXPECT_TRUE (processor->getProperties().getLastPath().isEmpty());
    EXPECT_EQ (textOf ("statusLabel"), "No filters loaded.");
}

TEST_F (EditorWindowTest, TheStatusLineShowsTheNewestTextOnceAndKeepsTheFirst)
{
    prepare (2, 2, Mode::multi);
    auto& window = openEditor();
    // The history starts with the one entry "No filters loaded.".
    ASSERT_EQ (window.getStatusHistory().size(), 1u);
    EXPECT_EQ (textOf ("statusLabel"), "No filters loaded.");

    window.pushStatus ("Listening for filter change.");
    // The same text pushed twice in a row is stored once, so the history grows from 1 to 2.
    window.pushStatus ("Listening for filter change.");
    EXPECT_EQ (window.getStatusHistory().size(), 2u);
    window.pushStatus ("Reloading filter...");
    EXPECT_EQ (textOf ("statusLabel"), "Reloading filter...");
    window.popStatus();
    EXPECT_EQ (textOf ("statusLabel"), "Listening for filter change.");
    // Two more pops leave one entry: the first entry is never popped, even when pop is called more
    // often than push.
    window.popStatus();
    window.popStatus();
    EXPECT_EQ (window.getStatusHistory().size(), 1u);
    EXPECT_EQ (textOf ("statusLabel"), "No filters loaded.");
}

TEST_F (EditorWindowTest, AutoreloadWithNoFileSelectedStartsNothingAndACancelSwitchesItOff)
{
    prepare (2, 2, Mode::multi);
    openEditor();
    auto* toggle = find<juce::ToggleButton> ("AutoreloadButton");
    ASSERT_NE (toggle, nullptr);
    auto& parameter = processor->getProperties().getFilterAutoreloadParameter();

    clickOn (*toggle);
    auto* ask = waitForAlertNamed ("Morlen");
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (alertMessage (*ask), "Select timeout for autoreload module");
    // The period question offers 1000 ms by default.
    EXPECT_EQ (ask->getTextEditorContents ("AutoreloadTimeout"), "1000");
    pressButton (*ask, "OK");
    ASSERT_TRUE (waitFor ([] { return modalAlert() == nullptr; }));
    EXPECT_TRUE (toggle->getToggleState());
    EXPECT_TRUE (parameter.get());
    // With no file selected, switching autoreload on starts no reloader thread and logs no start.
    EXPECT_FALSE (processor->getReloader().isThreadRunning());
    EXPECT_EQ (logCount ("Starting reloader"), 0);
    EXPECT_EQ (textOf ("statusLabel"), "No filters loaded.");

    // Off, on again, and Escape: the toggle and the parameter both go off.
    clickOn (*toggle);
    ASSERT_FALSE (toggle->getToggleState());
    // Switching off logs the reloader's stop once, even though its thread never ran.
    EXPECT_EQ (logCount ("Stopping reloader"), 1);
    clickOn (*toggle);
    ask = waitForAlertNamed ("Morlen");
    ASSERT_NE (ask, nullptr);
    // Escape cancels the period question, and the toggle and the parameter are switched back off.
    pressKey (*ask, juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (waitFor ([] { return modalAlert() == nullptr; }));
    EXPECT_FALSE (toggle->getToggleState());
    EXPECT_FALSE (parameter.get());
    EXPECT_FALSE (processor->getReloader().isThreadRunning());
}

TEST_F (EditorWindowTest, AutoreloadWatchesTheSelectedFileUntilSwitchedOff)
{
    prepare (2, 2, Mode::multi);
    const auto file = writeWav ("matrix.wav", 2, 2000);
    openEditor();
    chooseDirectory (folder.getPath());
    clickRow (0);
    ASSERT_TRUE (waitFor ([this] { return textOf ("statusLabel") == "Filter loaded."; }, 2000));
    auto* toggle = find<juce::ToggleButton> ("AutoreloadButton");

    clickOn (*toggle);
    auto* ask = waitForAlertNamed ("Morlen");
    ASSERT_NE (ask, nullptr);
    pressButton (*ask, "OK");
    ASSERT_TRUE (waitFor ([] { return modalAlert() == nullptr; }));
    EXPECT_TRUE (processor->getReloader().isThreadRunning());
    // The reloader watches the path of the file loaded by the click.
    EXPECT_EQ (processor->getReloader().getWatchedFile(), file.getFullPathName());
    EXPECT_EQ (textOf ("statusLabel"), "Listening for filter change.");

    clickOn (*toggle);
    // Switching off stops the thread and clears the autoreload property, and the status goes back
    // to "Filter loaded.".
    EXPECT_TRUE (waitFor ([this] { return ! processor->getReloader().isThreadRunning(); }, 2000));
    EXPECT_FALSE (processor->getProperties().getFilterAutoreload());
    EXPECT_EQ (textOf ("statusLabel"), "Filter loaded.");
}

TEST_F (EditorWindowTest, ChoosingFourInputsRebuildsTheGridRescansAndClearsTheInfo)
{
    prepare (2, 2, Mode::mono);
    writeWav ("first.wav", 1, 1000);
    openEditor();
    chooseDirectory (folder.getPath());
    clickRow (0);
    ASSERT_TRUE (waitFor ([this] { return textOf ("FileSizeText") == " 1000"; }, 2000));
    // This file is written after the first scan, so it appears only if the channel change rescans.
    writeWav ("second.wav", 1, 500); // listed only by a rescan

    auto* inputs = find<MN::IOComboBox> ("InputsCombo");
    ASSERT_NE (inputs, nullptr);
    // Id 4 stands for 4 inputs. As with a menu choice, the change is notified later, so the log is
    // awaited.
    inputs->setSelectedId (4); // as a choice from its menu: notified asynchronously
    ASSERT_TRUE (waitFor ([this] { return logCount ("The number of input channels has been changed: 4") == 1; }, 1000));
    EXPECT_EQ (processor->getProperties().getInputs(), 4);

    // The grid has one column per input and one row per output: 4 x 2. cellAt takes the row first,
    // so (1, 3) is the last cell.
    ASSERT_TRUE (waitFor ([this] { return editor->getGrid().getNumCols() == 4; }, 1000));
    EXPECT_EQ (editor->getGrid().getNumRows(), 2);
    EXPECT_NE (editor->getGrid().cellAt (1, 3), nullptr);
    EXPECT_TRUE (settle()); // the rescan
    EXPECT_EQ (listedNames(), "first.wav, second.wav");
    pumpFor (300); // and a later tick changes nothing
    // The file info is cleared: the format label is a single space and the three numbers read "0".
    EXPECT_EQ (textOf ("FileInfoLabel"), " ");
    for (const char* id : { "FileSizeText", "FileFsText", "FileChnlsText" })
        EXPECT_EQ (textOf (id), "0") << id;
    EXPECT_EQ (editor->getGrid().getNumCols(), 4);
}

TEST_F (EditorWindowTest, WithNoFolderChosenNothingIsScannedNotEvenTheWorkingDirectory)
{
    // The host's working directory holds a file that would suit.
    writeWav ("suits.wav", 2, 1000);
    // The working directory is changed for the test and restored before the checks.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    juce::File (folder.getPath().string()).setAsCurrentWorkingDirectory();
    // Switching to oneToOne here is a mode change, which the editor's first tick acts on.
    prepare (2, 2, Mode::oneToOne); // a mode change for the editor's first tick
    openEditor();
    clickOn (*find<juce::Button> ("RescanButton"));
    pumpFor (300);
    EXPECT_TRUE (settle());
    previous.setAsCurrentWorkingDirectory();

    EXPECT_EQ (listedNames(), "");
    EXPECT_EQ (findBubble (*find<juce::Component> ("DirChooser")), nullptr);
    EXPECT_EQ (textOf ("statusLabel"), "No filters loaded.");
}

// As in a project saved before resampling existed: files at another rate are left out.
TEST_F (EditorWindowTest, AOneToOneScanListsMonoAndOutputWideFilesAtTheHostRateOnly)
{
    prepare (2, 2, Mode::oneToOne);
    // With resampling off, only files at the host rate of 48000 Hz can be listed.
    processor->getProperties().setResampleIrs (false);
    writeWav ("mono.wav", 1, 1000);
    writeWav ("stereo.wav", 2, 1000);
    const auto slow = writeWav ("stereo44.wav", 2, 1000, 44100);
    const auto wide = writeWav ("quad.wav", 4, 1000);
    // A text file with a .wav name is not listed.
    juce::File ((folder / "notes.wav").string()).replaceWithText ("not a sound");
    openEditor();
    ASSERT_EQ (processor->getProperties().getMode(), Mode::oneToOne);

    chooseDirectory (folder.getPath());
    // Two outputs in oneToOne: mono and two-channel files are listed. The 44.1 kHz file is left
    // out with a logged reason, and the four-channel file is not even considered.
    EXPECT_EQ (listedNames(), "mono.wav, stereo.wav");
    EXPECT_EQ (logCount ("Bad samplerate: current configuration requires 48000 Hz and file '" + slow.getFullPathName()
                         + " was sampled at 44100 Hz."),
               1);
    EXPECT_FALSE (logText().contains (wide.getFullPathName())) << "the 4-channel file is never a candidate";
    EXPECT_EQ (findBubble (*find<juce::Component> ("DirChooser")), nullptr);
}

// A Multi scan lists the SOFA files whose receivers are OUTS (their
// measurements are chosen by direction when there are more or fewer than INS,
// SofaDirectionsDialogTest), and with resampling on the files at another
// rate, with their rate.
TEST_F (EditorWindowTest, AMultiScanListsFittingSofaFilesAndFilesAtAnotherRateWithTheirRate)
{
    prepare (2, 2, Mode::multi);
    ASSERT_TRUE (MN::test::writeSofaFile (folder / "fits.sofa", MN::test::measurementsFile ("GeneralFIR", MN::Test::makeIrSet (2, 2, 300, 1))));
    ASSERT_TRUE (MN::test::writeSofaFile (folder / "wide.sofa", MN::test::measurementsFile ("GeneralFIR", MN::Test::makeIrSet (2, 4, 300, 2))));
    const auto slow = writeWav ("slow.wav", 2, 882, 44100);
    writeWav ("matrix.wav", 2, 1000);
    openEditor();
    chooseDirectory (folder.getPath());
    EXPECT_EQ (listedNames(), "fits.sofa, matrix.wav, slow.wav, wide.sofa");
    // A file at another rate is listed with its rate as a note.
    EXPECT_EQ (editor->getFileList().getNote (slow), "44100 Hz");

    auto& list = editor->getFileList();
    // Finds a row by file name, or returns -1, since the rows follow name order.
    const auto rowOf = [&list] (const juce::String& name) {
        for (int i = 0; i < list.files.size(); ++i)
            if (list.files[i]->getFileName() == name)
                return i;
        return -1;
    };
    clickRow (rowOf ("fits.sofa"));
    ASSERT_TRUE (waitFor ([this] { return processor->getProperties().getLastPath().endsWith ("fits.sofa"); }, 2000));
    EXPECT_EQ (textOf ("statusLabel"), "Filter loaded.");
    EXPECT_EQ (textOf ("FileInfoLabel"), "SOFA GeneralFIR\n2 inputs x 2 outputs");

    clickRow (rowOf ("slow.wav"));
    ASSERT_TRUE (waitFor ([this] { return processor->getProperties().getLastPath().endsWith ("slow.wav"); }, 2000));
    EXPECT_EQ (textOf ("FileFsText"), " 44100");
    EXPECT_TRUE (textOf ("FileInfoLabel").endsWith (", played at 48000 Hz")) << textOf ("FileInfoLabel");
    // 882 frames hold 2 inputs' IRs, 441 samples each at 44100 Hz; played at 48000 Hz that is 441
    // * 48000 / 44100 = 480.
    EXPECT_EQ (textOf ("UserIrSamples"), "480");

    // Resampling off: the setting is kept and the file at another rate leaves the list.
    clickOn (*find<juce::Button> ("ResampleIrsButton"));
    // The button flips the stored setting at once; the rescan that drops the 44.1 kHz file
    // follows.
    EXPECT_FALSE (processor->getProperties().getResampleIrs());
    EXPECT_TRUE (settle());
    EXPECT_EQ (listedNames(), "fits.sofa, matrix.wav, wide.sofa");
}

TEST_F (EditorWindowTest, EveryContainerTheListOffersIsListedAndLoads)
{
    prepare (2, 2, Mode::multi);
    const auto channels = MN::test::markedChannels (2, 1000);
    const struct
    {
        const char* name;
        int format;
    } files[] {
        { "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT },     { "b.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT },
        { "c.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT },     { "d.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
        { "e.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT },   { "f.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT },
    };
    for (const auto& file : files)
        ASSERT_TRUE (MN::test::writeSoundFile (folder / file.name, channels, 48000, file.format)) << file.name;
    openEditor();
    chooseDirectory (folder.getPath());
    // Five of the six containers are listed; the AIFF file is not.
    EXPECT_EQ (listedNames(), "a.wav, b.w64, c.caf, d.flac, e.rf64");

    // FLAC and RF64 are loaded as well, to check that the files offered for these containers also
    // load.
    for (const char* name : { "d.flac", "e.rf64" })
    {
        auto& list = editor->getFileList();
        int row = -1;
        // Takes the last matching row, or leaves -1 when the name is absent.
        for (int i = 0; i < list.files.size(); ++i)
            if (list.files[i]->getFileName() == name)
                row = i;
        ASSERT_GE (row, 0) << name;
        clickRow (row);
        EXPECT_TRUE (waitFor ([this, name] { return processor->getProperties().getLastPath().endsWith (name); }, 2000)) << name;
        EXPECT_EQ (textOf ("statusLabel"), "Filter loaded.") << name;
    }
}

TEST_F (EditorWindowTest, AMultiScanOfMonoFilesListsNothingAndSaysWhyInABubble)
{
    prepare (2, 2, Mode::multi);
    writeWav ("left.wav", 1, 1000);
    writeWav ("right.wav", 1, 1000);
    openEditor();
    // A bubble is only expected after a scan that finds nothing.
    ASSERT_EQ (findBubble (*find<juce::Component> ("DirChooser")), nullptr) << "a bubble before any folder was chosen";

    chooseDirectory (folder.getPath());
    EXPECT_EQ (listedNames(), "");
    auto* bubble = findBubble (*find<juce::Component> ("DirChooser"));
    ASSERT_NE (bubble, nullptr);
    // The bubble's text names the channel count and rate the mode requires, here 2 channels at
    // 48000 Hz.
    EXPECT_TRUE (bubbleShows (*bubble, "No suitable multichannel files found.\nAudio files must have 2 channels and fs = 48000 Hz.\n"));
    // The comparison tells texts apart.
    EXPECT_FALSE (bubbleShows (*bubble, "No suitable multichannel files found.\nAudio files must have 2 channels and fs = 44100 Hz.\n"));
}

TEST_F (EditorWindowTest, ClickingARowInMultiModeLoadsTheFileAsTheWholeMatrix)
{
    prepare (2, 2, Mode::multi);
    const auto file = writeWav ("matrix.wav", 2, 2000); // per output, the IRs of inputs 1 and 2, 1000 samples each
    openEditor();
    chooseDirectory (folder.getPath());
    ASSERT_EQ (listedNames(), "matrix.wav");

    clickRow (0);
    ASSERT_TRUE (waitFor ([this] { return textOf ("statusLabel") == "Filter loaded."; }, 2000)) << textOf ("statusLabel");
    EXPECT_EQ (processor->getProperties().getLastPath(), file.getFullPathName());
    EXPECT_EQ (textOf ("FileChnlsText"), "stereo");
    EXPECT_EQ (textOf ("UserIrSamples"), "1000");

    // Before the host's next block the grid already shows the matrix heard next...
    pumpFor (600);
    // After 600 ms the grid already shows the loaded matrix, before any host block swaps it in.
    auto* cell = editor->getGrid().cellAt (1, 1);
    ASSERT_NE (cell, nullptr);
    EXPECT_TRUE (cell->view->hasIR);
    EXPECT_EQ (textOf ("UserIrSamples"), "1000") << "the IR size of the matrix the grid shows";

    // ...and once it is heard, the same.
    processBlocks (8);
    pumpFor (300);
    juce::String heard;
    // readPlayingFilter hands the filter in use to the callback, so heard is the file actually
    // playing.
    processor->getFilterEngine().readPlayingFilter ([&] (const MN::FilterMT& filter) { heard = juce::String (filter.fileName); });
    EXPECT_EQ (heard, file.getFullPathName());
    EXPECT_TRUE (editor->getGrid().cellAt (1, 1)->view->hasIR);
    EXPECT_EQ (textOf ("UserIrSamples"), "1000");
    EXPECT_EQ (textOf ("statusLabel"), "Filter loaded.");
}

TEST_F (EditorWindowTest, SelectingTheFileThatPlaysAgainDoesNotReadItAgain)
{
    prepare (2, 2, Mode::multi);
    writeWav ("matrix.wav", 2, 2000);
    openEditor();
    chooseDirectory (folder.getPath());
    clickRow (0);
    ASSERT_TRUE (waitFor ([this] { return textOf ("statusLabel") == "Filter loaded."; }, 2000));
    processBlocks (8);
    pumpFor (300);
    // The serial of the matrix now playing; a new load would change it.
    const int serial = activeSerial();

    // Reset empties the display and the selection; a rescan selects the last
    // file again, which plays already: the grid shows it without a new load.
    find<juce::TextButton> ("ResetButton")->triggerClick();
    pumpFor (50);
    // Reset empties the grid display.
    EXPECT_FALSE (editor->getGrid().cellAt (1, 0)->view->hasIR);
    find<juce::TextButton> ("RescanButton")->triggerClick();
    pumpFor (600);
    processBlocks (8);
    // The rescan selects the last path's row again, but the same file is already playing, so
    // nothing is reloaded.
    EXPECT_EQ (activeSerial(), serial) << "the rescan's selection loaded the file again";
    EXPECT_EQ (editor->getFileList().getSelectedRow(), 0);
    EXPECT_TRUE (editor->getGrid().cellAt (1, 0)->view->hasIR);

    // Reopened twice: each new window selects row 0 itself, which must not load the file again
    // either.
    for (int reopen = 0; reopen < 2; ++reopen)
    {
        editor.reset();
        openEditor();
        pumpFor (600);
        processBlocks (8); // a new matrix would be swapped in here
        EXPECT_EQ (activeSerial(), serial) << "the window's own selection loaded the file again";
        EXPECT_EQ (editor->getFileList().getSelectedRow(), 0);
        EXPECT_EQ (textOf ("statusLabel"), "Filter loaded.");
        EXPECT_TRUE (editor->getGrid().cellAt (1, 0)->view->hasIR);
    }

    // A user's click on another row and back is a request: it loads.
    writeWav ("other.wav", 2, 2000);
    find<juce::TextButton> ("RescanButton")->triggerClick();
    pumpFor (100);
    ASSERT_EQ (editor->getFileList().getNumRows(), 2);
    // The row of other.wav depends on the list's order, so it is looked up.
    const int otherRow = editor->getFileList().files[0]->getFileName() == "other.wav" ? 0 : 1;
    clickRow (otherRow);
    pumpFor (300);
    processBlocks (8);
    EXPECT_NE (activeSerial(), serial);
    clickRow (1 - otherRow);
    pumpFor (300);
    processBlocks (8);
    // Clicking back on the first file is a user request; the serial returns to the value it had
    // while that file played.
    EXPECT_EQ (activeSerial(), serial) << "clicking back loads the first file again";
}

TEST_F (EditorWindowTest, ABusyOrRefusedLoadLeavesTheGridShowingWhatPlaysAndABusyOneSaysSo)
{
    prepare (2, 2, Mode::multi);
    writeWav ("first.wav", 2, 2000);
    const auto second = writeWav ("second.wav", 2, 2000);
    openEditor();
    chooseDirectory (folder.getPath());
    ASSERT_EQ (listedNames(), "first.wav, second.wav");
    const int firstRow = editor->getFileList().files[0]->getFileName() == "first.wav" ? 0 : 1;
    clickRow (firstRow);
    ASSERT_TRUE (waitFor ([this] { return textOf ("statusLabel") == "Filter loaded."; }, 2000));
    processBlocks (8);
    pumpFor (300);
    const int serial = activeSerial();
    auto& grid = editor->getGrid();
    // Cell (1, 1) carries the label of the file it shows.
    auto showsFirst = [&grid] {
        auto* cell = grid.cellAt (1, 1);
        return cell != nullptr && cell->view->hasIR && cell->label == "first.wav";
    };
    ASSERT_TRUE (showsFirst());

    // Busy: another thread holds the filter pair longer than a load waits for it.
    std::atomic<bool> holding { false };
    // Holds the playing filter for 1.5 s, longer than a load waits for the filter pair.
    std::thread holder ([this, &holding] {
        processor->getFilterEngine().readPlayingFilter ([&holding] (const MN::FilterMT&) {
            holding = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        });
    });
    // The load must start while the pair is held, so this spins until the holder has it.
    while (! holding)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // The call returns with the loading notice shown; the outcome comes later.
    editor->loadFilterFile (second);
    EXPECT_EQ (textOf ("statusLabel"), "Loading filter...");
    // After the hold ends, settle lets the refused load report busy. The grid and the serial stay
    // as they were.
    holder.join();
    EXPECT_TRUE (settle());
    EXPECT_EQ (textOf ("statusLabel"), "Busy: another filter change is in progress, file not loaded.");
    EXPECT_TRUE (showsFirst()) << "a busy load emptied the grid";
    pumpFor (600);
    EXPECT_TRUE (showsFirst());
    EXPECT_EQ (activeSerial(), serial);

    // Refused: a file that is no sound file.
    const auto broken = folder / "broken.wav";
    juce::File (broken.string()).replaceWithText ("not a sound file");
    editor->loadFilterFile (juce::File (broken.string()));
    EXPECT_TRUE (settle());
    // The broken file's load raises an alert, which is dismissed so the grid can be checked.
    MN::test::dismissAlerts();
    EXPECT_TRUE (showsFirst()) << "a refused load emptied the grid";
    pumpFor (600);
    EXPECT_TRUE (showsFirst());
    processBlocks (8);
    EXPECT_EQ (activeSerial(), serial);

    // The next load that goes through replaces the busy notice.
    editor->loadFilterFile (second);
    // A load that goes through replaces the busy notice: it is no longer in the status history.
    EXPECT_TRUE (settle());
    EXPECT_EQ (textOf ("statusLabel"), "Filter loaded.");
    EXPECT_TRUE (waitFor ([&grid] { return grid.cellAt (1, 1)->label == "second.wav"; }, 1000));
    for (const auto& text : editor->getStatusHistory())
        EXPECT_NE (text, "Busy: another filter change is in progress, file not loaded.");
}

/** Holds the filter pair on another thread for a while, as a long load
    would: a load asked for meanwhile waits for it, then is refused as busy. */
class EngineHolder
{
public:
    // The constructor returns only once the thread holds the pair, so anything done afterwards
    // runs during the hold.
    EngineHolder (MN::FilterEngine& engine, int milliseconds)
        : thread ([this, &engine, milliseconds] {
              engine.readPlayingFilter ([this, milliseconds] (const MN::FilterMT&) {
                  holding = true;
                  std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
              });
          })
    {
        while (! holding)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // Leaving the holder's scope waits until the hold ends.
    ~EngineHolder() { thread.join(); }

private:
    // Declared before thread, so it is initialised before the thread that sets it starts.
    std::atomic<bool> holding { false };
    std::thread thread;
};

TEST_F (EditorWindowTest, AMatrixLoadRunsOffTheMessageThreadAndOnlyItsEndChangesTheWindow)
{
    prepare (2, 2, Mode::multi);
    const auto first = writeWav ("first.wav", 2, 2000);
    openEditor();
    int serialBefore = activeSerial();
    {
        constexpr int holdMs = 600;
        // Half the hold: a message that waited for the engine exceeds it, and
        // sanitizer builds, several times slower at painting, stay below.
        constexpr double stalledMs = holdMs / 2.0;
        const EngineHolder holder (processor->getFilterEngine(), holdMs);
        const auto asked = std::chrono::steady_clock::now();
        editor->loadFilterFile (first);
        const auto returned = std::chrono::steady_clock::now();
        // Time the message thread spent inside loadFilterFile, which has to stay under 100 ms
        // although the engine is held for 600 ms.
        const double heldMs = std::chrono::duration<double, std::milli> (returned - asked).count();
        EXPECT_LT (heldMs, 100.0) << "the load held the message thread";
        EXPECT_EQ (textOf ("statusLabel"), "Loading filter...");
        // The load is still outstanding while the engine is held.
        EXPECT_TRUE (editor->hasPendingUpdates());

        // Messages keep flowing while the load waits for the engine, the
        // window's timer ticks included.
        bool delivered = false;
        juce::MessageManager::callAsync ([&delivered] { delivered = true; });
        double longestMs = 0.0;
        // Pumps messages for 400 ms from the request, inside the 600 ms hold, and records the
        // longest single pump. A pump that waited for the engine would take most of the remaining
        // hold.
        for (const auto end = asked + std::chrono::milliseconds (400); std::chrono::steady_clock::now() < end;)
        {
            const auto start = std::chrono::steady_clock::now();
            MN::test::pumpMessages();
            longestMs = std::max (longestMs, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        EXPECT_TRUE (delivered);
        EXPECT_LT (longestMs, stalledMs) << "a message waited for the engine";
        EXPECT_EQ (textOf ("statusLabel"), "Loading filter...");
        // While the load waits, the grid is unchanged: cell (0, 0) still has no IR.
        EXPECT_FALSE (editor->getGrid().cellAt (0, 0)->view->hasIR);
    }
    // The holder's scope has ended, so the load can finish. Only then do the status and the grid
    // change.
    ASSERT_TRUE (settle());
    EXPECT_EQ (textOf ("statusLabel"), "Filter loaded.");
    EXPECT_EQ (editor->getGrid().cellAt (1, 1)->label, "first.wav");
    processBlocks (8);
    EXPECT_NE (activeSerial(), serialBefore);
    // The loading notice is popped once the load ends.
    for (const auto& text : editor->getStatusHistory())
        EXPECT_NE (text, "Loading filter...");
}

TEST_F (EditorWindowTest, AWindowOrAProcessorClosedWhileALoadRunsIsNoFault)
{
    prepare (2, 2, Mode::multi);
    const auto first = writeWav ("first.wav", 2, 2000);
    const auto second = writeWav ("second.wav", 2, 3000);

    // The window goes first: the load still finishes for the processor.
    openEditor();
    {
        const EngineHolder holder (processor->getFilterEngine(), 300);
        editor->loadFilterFile (first);
        // The window is destroyed while its load waits for the engine.
        editor.reset();
    }
    // The load finishes without the window, and its matrix plays after the next blocks.
    ASSERT_TRUE (waitFor ([this] { return processor->getEditorModel().getPendingRequests() == 0; }));
    processBlocks (8);
    EXPECT_EQ (processor->getProperties().getLastPath(), first.getFullPathName());
    EXPECT_EQ (logCount ("matrix loaded"), 1);

    // The window and its processor go while a load and a scan are on their way.
    openEditor();
    {
        const EngineHolder holder (processor->getFilterEngine(), 300);
        editor->loadFilterFile (second);
        editor->scanDirectory (juce::File (folder.getPath().string()));
        // The window goes while a load and a scan are pending, then the holder's scope ends, and
        // then the processor goes; the test passes if nothing fails.
        editor.reset();
    }
    processor.reset();
    pumpFor (100);
}

TEST_F (EditorWindowTest, OnlyTheNewestOfQuickScansFillsTheList)
{
    prepare (2, 2, Mode::multi);
    writeWav ("first.wav", 2, 2000);
    const auto other = folder / "other";
    std::filesystem::create_directories (other);
    ASSERT_TRUE (MN::test::writeFloatWav (other / "late.wav", MN::test::markedChannels (2, 500), 48000));
    openEditor();
    editor->scanDirectory (juce::File (folder.getPath().string()));
    // The second scan starts before the first has finished, and only its result fills the list.
    editor->scanDirectory (juce::File (other.string()));
    EXPECT_EQ (textOf ("statusLabel"), "Reading folder...");
    ASSERT_TRUE (settle());
    EXPECT_EQ (listedNames(), "late.wav");
    EXPECT_EQ (textOf ("statusLabel"), "No filters loaded.");
    // "Reading folder..." is popped, leaving the history at its one entry.
    EXPECT_EQ (editor->getStatusHistory().size(), 1u);
}

TEST_F (EditorWindowTest, TwoInstancesWithBothWindowsOpenEachFollowTheirOwnProcessor)
{
    prepare (2, 2, Mode::multi);
    auto& first = openEditor();

    // A second processor with its own window, set up the way the fixture sets up the first.
    MNAudioProcessor secondProcessor;
    secondProcessor.getProperties().getModeParameter() = Mode::multi;
    secondProcessor.setRateAndBufferSizeDetails (hostRate, blockSize);
    secondProcessor.prepareToPlay (hostRate, blockSize);
    // createEditor returns the generic editor type, so it is cast to reach the grid and file list.
    std::unique_ptr<MNAudioProcessorEditor> second (dynamic_cast<MNAudioProcessorEditor*> (secondProcessor.createEditor()));
    second->setSize (1024, 850);
    second->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    second->setVisible (true);
    ASSERT_TRUE (waitFor ([&second] { return second->isShowing() && ! second->hasPendingUpdates(); }));

    auto rowsAndColumns = [] (MNAudioProcessorEditor& window) {
        return juce::String (window.getGrid().getNumRows()) + "x" + juce::String (window.getGrid().getNumCols());
    };

    // The second instance gets 4 outputs, and at once the host adds a third
    // instance, as on a new track: the second window shows 4 rows all the same.
    secondProcessor.getProperties().getOutsParameter() = 4;
    // A third instance is created while the second's output change is still pending.
    auto third = std::make_unique<MNAudioProcessor>();
    // Rows are outputs and columns are inputs: 4 outputs by 2 inputs gives "4x2".
    EXPECT_TRUE (waitFor ([&] { return rowsAndColumns (*second) == "4x2"; }, 2000)) << rowsAndColumns (*second);
    EXPECT_EQ (rowsAndColumns (first), "2x2");

    // The first instance's inputs change; the second window is left alone.
    processor->getProperties().getInsParameter() = 3;
    EXPECT_TRUE (waitFor ([&] { return rowsAndColumns (first) == "2x3"; }, 2000)) << rowsAndColumns (first);
    pumpFor (300);
    EXPECT_EQ (rowsAndColumns (*second), "4x2");

    // A mode change reaches its own window only: the first rescans for mono
    // files, the second keeps its list.
    writeWav ("mono.wav", 1, 480);
    writeWav ("quad.wav", 4, 480);
    second->scanDirectory (juce::File (folder.getPath().string()));
    ASSERT_TRUE (waitFor ([&] { return ! second->hasPendingUpdates(); }));
    // With 2 inputs and 4 outputs, the second instance lists only the four-channel file.
    ASSERT_EQ (second->getFileList().getNumRows(), 1);
    processor->getProperties().getModeParameter() = Mode::mono;
    pumpFor (300);
    EXPECT_EQ (second->getFileList().getNumRows(), 1);
    EXPECT_EQ (second->getFileList().files[0]->getFileName(), "quad.wav");
    // The first window, now in mono mode, disables its autoreload toggle; the second's stays
    // enabled.
    EXPECT_TRUE (find<juce::ToggleButton> ("AutoreloadButton")->isEnabled() == false);
    EXPECT_TRUE (dynamic_cast<juce::ToggleButton*> (findWithin (*second, "AutoreloadButton"))->isEnabled());

    second.reset();
}

TEST_F (EditorWindowTest, AnAutoreloadSaysReloadingWhileItLoadsTheChangedFile)
{
    // What the window's status line shows when the processor announces the
    // reload, and when it takes the notice back; added after the editor, it
    // is told after it.
    struct StatusWatcher final : MN::EditorNotifier::Listener
    {
        void processorChanged (uint32_t) override {}
        // Records the status label's text at the moment of the notice, to show whether the window
        // has already updated it.
        void statusPushed (const juce::String& text) override { seen.add ("pushed " + text + ", shows " + labelText()); }
        void statusPopped (const juce::String& text) override { seen.add ("popped " + text + ", shows " + labelText()); }
        std::function<juce::String()> labelText;
        juce::StringArray seen;
    } watcher;
    // The watcher reads the label through the fixture's textOf.
    watcher.labelText = [this] { return textOf ("statusLabel"); };

    prepare (2, 2, Mode::multi);
    const auto file = writeWav ("matrix.wav", 2, 2000);
    openEditor();
    // Registered after the window, so the window has already acted on each notice when the watcher
    // records it.
    processor->getEditorNotifier().addListener (&watcher);
    chooseDirectory (folder.getPath());
    clickRow (0);
    ASSERT_TRUE (waitFor ([this] { return textOf ("statusLabel") == "Filter loaded."; }, 2000));
    // A short settle delay lets the reload follow the change quickly.
    processor->getReloader().setSettleDelayMs (20);
    clickOn (*find<juce::ToggleButton> ("AutoreloadButton"));
    auto* ask = waitForAlertNamed ("Morlen");
    ASSERT_NE (ask, nullptr);
    // 150 ms is the reload period, just above the 100 ms minimum.
    ask->getTextEditor ("AutoreloadTimeout")->setText ("150");
    pressButton (*ask, "OK");
    ASSERT_TRUE (waitFor ([this] { return processor->getReloader().isThreadRunning(); }));
    ASSERT_EQ (textOf ("statusLabel"), "Listening for filter change.");

    // The file changes on disk: longer IRs, and a clearly newer time.
    writeWav ("matrix.wav", 2, 3000);
    // The modification time is set 5 s ahead so the rewrite counts as clearly newer than the last
    // load.
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));

    EXPECT_TRUE (waitFor ([this] { return logCount ("Filter reloaded.") > 0; }, 5000));
    pumpFor (100);
    processor->getEditorNotifier().removeListener (&watcher);
    EXPECT_EQ (watcher.seen.joinIntoString (" | "),
               "pushed Reloading filter..., shows Reloading filter... | popped Reloading filter..., shows Listening for filter change.");
    EXPECT_EQ (logCount ("Reloading filter..."), 1);
    // 3000 frames hold 2 inputs' IRs, 1500 samples each.
    EXPECT_TRUE (waitFor ([this] { return textOf ("UserIrSamples") == "1500"; }, 1000)) << textOf ("UserIrSamples");
    EXPECT_EQ (textOf ("statusLabel"), "Listening for filter change.");
}

} // namespace
