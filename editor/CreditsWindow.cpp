/*
 * Shows the credits as an alert whose logo and link are components owned by CreditsAlert itself.
 * The alert hands them back before it dies. showCredits creates the alert on the heap and shows it
 * modally without blocking. Because it is shown with deletion on dismissal, the window deletes
 * itself when closed. Its callback starts the benchmark only for the second button.
 */
#include "editor/CreditsWindow.h"

#include "editor/BuildText.h"

namespace MN
{

namespace
{
/** The alert window with the components it shows, which it does not own itself. */
class CreditsAlert final : public juce::AlertWindow
{
public:
    CreditsAlert (juce::Component& editor, const juce::Image& logo, const juce::String& libraries)
        : juce::AlertWindow ("Morlen", buildText(), juce::MessageBoxIconType::NoIcon, &editor)
    {
        // The logo is drawn at 70 x 70 and at half opacity.
        auto halfLogo = logo.rescaled (70, 70, juce::Graphics::highResamplingQuality);
        halfLogo.multiplyAllAlphas (0.5f);
        logoComponent.setImage (halfLogo, juce::RectanglePlacement::centred);
        // The component is as wide as the text blocks, so the centred logo sits in the middle of
        // the window.
        logoComponent.setSize (270, 70);
        addCustomComponent (&logoComponent);

        // Only the part of JUCE's version text after its first "v" is shown.
        addTextBlock ("Made with JUCE - " + juce::SystemStats::getJUCEVersion().fromFirstOccurrenceOf ("v", false, false));
        addTextBlock ("Using " + libraries);
        addTextBlock ("Written by the vevidove contributors, for acousticians, spatial-audio researchers and studio engineers.");
        addTextBlock ("The multi-threaded convolution engine is theirs too; it computes its transforms with FFTW:");
        link.setName ({});
        link.setSize (200, 24);
        addCustomComponent (&link);
        addTextBlock ("This program is free, we use it everyday as research tool and for this reason, its performances and "
                      "stability are object of continuous development. So, don't complain if it hangs or crash but give us feedback!");
        addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
        addButton ("Benchmark", 2);
    }

    ~CreditsAlert() override
    {
        // The custom components are members, not owned by the alert, so they are removed first:
        // the link (added second, index 1) before the logo (index 0), which keeps index 0 valid.
        removeCustomComponent (1);
        removeCustomComponent (0);
    }

private:
    juce::ImageComponent logoComponent { " " };
    juce::HyperlinkButton link { "www.fftw.org", juce::URL ("https://www.fftw.org/") };
};
} // namespace

juce::AlertWindow* showCredits (juce::Component& parent, const juce::Image& logo, const juce::String& libraries,
                                std::function<void()> startBenchmark)
{
    // Owned by nobody here: the true passed to enterModalState deletes the window when it is
    // dismissed.
    auto* window = new CreditsAlert (parent, logo, libraries);
    // The callback keeps its own copy of startBenchmark, and an empty function is never called.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([startBenchmark] (int result) {
        if (result == 2 && startBenchmark)
            startBenchmark();
    }), true);
    // The pointer is only valid until the window is closed and deletes itself.
    return window;
}

} // namespace MN
