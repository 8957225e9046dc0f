/*
 * Runs every test in the program with JUCE initialised, a message thread running and a PrivateHome
 * held, from before the first test until after the last.
 */
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "tests/support/MessageThread.h"
#include "tests/support/PrivateHome.h"

#include <memory>

namespace
{
    /** JUCE's global state and a running message thread, for the whole test program. */
    class JuceEnvironment final : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            // JUCE is initialised first, so the message thread starts on initialised global state.
            initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
            messageThread = std::make_unique<MN::test::MessageThread>();
        }

        void TearDown() override
        {
            // Reverse order of SetUp: the message thread stops before JUCE's global state goes
            // away.
            messageThread.reset();
            initialiser.reset();
        }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
        std::unique_ptr<MN::test::MessageThread> messageThread;
    };
}

int main (int argc, char** argv)
{
    // Constructed before gtest starts and destroyed only after RUN_ALL_TESTS returns, so it spans
    // every test.
    const MN::test::PrivateHome home;
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment()); // gtest takes ownership
    return RUN_ALL_TESTS();
}
