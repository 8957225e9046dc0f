/*
 * Runs a background thread that checks one file's modification time once per poll period and,
 * after a change and a settle delay, posts a change message carrying the path to the target
 * listener. watchFile records the path and its present time as the baseline. start launches the
 * thread only when a target is set. stop, stopAndWait and the destructor signal the thread, wake
 * its current pause and block until it has exited.
 */
#include "processor/MNFilterReloader.h"

MNFilterReloader::MNFilterReloader() : juce::Thread ("MNFilterReloader") {}

MNFilterReloader::~MNFilterReloader()
{
    stopAndWait();
}

juce::int64 MNFilterReloader::modificationTimeOf (const juce::String& path)
{
    // A relative path gives 0, the same value as a missing file, so a file that disappears differs
    // from its last time and counts as a change.
    if (! juce::File::isAbsolutePath (path))
        return 0;

    const juce::File file (path);
    return file.existsAsFile() ? file.getLastModificationTime().toMilliseconds() : 0;
}

bool MNFilterReloader::watchFile (const juce::String& path, int periodMs)
{
    if (periodMs > 0)
        pollPeriodMs = periodMs;

    if (! (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile()))
        return false;

    filePath = path;
    // Baseline time, so a file already on disk when watching begins is not reported as changed.
    lastModified = modificationTimeOf (path);
    return true;
}

void MNFilterReloader::start (int periodMs)
{
    if (target == nullptr)
        return;

    if (periodMs > 0)
        pollPeriodMs = periodMs;

    if (! isThreadRunning())
        startThread();
}

void MNFilterReloader::stop()
{
    // With no target set the call does nothing, and the thread is neither signalled nor waited
    // for.
    if (target == nullptr)
        return;

    waitUntilEnded();
    target = nullptr;
}

void MNFilterReloader::stopAndWait()
{
    waitUntilEnded();
}

void MNFilterReloader::waitUntilEnded()
{
    signalThreadShouldExit();
    notify(); // cuts the current pause short
    // -1 waits with no time limit; the notify above keeps that wait short by ending the current
    // pause.
    waitForThreadToExit (-1);
}

bool MNFilterReloader::pauseUnlessStopped (int milliseconds)
{
    wait (milliseconds);
    return ! threadShouldExit();
}

void MNFilterReloader::run()
{
    while (pauseUnlessStopped (getPollPeriodMs()))
    {
        const auto modified = modificationTimeOf (filePath);
        if (modified == lastModified)
            continue;

        // Let the writer finish before the file is read. A stop meanwhile means
        // the user no longer wants reloads: the change is not reported.
        if (! pauseUnlessStopped (settleDelayMs))
            break;
        // Recorded only after the settle pause, so a stop during that pause leaves the change
        // unrecorded and unreported.
        lastModified = modified;

        if (auto* listener = target.load())
            listener->postMessage (new MNFilterChangeMessage (filePath)); // JUCE owns messages by reference count
    }
}
