// What one processor tells its editors: delivered on the message thread,
// changes gathered until delivered, kept until a first listener comes, and
// never heard by another instance's listeners.

#include "processor/EditorNotifier.h"
#include "processor/MNAudioProcessor.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

using Notifier = MN::EditorNotifier;

/** Records what it is told, as an editor would act on it. */
struct RecordingListener final : Notifier::Listener
{
    // Each delivery appends one mask, so the vector's size counts deliveries.
    void processorChanged (uint32_t changes) override { told.push_back (changes); }
    // Pushes and pops are marked + and - so their order can be checked.
    void statusPushed (const juce::String& text) override { statuses.add ("+" + text); }
    void statusPopped (const juce::String& text) override { statuses.add ("-" + text); }

    std::vector<uint32_t> told;
    juce::StringArray statuses;
};

TEST (EditorNotifier, ChangesFromAnyThreadArriveTogetherOnTheMessageThread)
{
    Notifier notifier;
    RecordingListener listener;
    notifier.addListener (&listener);

    // Changes notified from another thread and from this one are not delivered until the message
    // loop runs.
    std::thread host ([&notifier] { notifier.notify (Notifier::channelsChanged); });
    host.join();
    notifier.notify (Notifier::matrixChanged);
    // A zero mask adds no bit.
    notifier.notify (0); // nothing to tell
    EXPECT_TRUE (listener.told.empty()) << "told before the message loop ran";

    MN::test::pumpMessages();
    ASSERT_EQ (listener.told.size(), 1u);
    // A single delivery carries both bits combined.
    EXPECT_EQ (listener.told[0], (uint32_t) (Notifier::channelsChanged | Notifier::matrixChanged));
    // Delivery clears the pending bits.
    EXPECT_EQ (notifier.pendingChanges(), 0u);
    notifier.removeListener (&listener);
}

TEST (EditorNotifier, ChangesWithoutAListenerWaitForTheFirstOne)
{
    Notifier notifier;
    // With no listener, pumping leaves the bit pending.
    notifier.notify (Notifier::modeChanged);
    MN::test::pumpMessages();
    EXPECT_EQ (notifier.pendingChanges(), (uint32_t) Notifier::modeChanged);

    RecordingListener listener;
    // Adding the first listener gets the pending bit delivered on the next pump.
    notifier.addListener (&listener);
    MN::test::pumpMessages();
    ASSERT_EQ (listener.told.size(), 1u);
    EXPECT_EQ (listener.told[0], (uint32_t) Notifier::modeChanged);
    notifier.removeListener (&listener);
}

TEST (EditorNotifier, EachProcessorTellsOnlyItsOwnEditorsAndANewOneClearsNothing)
{
    MNAudioProcessor first;
    MNAudioProcessor second;
    RecordingListener firstEditor;
    RecordingListener secondEditor;
    first.getEditorNotifier().addListener (&firstEditor);
    second.getEditorNotifier().addListener (&secondEditor);
    // Pumps and clears whatever construction delivered, so only later changes are seen.
    MN::test::pumpMessages();
    firstEditor.told.clear();
    secondEditor.told.clear();

    // Only the second processor changes. A third one is built to show that a new instance neither
    // clears the second's pending change nor tells the first's editor.
    second.getProperties().getOutsParameter() = 4;
    MNAudioProcessor third; // a host adding an instance
    MN::test::pumpMessages();

    EXPECT_TRUE (firstEditor.told.empty());
    ASSERT_FALSE (secondEditor.told.empty());
    EXPECT_NE (secondEditor.told.back() & Notifier::channelsChanged, 0u);
    first.getEditorNotifier().removeListener (&firstEditor);
    second.getEditorNotifier().removeListener (&secondEditor);
}

TEST (EditorNotifier, StatusTextsReachTheListenersAtOnce)
{
    Notifier notifier;
    RecordingListener listener;
    notifier.addListener (&listener);
    notifier.pushStatus ("Reloading filter...");
    notifier.popStatus ("Reloading filter...");
    // Both texts arrive in order without pumping messages.
    EXPECT_EQ (listener.statuses.joinIntoString (" "), "+Reloading filter... -Reloading filter...");
    notifier.removeListener (&listener);
}

} // namespace
