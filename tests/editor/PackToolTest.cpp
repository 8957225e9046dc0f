// The pack tool as a user meets it: its dialog on screen, choices made in its
// combo boxes, "Save As" pressed, the result box, and the file it wrote.

#include "editor/PackTool.h"
#include "processor/MNAudioProcessor.h"

#include "tests/engine/TestSupport.h"
#include "tests/loading/SoundFileWriter.h"
#include "tests/support/MessagePump.h"
#include "tests/support/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace
{

// The block size used both to prepare the processor and for every block it processes.
constexpr int blockSize = 512;

using MN::test::modalAlert;
using MN::test::pressButton;
using MN::test::waitForAlertNamed;
using MN::test::writeSnapshot;

// Each test gets a processor with a 2-output, 3-input matrix loaded and an editor component on the
// desktop for the tool's dialogs to appear over.
class PackToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also skips the test body, since no dialog can be shown without a
        // display.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display";

        // A 2-output, 3-input matrix of 1000-sample IRs, loaded and heard.
        processor.getProperties().getInsParameter() = 3;
        // The input and output counts are set before the processor is prepared and the file is
        // loaded.
        processor.getProperties().getOutsParameter() = 2;
        processor.prepareToPlay (48000.0, blockSize);
        irs = MN::Test::makeIrSet (2, 3, 1000, 4);
        // Each output channel is its three input IRs one after another, so the file holds 3000
        // frames of 2 channels and input i occupies frames i * 1000 to i * 1000 + 999, the layout
        // the first test reads back.
        std::vector<std::vector<float>> channels (2);
        for (int o = 0; o < 2; ++o)
            for (const auto& ir : irs[(size_t) o])
                channels[(size_t) o].insert (channels[(size_t) o].end(), ir.begin(), ir.end());
        ASSERT_TRUE (MN::test::writeFloatWav (folder / "matrix.wav", channels));
        ASSERT_TRUE (processor.loadFilter ((folder / "matrix.wav").string()).isLoaded());
        juce::AudioBuffer<float> buffer (3, blockSize);
        juce::MidiBuffer midi;
        // A few blocks go through the processor after the load, so the matrix the tool saves is
        // the one that plays.
        for (int i = 0; i < 8; ++i)
            processor.processBlock (buffer, midi);

        editor.setSize (600, 400);
        // The editor gets a window of its own and is made visible, so the dialogs have somewhere
        // to show.
        editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor.setVisible (true);
    }

    void TearDown() override
    {
        // Dismisses every modal alert left open, pumping messages after each, so the next test
        // starts with none showing.
        while (auto* alert = modalAlert())
        {
            alert->exitModalState (0);
            MN::test::pumpFor (20);
        }
    }

    /** Opens the tool, makes the choices, presses the button; returns what the tool reported. */
    std::optional<bool> runWith (int mode, int format, int depth, const juce::String& button, const juce::File& chosen)
    {
        std::optional<bool> written;
        // The third argument is handed a callback for the chosen file; here it answers at once
        // with the given file.
        tool = std::make_unique<MN::PackTool> (editor, processor.getEditorModel(), [chosen] (std::function<void (const juce::File&)> done) { done (chosen); });
        // The tool reports through this callback; until it does, written stays empty.
        tool->run ([&written] (bool ok) { written = ok; });
        auto* dialog = waitForAlertNamed ("Pack Tool");
        if (dialog == nullptr)
        {
            ADD_FAILURE() << "the pack tool's dialog did not show";
            // Returns the still-empty result, which fails any comparison with true or false.
            return written;
        }
        // The indices follow the item order the first test checks: mode, then format, then bit
        // depth.
        dialog->getComboBoxComponent ("mode")->setSelectedItemIndex (mode);
        dialog->getComboBoxComponent ("format")->setSelectedItemIndex (format);
        dialog->getComboBoxComponent ("depth")->setSelectedItemIndex (depth);
        writeSnapshot (*dialog, "pack-tool");
        pressButton (*dialog, button);
        // If the tool has not reported within 3000 ms, the empty result is returned.
        MN::test::waitFor ([&written] { return written.has_value(); }, 3000);
        return written;
    }

    MN::test::TemporaryFolder folder;
    MNAudioProcessor processor;
    MN::Test::IrSet irs;
    juce::Component editor { "editor" };
    std::unique_ptr<MN::PackTool> tool;
};

