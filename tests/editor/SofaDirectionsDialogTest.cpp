// Choosing a SOFA file's measurements by direction in the window: the folder
// lists sets of any number of measurements, choosing one asks for a layout or
// a direction list, shows what each input gets, and loads the choice; the grid
// names the inputs by direction.

#include "editor/SofaDirectionsDialog.h"

#include "tests/editor/EditorWindowFixture.h"
#include "tests/engine/TestSupport.h"
#include "tests/files/KemarSet.h"
#include "tests/files/SofaFixtures.h"

namespace
{

using MN::test::EditorWindowTest;
using MN::test::findButton;
using MN::test::modalAlert;
using MN::test::pressButton;
using MN::test::pumpFor;
using MN::test::waitFor;
using MN::test::waitForAlertNamed;
using MN::test::writeSnapshot;
using Mode = MN::PropertiesBase;

/** Measurements heard from these azimuths on the horizontal plane, 2 receivers. */
MN::test::SofaContent horizontalSet (const std::vector<double>& azimuths, uint32_t seed)
{
    // Two receivers and one measurement per azimuth, each 64 samples long; makeIrSet takes the
    // outputs first and then the measurements, as the engine tests also call it.
    auto content = MN::test::measurementsFile ("SimpleFreeFieldHRIR", MN::Test::makeIrSet (2, (int) azimuths.size(), 64, seed));
    // Each azimuth adds an azimuth/elevation/distance triple in order, so measurement k (counted
    // from 1) lies at azimuths[k-1]; for { 0, 60, 30, -110, -30, 110 }, measurement 3 is at 30/0.
    for (double azimuth : azimuths)
        content.sourcePositions.insert (content.sourcePositions.end(), { azimuth, 0.0, 1.2 });
    return content;
}

// Helpers that find files, the dialog and its widgets by the names and component IDs the editor
// gives them.
class SofaDirectionsWindowTest : public EditorWindowTest
{
protected:
    // Searches the editor's file list for an exact file name and returns -1 when it is not listed.
    int rowOf (const juce::String& name)
    {
        auto& list = editor->getFileList();
        for (int i = 0; i < list.files.size(); ++i)
            if (list.files[i]->getFileName() == name)
                return i;
        return -1;
    }

    /** The directions dialog, once the file's header has been read. */
    juce::AlertWindow* directionsDialog()
    {
        // Returns null if no such alert appears; EXPECT_NE only records the failure, so callers
        // still ASSERT_NE before using the pointer.
        auto* dialog = waitForAlertNamed ("SOFA directions");
        EXPECT_NE (dialog, nullptr);
        return dialog;
    }

    // The preview is the child whose component ID is "DirectionPreview"; the reference
    // dynamic_cast throws std::bad_cast if that child is not a TextEditor, and a missing preview
    // returns a marker text so the comparison fails readably.
    static juce::String previewOf (juce::AlertWindow& dialog)
    {
        for (auto* child : dialog.getChildren())
            if (child->getComponentID() == "DirectionPreview")
                return dynamic_cast<juce::TextEditor&> (*child).getText();
        return "<no preview>";
    }

