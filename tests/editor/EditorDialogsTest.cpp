// The editor's dialogs as a user meets them: the autoreload period, the
// engine's warnings, the benchmark with its progress and results, the
// credits, and the processor's warnings shown by whichever editor is open.

#include "editor/BuildText.h"

#include "tests/editor/EditorWindowFixture.h"

#include <fftw3.h>
#include <regex>

namespace
{

using MN::test::EditorWindowTest;
using MN::test::alertMessage;
using MN::test::alertTextBlocks;
using MN::test::clickOn;
using MN::test::modalAlert;
using MN::test::pressButton;
using MN::test::pressKey;
using MN::test::pumpFor;
using MN::test::showingAlerts;
using MN::test::waitFor;
using MN::test::waitForAlertNamed;
using Mode = MN::PropertiesBase;

// Exact copies of the texts the editor shows and logs; the tests compare alert messages and log
// entries with them character for character.
const juce::String xrunWarning = "Xruns detected. A lot. Choose a larger audio buffer in order to give more time for "
                                 "computations or maybe your computer is definetely too slow.";
// Two forms are counted in the log: this full text, and its first sentence alone.
const juce::String longBlockWarning = "Audio buffer is too large. This implementation of the partitioned convolution algorithm "
                                      "requires an audio buffer length <= N/2, where N is the length of FFT.\n"
                                      "Trying to set the fft size to a more convenient value...";
const juce::String benchmarkQuestion = "This function tries to measure the calculation timings of this machine.\n"
                                       "It will interrupt current filtering for some time.";

// Looks only at the alert's direct children; a progress bar marks the benchmark's running dialog.
bool hasProgressBar (const juce::Component& window)
{
    for (auto* child : window.getChildren())
        if (dynamic_cast<juce::ProgressBar*> (child) != nullptr)
            return true;
    return false;
}

/** Waits for the topmost modal alert to show this message. */
juce::AlertWindow* waitForAlertSaying (const juce::String& message, int timeoutMs = 3000)
{
    // The topmost modal alert is fetched again on each poll, because one alert can close and
    // another open while this waits.
    juce::AlertWindow* found = nullptr;
    waitFor ([&] {
        found = modalAlert();
        return found != nullptr && alertMessage (*found) == message && found->isShowing();
    }, timeoutMs);
    // After the wait, an alert with the right message is returned even if it is not showing yet;
    // otherwise nullptr.
    return found != nullptr && alertMessage (*found) == message ? found : nullptr;
}

// Requires both no modal alert and no alert window on screen, since a window can still be showing
// while no modal alert is reported.
bool noDialogLeft()
{
    return modalAlert() == nullptr && showingAlerts().isEmpty();
}

TEST_F (EditorWindowTest, TheAutoreloadPeriodMustBeAbove100Ms)
{
    prepare (2, 2, Mode::multi);
    openEditor();
    auto* toggle = find<juce::ToggleButton> ("AutoreloadButton");
    ASSERT_NE (toggle, nullptr);
    auto& properties = processor->getProperties();

    // accepted is the period expected to be stored, or 0 when the entry must be refused.
    struct Case
    {
        const char* text;
        int accepted; // 0: refused
    };
    // 100 is refused because the period must be above 100 ms. "250ms" is read as 250, and "abc" is
    // refused like 100.
    for (const auto& entry : { Case { "100", 0 }, Case { "101", 101 }, Case { "250ms", 250 }, Case { "abc", 0 } })
    {
        SCOPED_TRACE (entry.text);
        // Each case starts with the toggle off, so the click below switches it on and opens the
        // period question.
        if (toggle->getToggleState())
            clickOn (*toggle);
        // Kept so a refusal can be shown to leave the stored period unchanged.
        const int before = properties.getAutoreloadPeriod();

        clickOn (*toggle);
        auto* ask = waitForAlertNamed ("Morlen");
        ASSERT_NE (ask, nullptr);
        ask->getTextEditor ("AutoreloadTimeout")->setText (entry.text);
        pressButton (*ask, "OK");

        if (entry.accepted == 0)
        {
            // A refusal is a second alert, also named "Morlen". It leaves the toggle and the
            // autoreload property off.
            auto* refusal = waitForAlertSaying ("Bad timeout value. Must be > 100 ms.");
            ASSERT_NE (refusal, nullptr);
            EXPECT_EQ (refusal->getName(), "Morlen");
            EXPECT_FALSE (toggle->getToggleState());
            EXPECT_FALSE (properties.getFilterAutoreload());
            EXPECT_EQ (properties.getAutoreloadPeriod(), before);
            pressButton (*refusal, "OK");
        }
        // Both branches must end with no dialog before the next case starts.
        ASSERT_TRUE (waitFor (noDialogLeft));
        if (entry.accepted != 0)
        {
            EXPECT_TRUE (toggle->getToggleState());
            EXPECT_TRUE (properties.getFilterAutoreload());
            EXPECT_EQ (properties.getAutoreloadPeriod(), entry.accepted);
        }
    }
}

TEST_F (EditorWindowTest, BothEngineWarningsAreReportedOnceEachOneTickApart)
{
    prepare (2, 2, Mode::multi);
    auto& window = openEditor();
    // With the timer stopped, each timerCallback below is exactly one tick, so the order of
    // reports can be checked tick by tick.
    window.stopTimer(); // ticks by hand from here
    // Both warnings are raised at once, to check that one tick reports only one of them.
    processor->getFilterEngine().activeFilter()->setStatusBit (MN::Filter::statusBusy | MN::Filter::statusLongBlock);

    // The first tick reports the xrun alone: its alert opens, it is logged once, and the buffer
    // warning is not logged yet.
    window.timerCallback();
    auto* box = waitForAlertSaying (xrunWarning);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Morlen");
    EXPECT_EQ (logCount (xrunWarning), 1);
    EXPECT_EQ (logCount ("Audio buffer is too large."), 0);

    // The second tick logs the buffer warning, but no second alert joins the xrun box on screen.
    window.timerCallback();
    EXPECT_EQ (logCount (longBlockWarning), 1);
    EXPECT_EQ (showingAlerts().size(), 1);

    pressButton (*box, "OK");
    ASSERT_TRUE (waitFor (noDialogLeft));
    // Three more ticks after the box is closed show nothing and log neither warning again.
    for (int tick = 0; tick < 3; ++tick)
    {
        window.timerCallback();
        pumpFor (20);
    }
    EXPECT_TRUE (noDialogLeft());
    EXPECT_EQ (logCount (xrunWarning), 1);
    EXPECT_EQ (logCount ("Audio buffer is too large."), 1);
}

TEST_F (EditorWindowTest, AnXrunIsReportedByOneWindowNotByEveryWindowOpenedLater)
{
    prepare (2, 2, Mode::multi);
    auto* filter = processor->getFilterEngine().activeFilter();
    // Counts a busy call and raises the busy bit, the way the filter marks an xrun.
    const auto xrun = [filter] {
        filter->countBusyCall();
        filter->setStatusBit (MN::Filter::statusBusy);
    };

    // The first and third openings follow a fresh xrun and must report it. The second has no new
    // xrun, so a window opened later must not report the old one again.
    const struct { const char* opening; bool xrunBefore; bool reported; } openings[] {
        { "after an xrun", true, true },
        { "again, nothing new", false, false },
        { "after another xrun", true, true },
    };
    int reports = 0;
    for (const auto& o : openings)
    {
        SCOPED_TRACE (o.opening);
        // The previous window is closed before any xrun, so the xrun happens while no window is
        // open.
        editor.reset();
        if (o.xrunBefore)
            xrun();
        auto& window = openEditor();
        for (int tick = 0; tick < 3; ++tick)
        {
            window.timerCallback();
            pumpFor (20);
        }
        if (o.reported)
        {
            auto* box = waitForAlertSaying (xrunWarning);
            ASSERT_NE (box, nullptr);
            pressButton (*box, "OK");
            ASSERT_TRUE (waitFor (noDialogLeft));
            ++reports;
        }
        EXPECT_TRUE (noDialogLeft());
        // The log count equals the number of reports so far: the opening without a new xrun logged
        // nothing.
        EXPECT_EQ (logCount (xrunWarning), reports);
    }
}

TEST_F (EditorWindowTest, CancellingTheBenchmarkLeavesTheProcessorAlone)
{
    prepare (2, 2, Mode::multi);
    auto& window = openEditor();
    window.setBenchmarkPlan (0.5, 0);

    // Both ways of refusing the question, Escape and the Cancel button, must leave processing
    // running and no benchmark or dialog behind.
    for (const bool escape : { true, false })
    {
        SCOPED_TRACE (escape ? "Escape" : "Cancel");
        window.runBenchmark();
        auto* question = waitForAlertNamed ("Morlen benchmark");
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (alertMessage (*question), benchmarkQuestion);
        if (escape)
            pressKey (*question, juce::KeyPress (juce::KeyPress::escapeKey));
        else
            pressButton (*question, "Cancel");
        // Waits until the modal question is closed, then gives 200 ms for any follow-up to appear
        // before checking.
        ASSERT_TRUE (waitFor ([] { return modalAlert() == nullptr; }));
        pumpFor (200);
        EXPECT_FALSE (processor->isSuspended());
        EXPECT_FALSE (window.isBenchmarkRunning());
        EXPECT_TRUE (showingAlerts().isEmpty()) << "a dialog stays on screen";
    }
}

TEST_F (EditorWindowTest, TheBenchmarkSuspendsProcessingUntilItsResultsAreClosed)
{
    prepare (2, 2, Mode::multi);
    auto& window = openEditor();
    // The comment's estimate of about 0.1 s comes from these two plan arguments.
    window.setBenchmarkPlan (0.5, 1); // about 0.1 s: long enough to see the progress
    window.runBenchmark();
    auto* question = waitForAlertNamed ("Morlen benchmark");
    ASSERT_NE (question, nullptr);
    pressButton (*question, "Start");

    // The progress dialog may be seen on several polls. The results are found by their name,
    // "Morlen Benchmark", which differs from the question's name only in case.
    bool sawProgress = false;
    juce::AlertWindow* results = nullptr;
    waitFor ([&] {
        auto* alert = modalAlert();
        if (alert == nullptr)
            return false;
        if (hasProgressBar (*alert) && alert->isShowing())
        {
            sawProgress = true;
            // While the progress bar shows, processing must be suspended and the benchmark
            // reported as running.
            EXPECT_TRUE (processor->isSuspended());
            EXPECT_TRUE (window.isBenchmarkRunning());
        }
        if (alert->getName() == "Morlen Benchmark")
            results = alert;
        return results != nullptr;
    }, 30000);
    EXPECT_TRUE (sawProgress);
    ASSERT_NE (results, nullptr);
    // The progress dialog is gone once the results are up.
    EXPECT_EQ (showingAlerts().size(), 1) << "only the results on screen";
    MN::test::writeSnapshot (*results, "benchmark-results");

    // The host rate is not known to the processor's settings (0): the run's own rate is used.
    const auto text = alertMessage (*results);
    EXPECT_TRUE (text.startsWith ("Done.\nBenchmark results:\n\nSimulated time: ")) << text;
    // 512 samples at 48000 Hz are 512 / 48000 s, which is 10.6667 ms.
    EXPECT_TRUE (text.contains ("\nMaximum allowed time for current audio buffer size (512 samples) : 10.6667 ms\n")) << text;
    std::smatch match;
    const std::string plain = text.toStdString();
    // The three captures are the simulated seconds, the simulated samples and the number of blocks
    // processed.
    ASSERT_TRUE (std::regex_search (plain, match, std::regex (R"(Simulated time: ([0-9.]+) s \((\d+) samples\)\nAudio blocks processed: (\d+)\n)")))
        << text;
    const int samples = std::stoi (match[2]);
    // At 48000 Hz, 24000 samples are the 0.5 s of the plan.
    EXPECT_GE (samples, 24000);
    EXPECT_NEAR (std::stod (match[1]), samples / 48000.0, 1e-5);
    // Blocks are the samples divided by 512 with the remainder dropped; for example, 24064 samples
    // are 47 blocks.
    EXPECT_EQ (std::stoi (match[3]), samples / 512);

    // The host hears silence as long as the results are open.
    pumpFor (300);
    EXPECT_TRUE (processor->isSuspended());
    // A one-sample impulse on channel 0. A processed block would not be silent, so zero magnitude
    // shows the host hears silence.
    juce::AudioBuffer<float> block (2, blockSize);
    block.clear();
    block.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    processor->processBlock (block, midi);
    EXPECT_EQ (block.getMagnitude (0, blockSize), 0.0f);

    pressButton (*results, "OK");
    // Closing the results is what resumes processing.
    ASSERT_TRUE (waitFor ([this] { return ! processor->isSuspended(); }));
    EXPECT_FALSE (window.isBenchmarkRunning());
    pumpFor (100);
    EXPECT_TRUE (noDialogLeft()) << "a dialog stays on screen";
}

TEST_F (EditorWindowTest, ClosingTheEditorStopsTheBenchmarkAndResumesProcessing)
{
    prepare (2, 2, Mode::multi);
    auto& window = openEditor();
    window.setBenchmarkPlan (60.0, 5); // far longer than the test
    window.runBenchmark();
    auto* question = waitForAlertNamed ("Morlen benchmark");
    ASSERT_NE (question, nullptr);
    pressButton (*question, "Start");
    ASSERT_TRUE (waitFor ([] { auto* alert = modalAlert(); return alert != nullptr && hasProgressBar (*alert); }));
    ASSERT_TRUE (processor->isSuspended());

    // The plan runs for 60 s, so closing the editor must stop the run rather than wait for it.
    // Five seconds bound how long the reset may take.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    editor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);
    EXPECT_FALSE (processor->isSuspended());
    pumpFor (100);
    EXPECT_TRUE (noDialogLeft());
}

TEST_F (EditorWindowTest, TheCreditsNameTheLibrariesAndOnlyBenchmarkStartsTheBenchmark)
{
    prepare (2, 2, Mode::multi);
    auto& window = openEditor();
    window.setBenchmarkPlan (0.5, 0);
    // A juce::Image copy shares its pixels with the original, so createCopy keeps a separate
    // snapshot to compare with after the dialogs have drawn.
    const auto logo = window.getLogoImage().createCopy();

    auto* creditsButton = find<juce::ImageButton> ("CreditsButton");
    ASSERT_NE (creditsButton, nullptr);
    clickOn (*creditsButton);
    auto* credits = waitForAlertNamed ("Morlen");
    ASSERT_NE (credits, nullptr);
    // The credits message is exactly the text buildText returns.
    EXPECT_EQ (alertMessage (*credits), MN::buildText());
    MN::test::writeSnapshot (*credits, "credits");

    const auto blocks = alertTextBlocks (*credits);
    ASSERT_GE (blocks.size(), 2);
    // The first block names JUCE with the version taken from its build macros.
    EXPECT_EQ (blocks[0], "Made with JUCE - " + juce::String (JUCE_MAJOR_VERSION) + "." + juce::String (JUCE_MINOR_VERSION) + "."
                              + juce::String (JUCE_BUILDNUMBER));
    std::smatch match;
    const std::string libraries = blocks[1].toStdString();
    // The second block names the FFTW version followed by libsndfile's version string, and each is
    // checked against the libraries actually linked.
    ASSERT_TRUE (std::regex_match (libraries, match, std::regex ("Using the FFTW library (\\d[^ ]*) and (.+)"))) << libraries;
    // fftwf_version can hold more than the captured number, so only containment is checked.
    EXPECT_TRUE (juce::String (fftwf_version).contains (juce::String (match[1].str()))) << fftwf_version;
    EXPECT_EQ (match[2].str(), std::string (sf_version_string()));

    // OK (Return) closes it and does nothing more.
    pressKey (*credits, juce::KeyPress (juce::KeyPress::returnKey));
    // Return acts as OK. Waiting 300 ms more shows that closing the credits opens nothing else and
    // starts no benchmark.
    ASSERT_TRUE (waitFor (noDialogLeft));
    pumpFor (300);
    EXPECT_TRUE (noDialogLeft());
    EXPECT_FALSE (window.isBenchmarkRunning());

    // Benchmark closes it and asks the benchmark's question.
    clickOn (*creditsButton);
    credits = waitForAlertNamed ("Morlen");
    ASSERT_NE (credits, nullptr);
    // The credits' Benchmark button closes the credits and then asks the benchmark's question.
    pressButton (*credits, "Benchmark");
    auto* question = waitForAlertNamed ("Morlen benchmark");
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (alertMessage (*question), benchmarkQuestion);
    EXPECT_EQ (showingAlerts().size(), 1) << "the credits are closed first";
    pressButton (*question, "Cancel");
    ASSERT_TRUE (waitFor ([] { return modalAlert() == nullptr; }));

    // The editor's own logo is as it was.
    const auto now = window.getLogoImage();
    // Every seventh pixel in each direction is compared with the snapshot taken before the
    // dialogs.
    ASSERT_EQ (now.getBounds(), logo.getBounds());
    for (int y = 0; y < logo.getHeight(); y += 7)
        for (int x = 0; x < logo.getWidth(); x += 7)
            ASSERT_EQ (now.getPixelAt (x, y), logo.getPixelAt (x, y)) << x << ", " << y;
}

TEST_F (EditorWindowTest, AProcessorWarningIsShownOnceByTheEditorThatIsOpen)
{
    prepare (2, 2, Mode::multi);
    openEditor();
    const auto missing = (folder / "missing.wav").string();
    // Loading a missing file fails and leaves a warning with the processor, which the open editor
    // shows.
    EXPECT_FALSE (processor->loadFilter (missing).isLoaded());

    auto* box = waitForAlertNamed ("File Open Error...", 1000);
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (alertMessage (*box).startsWith ("Multichannel format unsupported.\n")) << alertMessage (*box);
    pressButton (*box, "OK");
    ASSERT_TRUE (waitFor (noDialogLeft));
    // 600 ms covers several of the editor's ticks, none of which may show the warning again once
    // it has been dismissed.
    pumpFor (600);
    EXPECT_TRUE (noDialogLeft()) << "shown again";

    // A window opened after the warning was seen must not show it again.
    editor.reset();
    openEditor();
    pumpFor (600);
    EXPECT_TRUE (noDialogLeft()) << "shown again by the next editor";
}

TEST_F (EditorWindowTest, AWarningFromARestoredStateIsShownOnceByTheEditorOpenedLater)
{
    // A session saved with a file that is gone since.
    prepare (2, 2, Mode::multi);
    const auto missing = (folder / "gone.wav").string();
    // The missing path is stored as the multi mode's last path, so it goes into the saved state.
    processor->getProperties().setLastPath (Mode::multi, missing);
    juce::MemoryBlock chunk;
    processor->getStateInformation (chunk);

    // A new processor stands for the host restoring the saved session into a fresh instance.
    processor = std::make_unique<MNAudioProcessor>();
    prepare (2, 2, Mode::multi);
    processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
    // The restored path is only tried once a block is processed; the failure then sets the
    // warning.
    processBlocks (1); // the restored file is loaded once audio runs
    // A warning number above 0 means a warning has been raised.
    ASSERT_TRUE (waitFor ([this] { return processor->getLastWarning().number > 0; }, 3000));
    EXPECT_EQ (processor->getLastWarning().title, "File Open Error...");

    // No editor was open when the warning came, so the first editor opened afterwards shows it.
    openEditor();
    auto* box = waitForAlertNamed ("File Open Error...", 1000);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (alertMessage (*box), processor->getLastWarning().message);
    pressButton (*box, "OK");
    ASSERT_TRUE (waitFor (noDialogLeft));
    pumpFor (600);
    EXPECT_TRUE (noDialogLeft()) << "shown again";

    editor.reset();
    openEditor();
    pumpFor (600);
    EXPECT_TRUE (noDialogLeft()) << "shown again by the next editor";
}

TEST_F (EditorWindowTest, ThePackToolsDialogClosesWithTheEditor)
{
    prepare (2, 2, Mode::multi);
    openEditor();
    // The pack button opens a dialog named "Pack Tool"; closing the editor must close it too.
    clickOn (*find<juce::TextButton> ("PackButton"));
    ASSERT_NE (waitForAlertNamed ("Pack Tool"), nullptr);
    editor.reset();
    pumpFor (100);
    EXPECT_TRUE (noDialogLeft()) << "the pack tool's dialog outlived the editor";
}

TEST_F (EditorWindowTest, TheBenchmarksCancelStopsTheRunAndResumesProcessing)
{
    prepare (2, 2, Mode::multi);
    auto& window = openEditor();
    window.setBenchmarkPlan (60.0, 5); // far longer than the test
    // Cancel first, then Escape, each on its own run of the 60 s plan.
    for (const bool escape : { false, true })
    {
        SCOPED_TRACE (escape ? "Escape" : "Cancel");
        window.runBenchmark();
        auto* question = waitForAlertNamed ("Morlen benchmark");
        ASSERT_NE (question, nullptr);
        pressButton (*question, "Start");
        juce::AlertWindow* progress = nullptr;
        // Waits for the progress dialog itself, the modal alert with a progress bar, so the key or
        // button goes to it.
        ASSERT_TRUE (waitFor ([&progress] {
            progress = modalAlert();
            return progress != nullptr && hasProgressBar (*progress) && progress->isShowing();
        }));
        ASSERT_TRUE (processor->isSuspended());

        const auto started = juce::Time::getMillisecondCounterHiRes();
        if (escape)
            pressKey (*progress, juce::KeyPress (juce::KeyPress::escapeKey));
        else
            pressButton (*progress, "Cancel");
        // The cancel must resume processing within five seconds, without results appearing
        // afterwards.
        EXPECT_TRUE (waitFor ([this] { return ! processor->isSuspended(); }, 5000));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);
        EXPECT_FALSE (window.isBenchmarkRunning());
        pumpFor (200);
        EXPECT_TRUE (noDialogLeft()) << "no results after a cancel";
    }
}

} // namespace
