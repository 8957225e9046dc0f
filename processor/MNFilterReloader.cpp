#include "processor/MNFilterReloader.h"

#include <chrono>
#include <thread>

namespace
{
    constexpr int stopCheckPeriodMs = 100;

    void sleepMs (int milliseconds)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
    }
}

MNFilterReloader::MNFilterReloader() : juce::Thread ("MNFilterReloader") {}

MNFilterReloader::~MNFilterReloader()
{
    stopAndWait();
}

juce::int64 MNFilterReloader::modificationTimeOf (const juce::String& path)
{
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
    while (isThreadRunning())
        sleepMs (stopCheckPeriodMs);
}

void MNFilterReloader::run()
{
    while (! threadShouldExit())
    {
        sleepMs (getPollPeriodMs());

        const auto modified = modificationTimeOf (filePath);
        if (modified == lastModified)
            continue;

        sleepMs (settleDelayMs); // let the writer finish before the file is read
        lastModified = modified;

        if (auto* listener = target.load())
            listener->postMessage (new MNFilterChangeMessage (filePath)); // JUCE owns messages by reference count
    }
}
