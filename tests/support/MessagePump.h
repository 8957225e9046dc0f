#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce
{
// JUCE's own step of its message loop (its plug-in wrappers use it the same way).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace MN::test
{

/** Delivers the messages and timer callbacks that are due, on the calling
    thread, which must be JUCE's message thread (the test's main thread). Tests
    run the message loop this way instead of on a thread of its own, so the
    processor sees the one message thread a host gives it. */
inline void pumpMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** Pumps messages until condition holds or timeoutMs passes. */
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        pumpMessages();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

/** Pumps messages for the given time. */
inline void pumpFor (int milliseconds)
{
    waitFor ([] { return false; }, milliseconds);
}

} // namespace MN::test
