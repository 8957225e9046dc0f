// Feeds arbitrary bytes to the processor as a host's saved state, then saves
// and restores what it made of them.

#include "processor/MNAudioProcessor.h"
#include "processor/StateChunk.h"
#include "tests/support/PrivateHome.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<MNAudioProcessor> processor;
    juce::MemoryBlock freshState;

    Fixture()
    {
        processor = std::make_unique<MNAudioProcessor>();
        // The default alert posts to the message queue, which nothing drains here.
        processor->setAlertFunction ([] (const juce::String&, const juce::String&) {});
        processor->getStateInformation (freshState);
    }
};

Fixture* fixture = nullptr;

void restore (const juce::MemoryBlock& chunk)
{
    fixture->processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
}

juce::String settingsOf (MNAudioProcessor& processor)
{
    auto& p = processor.getProperties();
    const juce::StringArray settings {
        juce::String (p.getInputs()),          juce::String (p.getOutputs()),
        juce::String (p.getFftSize()),         juce::String (p.getMode()),
        juce::String ((int) p.getZeroLatency()), juce::String (p.getWetGainDb()),
        juce::String ((int) p.getFilterAutoreload()), juce::String (p.getAutoreloadPeriod()),
        juce::String (p.getSamplesPerBlock()), juce::String (p.getSampleRate()), p.getLastPath(),
        p.getDropDownList().joinIntoString ("|"),
    };
    return settings.joinIntoString (", ");
}

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // HOME first: the processor's log file goes below it. The folder goes at exit.
    static const MN::test::PrivateHome home;
    // Built once and left alive: the processor's timers and JUCE's singletons
    // outlive any orderly teardown at exit.
    fixture = new Fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;

    // Every input starts from a fresh processor's state, so a crash replays alone.
    restore (fixture->freshState);

    MNAudioProcessor& processor = *fixture->processor;
    processor.setStateInformation (data, (int) size);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    const auto xml = MN::StateChunk::read (data, (int) size);
    if (xml == nullptr || ! xml->hasTagName (processor.getProperties().getValueTreeState().state.getType()))
        return 0;

    // What a host saved after a restore brings the same settings back. The
    // chunk's text may differ: the tree keeps raw values until the parameters
    // write theirs back.
    const auto restored = settingsOf (processor);
    restore (saved);
    const auto again = settingsOf (processor);
    if (again != restored)
    {
        std::fprintf (stderr, "settings changed on a second restore:\n%s\n%s\n", restored.toRawUTF8(), again.toRawUTF8());
        std::abort();
    }
    return 0;
}
