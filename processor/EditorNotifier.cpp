/*
 * Gathers change bits from any thread into one atomic word and delivers them as a single call on
 * the message thread through JUCE's async updater. Status texts skip that path and reach listeners
 * at once. Listeners are kept in a vector in the order they were added. Each delivery walks a copy
 * of that vector and checks each listener is still registered before calling it.
 */
#include "processor/EditorNotifier.h"

#include <algorithm>

namespace MN
{

EditorNotifier::~EditorNotifier()
{
    // Drops a queued delivery, so handleAsyncUpdate never runs on a destroyed notifier.
    cancelPendingUpdate();
}

template <typename Call>
void EditorNotifier::tellListeners (Call&& call)
{
    // A copy: a listener told may remove listeners (an editor closing).
    const auto told = listeners;
    // A listener removed by an earlier one is skipped; one added during the loop waits for the
    // next delivery.
    for (auto* listener : told)
        if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
            call (*listener);
}

void EditorNotifier::notify (uint32_t changes)
{
    if (changes == 0)
        return;
    // ORing merges notices: calls with 1 and then 4 before delivery give one processorChanged with
    // 5.
    pending.fetch_or (changes, std::memory_order_acq_rel);
    triggerAsyncUpdate();
}

void EditorNotifier::pushStatus (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD
    tellListeners ([&text] (Listener& listener) { listener.statusPushed (text); });
}

void EditorNotifier::popStatus (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD
    tellListeners ([&text] (Listener& listener) { listener.statusPopped (text); });
}

void EditorNotifier::addListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (listener == nullptr || std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
        return;
    listeners.push_back (listener);
    // Changes kept while no one listened now go to this first listener.
    if (pendingChanges() != 0)
        triggerAsyncUpdate();
}

void EditorNotifier::removeListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void EditorNotifier::handleAsyncUpdate()
{
    // Returning before the exchange leaves the bits in pending.
    if (listeners.empty())
        return; // kept for the first editor
    if (const uint32_t changes = pending.exchange (0, std::memory_order_acq_rel); changes != 0)
        tellListeners ([changes] (Listener& listener) { listener.processorChanged (changes); });
}

} // namespace MN
