#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "tests/support/PrivateHome.h"
#include "editor/WindowSystem.h"

#include <memory>

namespace
{
    /** JUCE's global state for the whole test program; the main thread is the
        message thread. A display, when there is one, gets what a window
        manager would have created, as the plug-in gives it. */
    class JuceEnvironment final : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            MN::prepareWindowSystem();
            initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }

        void TearDown() override
        {
            initialiser.reset();
        }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    };
}

int main (int argc, char** argv)
{
    const MN::test::PrivateHome home;
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment()); // gtest takes ownership
    return RUN_ALL_TESTS();
}
