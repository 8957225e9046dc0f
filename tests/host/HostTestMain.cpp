#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "tests/support/PrivateHome.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const MN::test::PrivateHome home; // the plug-in's log files go here
    const juce::ScopedJuceInitialiser_GUI juce; // this thread is the host's message thread
    return RUN_ALL_TESTS();
}
