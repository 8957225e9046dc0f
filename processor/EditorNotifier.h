#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace MN
{

/** Tells the editors of one processor what changed in it, so that two
    instances in one host never take each other's notices.

    Threading: notify may be called on any thread but the audio thread (it
    posts a message); listeners are told on the message thread, with every
    change noted since the last delivery. Changes noted while no listener is
    registered wait for the first one. The status calls are message thread
    only and reach the listeners at once. Listeners are told in the order
    they were added; one may remove itself, or another, while being told. */
class EditorNotifier final : private juce::AsyncUpdater
{
public:
    enum Change : uint32_t
    {
        matrixChanged = 1u << 0,   // the matrix that plays, or its IR length
        infoChanged = 1u << 1,     // the description of the last file
        channelsChanged = 1u << 2, // the input or output count
        modeChanged = 1u << 3
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** changes: Change bits, never 0. */
        virtual void processorChanged (uint32_t changes) = 0;
        /** A status text to show until it is taken back. */
        virtual void statusPushed (const juce::String& text) = 0;
        /** Takes text back if it is the newest status. */
        virtual void statusPopped (const juce::String& text) = 0;
    };

    EditorNotifier() = default;
    ~EditorNotifier() override;

    void notify (uint32_t changes);
    /** Changes noted and not yet delivered. */
    uint32_t pendingChanges() const noexcept { return pending.load (std::memory_order_acquire); }
    /** Drops the changes not yet delivered. */
    void discardPending() noexcept { pending.store (0, std::memory_order_release); }

    void pushStatus (const juce::String& text);
    void popStatus (const juce::String& text);

    /** Message thread. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

private:
    void handleAsyncUpdate() override;
    template <typename Call>
    void tellListeners (Call&& call);

    std::atomic<uint32_t> pending { 0 };
    std::vector<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (EditorNotifier)
};

} // namespace MN