    static void typeDirections (juce::AlertWindow& dialog, const juce::String& text)
    {
        // Passing true makes JUCE send the text-change message, so the dialog reacts as it would
        // to typing; pumpFor then runs before the caller reads the preview or the Load button.
        dialog.getTextEditor ("Directions")->setText (text, true);
        pumpFor (20);
    }
};

TEST_F (SofaDirectionsWindowTest, ASetOfOtherThanInsMeasurementsAsksForDirectionsShowsWhatEachInputGetsAndLoadsTheChoice)
{
    // Five inputs and two outputs, matching the later "there are 5 inputs" message and the five
    // grid names.
    prepare (5, 2, Mode::multi);
    // Six measurements for five inputs, so the set cannot be taken input for input and the dialog
    // must ask.
    ASSERT_TRUE (MN::test::writeSofaFile (folder / "five.sofa", horizontalSet ({ 0, 60, 30, -110, -30, 110 }, 71)));
    // Seventy measurements with two receivers is listed; the three-receiver set and the emitters
    // file with three emitters against five inputs are not.
    ASSERT_TRUE (MN::test::writeSofaFile (folder / "wide.sofa", MN::test::measurementsFile ("GeneralFIR", MN::Test::makeIrSet (2, 70, 16, 72))));
    ASSERT_TRUE (MN::test::writeSofaFile (folder / "three-ears.sofa", MN::test::measurementsFile ("GeneralFIR", MN::Test::makeIrSet (3, 5, 16, 73))));
    ASSERT_TRUE (MN::test::writeSofaFile (folder / "mimo.sofa",
                                          MN::test::emittersFile (std::vector<MN::Test::IrSet> { MN::Test::makeIrSet (2, 3, 16, 74) }, false)));
    openEditor();
    chooseDirectory (folder.getPath());
    // Any number of measurements whose receivers are the outputs; a room's emitters still must be the inputs.
    EXPECT_EQ (listedNames(), "five.sofa, wide.sofa");

    clickRow (rowOf ("five.sofa"));
    auto* dialog = directionsDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (textOf ("FileInfoLabel").upToFirstOccurrenceOf ("\n", false, false), "SOFA SimpleFreeFieldHRIR");
    auto* layouts = dialog->getComboBoxComponent ("Layout");
    // Two choices: the one layout for five inputs and a free direction list.
    ASSERT_EQ (layouts->getNumItems(), 2);
    EXPECT_EQ (layouts->getItemText (0), "5.0: L R C Ls Rs");
    EXPECT_EQ (layouts->getItemText (1), "Direction list");
    EXPECT_EQ (layouts->getSelectedItemIndex(), 0);
    // The layout's directions in its channel order L R C Ls Rs, written as azimuth/elevation.
    EXPECT_EQ (dialog->getTextEditorContents ("Directions"), "30/0,-30/0,0/0,110/0,-110/0");
    // Each row gives the input, its channel, the asked direction, the nearest measurement counted
    // from 1 and the angle between them; L at 30/0 is measurement 3 because horizontalSet placed
    // azimuth 30 third.
    EXPECT_EQ (previewOf (*dialog), " 1 L    30/0       measurement 3 at 30/0, 0 degrees off\n"
                                    " 2 R    -30/0      measurement 5 at -30/0, 0 degrees off\n"
                                    " 3 C    0/0        measurement 1 at 0/0, 0 degrees off\n"
                                    " 4 Ls   110/0      measurement 6 at 110/0, 0 degrees off\n"
                                    " 5 Rs   -110/0     measurement 4 at -110/0, 0 degrees off");
    EXPECT_TRUE (findButton (*dialog, "Load")->isEnabled());

    // A list typed by hand is no layout; what cannot load says why and cannot be loaded.
    struct Typed
    {
        const char* list;
        const char* preview;
    };
    // The three cases are a direction out of reach (0/45 is 45 degrees above the measurement at
    // 0/0, over the 10-degree limit), too few directions (2 for 5 inputs) and an entry without an
    // elevation.
    for (const Typed& typed : { Typed { "30/0,-30/0,0/0,110/0,0/45", "Direction 0/45 (input 5) is 45 degrees from the nearest measurement, 0/0 "
                                                                      "(measurement 1); at most 10 degrees are taken." },
                                Typed { "30/0,-30/0", "The list has 2 directions, one per input; there are 5 inputs." },
                                Typed { "30/0,-30/0,0/0,110/0,-110", "'-110' is not a direction: each is azimuth/elevation in degrees, as in 30/0,-30/0." } })
    {
        typeDirections (*dialog, typed.list);
        // Any typed list selects "Direction list" and leaves the layout.
        EXPECT_EQ (layouts->getSelectedItemIndex(), 1) << typed.list;
        EXPECT_EQ (previewOf (*dialog), typed.preview);
        EXPECT_FALSE (findButton (*dialog, "Load")->isEnabled()) << typed.list;
    }
    // 25/3 against 30/0: cos d = cos 3° · cos 3° · cos 5°... more exactly cos d = sin 3°·sin 0° +
    // cos 3°·cos 0°·cos 5° ≈ 0.99863 × 0.99619 ≈ 0.99483, so d ≈ 5.8 degrees, within the limit.
    // Since the list is not a layout, the row has no channel name.
    typeDirections (*dialog, "25/3,-30/0,0/0,110/0,-110/0");
    EXPECT_TRUE (previewOf (*dialog).startsWith (" 1      25/3       measurement 3 at 30/0, 5.8 degrees off\n")) << previewOf (*dialog);
    ASSERT_TRUE (findButton (*dialog, "Load")->isEnabled());
    pressButton (*dialog, "Load");
    // Loading does not finish at once, so this polls for up to 3000 ms until the last loaded path
    // is this file.
    ASSERT_TRUE (waitFor ([this] { return processor->getProperties().getLastPath().endsWith ("five.sofa"); }, 3000));
    EXPECT_TRUE (settle());
    EXPECT_EQ (textOf ("statusLabel"), "Filter loaded.");
    const juce::String five = (folder / "five.sofa").string();
    // The typed list is stored against the file's full path, exactly as typed.
    EXPECT_EQ (processor->getProperties().getSofaDirections (five), "25/3,-30/0,0/0,110/0,-110/0");
    processBlocks (8, 5);
    ASSERT_TRUE (waitFor ([this] { return editor->getGrid().getInputNames().size() == 5; }, 2000));
    // The grid names input 1 "30/0" and not "25/3": it shows the measurement each input got, not
    // the direction that was asked.
    EXPECT_EQ (editor->getGrid().getInputNames(), (juce::StringArray { "30/0", "-30/0", "0/0", "110/0", "-110/0" }));

    // Another set: cancelled, nothing changes.
    clickRow (rowOf ("wide.sofa"));
    dialog = directionsDialog();
    ASSERT_NE (dialog, nullptr);
    // The label's second line gives the set's measurement count by its output count.
    EXPECT_EQ (textOf ("FileInfoLabel").fromFirstOccurrenceOf ("\n", false, false).upToFirstOccurrenceOf ("\n", false, false), "70 measurements x 2 outputs");
    pressButton (*dialog, "Cancel");
    ASSERT_TRUE (waitFor ([] { return modalAlert() == nullptr; }));
    // Cancelling leaves the previously loaded set in place.
    EXPECT_TRUE (processor->getProperties().getLastPath().endsWith ("five.sofa"));
    // Asked again when chosen again.
    clickRow (rowOf ("wide.sofa"));
    dialog = directionsDialog();
    ASSERT_NE (dialog, nullptr);
    pressButton (*dialog, "Cancel");
    ASSERT_TRUE (waitFor ([] { return modalAlert() == nullptr; }));

    // The first set again: the dialog starts from the choice it was loaded with.
    clickRow (rowOf ("five.sofa"));
    dialog = directionsDialog();
    ASSERT_NE (dialog, nullptr);
    // Reopening restores the list saved for this path, with "Direction list" selected.
    EXPECT_EQ (dialog->getComboBoxComponent ("Layout")->getSelectedItemIndex(), 1);
    EXPECT_EQ (dialog->getTextEditorContents ("Directions"), "25/3,-30/0,0/0,110/0,-110/0");
    // Another number of inputs closes a dialog asked for the old one.
    processor->getProperties().getInsParameter() = 4;
    EXPECT_TRUE (waitFor ([] { return modalAlert() == nullptr; }));
    EXPECT_EQ (editor->getDirectionsDialog(), nullptr);
    EXPECT_TRUE (settle());
    clickRow (rowOf ("wide.sofa"));
    dialog = directionsDialog();
    ASSERT_NE (dialog, nullptr);
    // With four inputs the offered layout becomes quad.
    EXPECT_EQ (dialog->getComboBoxComponent ("Layout")->getItemText (0), "quad: L R Ls Rs");
    // Closing the window closes its dialog.
    editor.reset();
    EXPECT_TRUE (waitFor ([] { return modalAlert() == nullptr; }));
}

TEST_F (SofaDirectionsWindowTest, ASetHoldingTheInputsAsTheyStandLoadsWithoutAsking)
{
    // Six inputs against six measurements, so each input can take one measurement as it stands.
    prepare (6, 2, Mode::multi);
    ASSERT_TRUE (MN::test::writeSofaFile (folder / "six.sofa", horizontalSet ({ 0, 60, 30, -110, -30, 110 }, 75)));
    openEditor();
    chooseDirectory (folder.getPath());
    clickRow (0);
    ASSERT_TRUE (waitFor ([this] { return processor->getProperties().getLastPath().endsWith ("six.sofa"); }, 3000));
    EXPECT_EQ (modalAlert(), nullptr);
    // Nothing is stored for this path, and the grid gets no direction names when no dialog was
    // used.
    EXPECT_EQ (processor->getProperties().getSofaDirections ((folder / "six.sofa").string()), "");
    EXPECT_EQ (editor->getGrid().getInputNames(), juce::StringArray());
}

// For people to look at (and the README): a 7.0.4 mix on headphones through
// Debian's KEMAR set, the dialog and then the window with the inputs named.
TEST_F (SofaDirectionsWindowTest, SnapshotOfSevenZeroFourThroughTheKemarSet)
{
    // A non-empty reason means the KEMAR set cannot be used here, and the test is skipped with
    // that reason.
    if (const std::string reason = MN::test::KemarSet::skipReason(); ! reason.empty())
        GTEST_SKIP() << reason;
    // Eleven inputs, one for each channel of 7.0.4.
    prepare (11, 2, Mode::multi);
    // A symbolic link puts the installed set into the listed folder without copying it.
    std::filesystem::create_symlink (MN::test::KemarSet::path, folder / "MIT_KEMAR_normal_pinna.sofa");
    auto& window = openEditor (1024, 850);
    chooseDirectory (folder.getPath());
    clickRow (0);
    auto* dialog = directionsDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getComboBoxComponent ("Layout")->getText(), "7.0.4: L R C Lss Rss Lrs Rrs Ltf Rtf Ltr Rtr");
    // The last input, Rtr, asks for -135/45, and the nearest measurement is 5 degrees below it.
    EXPECT_TRUE (previewOf (*dialog).endsWith ("11 Rtr  -135/45    measurement 572 at -135/40, 5 degrees off")) << previewOf (*dialog);
    pumpFor (100);
    writeSnapshot (*dialog, "sofa-directions-kemar-7.0.4");
    pressButton (*dialog, "Load");
    ASSERT_TRUE (waitFor ([this] { return textOf ("statusLabel") == "Filter loaded."; }, 3000));
    processBlocks (8, 11);
    ASSERT_TRUE (waitFor ([&window] { return window.getGrid().getInputNames().size() == 11; }, 2000));
    // With a layout the grid name joins the channel name to the measurement's direction; index 7
    // is the eighth input, Ltf.
    EXPECT_EQ (window.getGrid().getInputNames()[7], "Ltf 45/40");
    pumpFor (100);
    writeSnapshot (window, "editor-kemar-7.0.4");
}

} // namespace