TEST_F (PackToolTest, TheDialogOffersItsChoicesAndSavesTheMatrixThatPlays)
{
    std::optional<bool> written;
    // This chooser never answers, as only Cancel is pressed here.
    tool = std::make_unique<MN::PackTool> (editor, processor.getEditorModel(), [] (std::function<void (const juce::File&)>) {});
    tool->run ([&written] (bool ok) { written = ok; });
    auto* dialog = waitForAlertNamed ("Pack Tool");
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getDescription(), "Pack Tool. Save your IR matrix configuration as sound file.");
    const std::pair<const char*, juce::StringArray> combos[] = {
        { "mode", { "IR Multi", "IR One-to-One" } },
        { "format", { "WAV - Microsoft Waveform Audio Format", "W64 - RF64 Extended Audio Format", "CAF - Core Audio Format" } },
        { "depth", { "32 bit Floating point", "24 bit Int", "16 bit Int" } },
    };
    for (const auto& [name, items] : combos)
    {
        auto* combo = dialog->getComboBoxComponent (name);
        ASSERT_NE (combo, nullptr) << name;
        juce::StringArray shown;
        for (int i = 0; i < combo->getNumItems(); ++i)
            shown.add (combo->getItemText (i));
        EXPECT_EQ (shown, items) << name;
        EXPECT_EQ (combo->getSelectedItemIndex(), 0) << name;
    }
    // The dialog's only buttons are "Save As" and "Cancel".
    EXPECT_EQ (dialog->getNumButtons(), 2);
    pressButton (*dialog, "Cancel");
    MN::test::waitFor ([&written] { return written.has_value(); }, 3000);
    // A cancel reports false.
    EXPECT_EQ (written, std::optional<bool> (false));

    // Multi, WAV, 24 bit into "pack": pack.wav, the whole matrix, and "Success!".
    ASSERT_EQ (runWith (0, 0, 1, "Save As", juce::File ((folder / "pack").string())), std::optional<bool> (true));
    auto* result = waitForAlertNamed ("Morlen");
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->getDescription(), "Morlen. Success!");
    writeSnapshot (*result, "pack-tool-success");
    result->exitModalState (0);

    // The written file is read back with libsndfile, interleaved, two floats per frame.
    SF_INFO info {};
    SNDFILE* file = sf_open ((folder / "pack.wav").string().c_str(), SFM_READ, &info);
    ASSERT_NE (file, nullptr);
    std::vector<float> frames ((size_t) info.frames * 2);
    sf_readf_float (file, frames.data(), info.frames);
    sf_close (file);
    // WAV is written as the extensible WAV container with 24-bit PCM samples.
    EXPECT_EQ (info.format, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24);
    EXPECT_EQ (info.samplerate, 48000);
    ASSERT_EQ (info.channels, 2);
    ASSERT_EQ (info.frames, 3000);
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 3; ++i)
            for (int n = 0; n < 1000; ++n)
                ASSERT_NEAR (frames[(size_t) (i * 1000 + n) * 2 + (size_t) o], irs[(size_t) o][(size_t) i][(size_t) n], 2.0f / 8388608.0f);
}

TEST_F (PackToolTest, AFailedSaveSaysWhyAndIsNeverASuccess)
{
    // One-to-One, W64, 32-bit float into a folder that does not exist: the tool reports false and
    // shows the system's reason.
    ASSERT_EQ (runWith (1, 1, 0, "Save As", juce::File ((folder / "missing" / "pack").string())), std::optional<bool> (false));
    auto* result = waitForAlertNamed ("Morlen");
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->getDescription(), "Morlen. Error saving file: No such file or directory");
    writeSnapshot (*result, "pack-tool-error");
    // A failed save leaves the missing folder uncreated.
    EXPECT_FALSE (juce::File ((folder / "missing").string()).exists());
}

TEST_F (PackToolTest, ClosingTheToolClosesItsDialogItsChooserAndItsResultBox)
{
    // The points at which the tool is destroyed: with its dialog open, with the file choice still
    // pending, and with the result box showing.
    enum class Stage { dialog, chooser, resultBox };
    for (const auto stage : { Stage::dialog, Stage::chooser, Stage::resultBox })
    {
        SCOPED_TRACE ((int) stage);
        const juce::File target ((folder / ("pack" + std::to_string ((int) stage))).string());
        std::function<void (const juce::File&)> pendingChoice;
        std::optional<bool> written;
        // The lambda captures by reference, so pendingChoice and target are shared with the checks
        // after the tool is gone.
        tool = std::make_unique<MN::PackTool> (editor, processor.getEditorModel(), [&] (std::function<void (const juce::File&)> done) {
            if (stage == Stage::chooser)
                pendingChoice = done; // the user is still choosing
            else
                done (target);
        });
        tool->run ([&written] (bool ok) { written = ok; });
        auto* dialog = waitForAlertNamed ("Pack Tool");
        ASSERT_NE (dialog, nullptr);
        if (stage != Stage::dialog)
        {
            pressButton (*dialog, "Save As");
            // Waits until either the chooser holds its callback or the result box is up.
            MN::test::waitFor ([&] { return pendingChoice != nullptr || waitForAlertNamed ("Morlen", 0) != nullptr; }, 2000);
        }

        // Destroying the tool has to close whichever dialog, chooser or result box is open.
        tool.reset(); // as when the editor closes
        MN::test::pumpFor (50);
        EXPECT_TRUE (MN::test::showingAlerts().isEmpty());
        EXPECT_EQ (modalAlert(), nullptr);
        if (pendingChoice)
        {
            // Answering the saved callback after the tool is gone must write no file and show no
            // alert.
            pendingChoice (target); // a chooser that answers late changes nothing
            MN::test::pumpFor (50);
            EXPECT_FALSE (target.withFileExtension ("wav").exists());
            EXPECT_TRUE (MN::test::showingAlerts().isEmpty());
        }
        // Destruction may leave written empty or true, but a false comes only from a cancel.
        EXPECT_NE (written, std::optional<bool> (false)) << "only a cancel reports a failure";
    }
}

} // namespace
