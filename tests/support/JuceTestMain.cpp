#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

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
            // A drag that ended just before the last test finished leaves its
            // image fading out on the desktop: it must go while the display is open.
            juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);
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
