/*
 * Guides the user through three alert windows: a question from start(), a progress bar from
 * begin(), and the results from finish(). begin() suspends the instance, creates the run, and
 * starts a worker thread that runs it and then sets runFinished. A 50 ms timer copies the run's
 * progress into the bar; once runFinished is seen, it joins the worker and calls finish(). The
 * progress window's Cancel and the destructor both stop the run, join the worker and resume
 * processing, and the suspended flag records whether that resumption is still owed.
 */
#include "editor/BenchmarkDialog.h"

namespace MN
{

// The parent is held as a SafePointer, so a parent deleted meanwhile gives the later windows no
// parent component rather than a dangling one.
BenchmarkDialog::BenchmarkDialog (BenchmarkHost instance, juce::Component& parentComponent, double runSeconds, int runPauseMs)
    : host (std::move (instance)), parent (&parentComponent), seconds (runSeconds), pauseMs (runPauseMs)
{
}

BenchmarkDialog::~BenchmarkDialog()
{
    // The timer stops first so its callback cannot join the worker while this does.
    stopTimer();
    if (runner != nullptr)
        runner->requestStop();
    // The worker uses this object and the run, so it must end before the members are destroyed.
    if (worker.joinable())
        worker.join();
    // Only a run that was started and not yet resumed leaves the instance suspended.
    if (suspended)
        host.suspendProcessing (false);
}

void BenchmarkDialog::start()
{
    question = std::make_unique<juce::AlertWindow> ("Morlen benchmark",
                                                    "This function tries to measure the calculation timings of this machine.\n"
                                                    "It will interrupt current filtering for some time.",
                                                    juce::MessageBoxIconType::WarningIcon, parent.getComponent());
    question->addButton ("Start", 1);
    question->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<juce::AlertWindow> window (question.get());
    // The window's own SafePointer, not this object, is checked, because a deleted dialog deletes
    // its window with it.
    question->enterModalState (true, juce::ModalCallbackFunction::create ([this, window] (int result) {
        if (window == nullptr)
            return; // the dialog is gone
        window->setVisible (false); // answered: a dismissed alert would stay on screen
        if (result == 1)
            begin();
    }), false);
}

void BenchmarkDialog::begin()
{
    // Filtering is suspended before the run is created, so the instance and the run are not both
    // filtering while it is measured.
    host.suspendProcessing (true);
    suspended = true;

    runner = makeBenchmarkRun (host.log, seconds, pauseMs);

    progressWindow = std::make_unique<juce::AlertWindow> ("Morlen benchmark",
                                                          "Measuring... Filtering stays suspended until the results are closed.",
                                                          juce::MessageBoxIconType::NoIcon, parent.getComponent());
    progressWindow->addProgressBarComponent (progress);
    progressWindow->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<juce::AlertWindow> window (progressWindow.get());
    // This callback also fires when finish() closes the window, so it cancels only when the run
    // has not set runFinished.
    progressWindow->enterModalState (true, juce::ModalCallbackFunction::create ([this, window] (int) {
        // Also told when the finished run closes the window: that is no cancel.
        if (window != nullptr && ! runFinished.load (std::memory_order_acquire))
            cancel();
    }), false);

    // The worker touches only the run and runFinished; its release store pairs with the acquire
    // loads on the message thread.
    worker = std::thread ([this] {
        runner->run();
        runFinished.store (true, std::memory_order_release);
    });
    startTimer (50);
}

void BenchmarkDialog::timerCallback()
{
    // The bar reads this double: 360000 of 720000 samples shows as 0.5.
    progress = static_cast<double> (runner->getSamplesDone()) / static_cast<double> (runner->getTotalSamples());
    if (! runFinished.load (std::memory_order_acquire))
        return;
    stopTimer();
    // The run has ended, so this join returns at once.
    worker.join();
    finish();
}

void BenchmarkDialog::cancel()
{
    stopTimer();
    if (runner != nullptr)
        runner->requestStop();
    if (worker.joinable())
        worker.join();
    // Cancel came from this window's own callback, and the window is hidden so it does not stay on
    // screen.
    progressWindow->setVisible (false);
    // Released only after the join, since the worker was still calling into it.
    runner.reset();
    if (host.log != nullptr)
        host.log->logMessage (juce::String ("Benchmark cancelled."));
    host.suspendProcessing (false);
    suspended = false;
}

void BenchmarkDialog::finish()
{
    // Exit code 0 reaches the progress callback after runFinished is set, so it is not taken for a
    // cancel.
    progressWindow->exitModalState (0);
    progressWindow->setVisible (false);

    // The results are put in terms of the host's block size and sample rate.
    resultsWindow = std::make_unique<juce::AlertWindow> ("Morlen Benchmark",
                                                         runner->resultsText (host.samplesPerBlock(), host.sampleRate()),
                                                         juce::MessageBoxIconType::InfoIcon, parent.getComponent());
    resultsWindow->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey));
    juce::Component::SafePointer<juce::AlertWindow> window (resultsWindow.get());
    resultsWindow->enterModalState (true, juce::ModalCallbackFunction::create ([this, window] (int) {
        if (window == nullptr)
            return;
        window->setVisible (false);
        // The run stays alive until the results are closed; only then is it released and filtering
        // resumed.
        runner.reset();
        host.suspendProcessing (false);
        suspended = false;
    }), false);
}

} // namespace MN
