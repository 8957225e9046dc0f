#include "processor/EditorNotifier.h"

namespace MN
{

EditorNotifier::~EditorNotifier()
{
    cancelPendingUpdate();
}

void EditorNotifier::notify (uint32_t changes)
{
    if (changes == 0)
        return;
    pending.fetch_or (changes, std::memory_order_acq_rel);
    triggerAsyncUpdate();
}

void EditorNotifier::pushStatus (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.call ([&text] (Listener& listener) { listener.statusPushed (text); });
}

void EditorNotifier::popStatus (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.call ([&text] (Listener& listener) { listener.statusPopped (text); });
}

void EditorNotifier::addListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.add (listener);
    if (pendingChanges() != 0)
        triggerAsyncUpdate();
}

void EditorNotifier::removeListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.remove (listener);
}

void EditorNotifier::handleAsyncUpdate()
{
    if (listeners.isEmpty())
        return; // kept for the first editor
    if (const uint32_t changes = pending.exchange (0, std::memory_order_acq_rel); changes != 0)
        listeners.call ([changes] (Listener& listener) { listener.processorChanged (changes); });
}

} // namespace MN
