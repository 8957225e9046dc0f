#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

namespace MN::test
{

/** Runs JUCE's message loop on a background thread for the lifetime of the
    object, as a host's message thread does, so timers and posted messages run. */
class MessageThread
{
public:
    MessageThread()
    {
        juce::WaitableEvent started;
        thread = std::thread ([&started] {
            auto* messageManager = juce::MessageManager::getInstance();
            messageManager->setCurrentThreadAsMessageThread();
            started.signal();
            messageManager->runDispatchLoop();
        });
        started.wait();
    }

    ~MessageThread()
    {
        juce::MessageManager::getInstance()->stopDispatchLoop();
        thread.join();
    }

    /** Runs fn on the message thread and waits for it. */
    void run (std::function<void()> fn)
    {
        juce::WaitableEvent done;
        juce::MessageManager::callAsync ([&] { fn(); done.signal(); });
        done.wait();
    }

private:
    std::thread thread;
};

/** Polls condition until it holds or timeoutMs passes. */
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

} // namespace MN::test
