#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

/** Tells the processor that the watched IR file changed on disk. */
class MNFilterChangeMessage final : public juce::Message
{
public:
    explicit MNFilterChangeMessage (juce::String changedPath) : path (std::move (changedPath)) {}
    const juce::String path;
};

/** Polls one file's modification time and, when it changes (later, earlier, or
    gone), waits for the writer to settle and posts an MNFilterChangeMessage to
    its target. It only sleeps, reads file times and posts; the reload itself runs
    on the message thread.

    Threading: watchFile, setTarget, start and stop are called on the message
    thread; watchFile only while the thread is not running.
*/
class MNFilterReloader final : public juce::Thread
{
public:
    static constexpr int defaultPollPeriodMs = 1000;
    static constexpr int defaultSettleDelayMs = 1000;

    MNFilterReloader();
    ~MNFilterReloader() override;

    /** Watches path if it exists (true); otherwise keeps the previous file. A positive periodMs replaces the period. */
    bool watchFile (const juce::String& path, int periodMs);
    void setTarget (juce::MessageListener* listener) noexcept { target = listener; }
    /** Starts polling unless already running; needs a target. A positive periodMs replaces the period. */
    void start (int periodMs);
    /** Stops the thread, cutting its pause short, and forgets the target. A
        change seen but not yet reported is dropped. Returns within milliseconds. */
    void stop();
    /** Stops the thread as stop does; the target stays. */
    void stopAndWait();

    juce::String getWatchedFile() const { return filePath; }
    /** The pause between two checks; never 0, so the thread never spins. */
    int getPollPeriodMs() const noexcept { return pollPeriodMs > 0 ? pollPeriodMs : defaultPollPeriodMs; }
    void setSettleDelayMs (int delayMs) noexcept { settleDelayMs = delayMs; }

    static juce::int64 modificationTimeOf (const juce::String& path);

private:
    void run() override;
    void waitUntilEnded();
    /** Sleeps unless woken by a stop; false when the thread is to end. */
    bool pauseUnlessStopped (int milliseconds);

    juce::String filePath;
    juce::int64 lastModified = 0;
    int pollPeriodMs = 0;
    int settleDelayMs = defaultSettleDelayMs;
    std::atomic<juce::MessageListener*> target { nullptr };
};
