#include "processor/StateChunk.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ProcessorFixture.h"

#include <random>
#include <thread>

namespace
{
using ProcessorTest = MN::test::ProcessorFixture;

TEST_F (ProcessorTest, IdentityAndBuses)
{
    EXPECT_EQ (processor->getName(), "vevidove");
    EXPECT_EQ (processor->getTotalNumInputChannels(), 64);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 64);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input64");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output64");
    EXPECT_EQ (processor->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::discreteChannels (64));
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_EQ (processor->getLatencySamples(), 512); // N/2 of the default FFT size
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_TRUE (processor->hasEditor());
}

TEST_F (ProcessorTest, BlocksAreSilentUntilTheEngineHoldsFilters)
{
    processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (64, 256);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int c = 0; c < 64; ++c)
        for (int s = 0; s < 256; ++s)
            buffer.setSample (c, s, noise (random));

    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);

    for (int c = 0; c < 64; ++c)
        EXPECT_EQ (buffer.getMagnitude (c, 0, 256), 0.0f) << c;
}

TEST_F (ProcessorTest, OneToOneWithUnequalChannelsFallsBackToMulti)
{
    setPlain (properties().getInsParameter(), 4);
    setPlain (properties().getModeParameter(), MN::PropertiesBase::oneToOne);

    EXPECT_EQ (properties().getMode(), MN::PropertiesBase::multi);
    EXPECT_FALSE (logText().contains ("New mode selected -> 2"));
    EXPECT_TRUE (logText().contains ("New mode selected -> 1"));

    setPlain (properties().getOutsParameter(), 4);
    setPlain (properties().getModeParameter(), MN::PropertiesBase::oneToOne);
    EXPECT_EQ (properties().getMode(), MN::PropertiesBase::oneToOne);
    EXPECT_NE (processor->getEditorNotifier().pendingChanges() & MN::EditorNotifier::modeChanged, 0u);
}

TEST_F (ProcessorTest, ZeroLatencyLogsOnlyRealChanges)
{
    processor->prepareToPlay (48000.0, 512);
    setPlain (properties().getZeroLatencyParameter(), 1);
    EXPECT_TRUE (processor->isZeroLatencyActive());
    EXPECT_TRUE (logText().contains ("Requested zeroLatency on (fftSize -> 1024)\r\n"));

    const auto before = logText();
    processor->parameterValueChanged (5, 1.0f); // the value the filters were built for
    EXPECT_EQ (logText(), before);

    setPlain (properties().getFftSizeParameter(), 2);
    setPlain (properties().getZeroLatencyParameter(), 0);
    EXPECT_TRUE (logText().contains ("Requested zeroLatency off (fftSize -> 4096)\r\n"));
}

TEST_F (ProcessorTest, ParameterRequestsAreLogged)
{
    setPlain (properties().getInsParameter(), 5);
    setPlain (properties().getOutsParameter(), 6);
    setPlain (properties().getFftSizeParameter(), 1);
    properties().getWetGainParameter().setValueNotifyingHost (0.25f);

    const auto text = logText();
    EXPECT_TRUE (text.contains ("Requested new inputs -> 5\r\n"));
    EXPECT_TRUE (text.contains ("Requested new outputs -> 6\r\n"));
    EXPECT_TRUE (text.contains ("Requested new fftSize -> 2048\r\n"));
    EXPECT_TRUE (text.contains ("Parameter 2 changed to 0.25\r\n"));
    EXPECT_NE (processor->getEditorNotifier().pendingChanges() & MN::EditorNotifier::channelsChanged, 0u);
}

TEST_F (ProcessorTest, WetGainInDecibels)
{
    EXPECT_NEAR (MNAudioProcessor::wetGainFromDecibels (-24.0f), 0.0630957f, 1e-6f);
    EXPECT_EQ (MNAudioProcessor::wetGainFromDecibels (0.0f), 1.0f);
    EXPECT_EQ (MNAudioProcessor::wetGainFromDecibels (-100.0f), 0.0f);

    setPlain (properties().getWetGainParameter(), -24.0f);
    processor->applyWetGain();
    EXPECT_NEAR (processor->getFilterEngine().getWetGain(), 0.0630957f, 1e-6f);
}

TEST_F (ProcessorTest, ALongBlockOnTheAudioThreadReturnsAndTheFftGrowsLater)
{
    // A host's audio thread holds the callback lock for the whole block; the
    // rebuild must not need the block to end, so it happens after it, elsewhere.
    std::atomic<bool> returned { false };
    std::thread audioThread ([this, &returned] {
        const juce::ScopedLock blockInProgress (processor->getCallbackLock());
        juce::AudioBuffer<float> longBlock (2, 1024); // FFT 1024 takes blocks of at most 512
        juce::MidiBuffer midi;
        processor->processBlock (longBlock, midi);
        returned = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (100)); // the block goes on
    });

    EXPECT_TRUE (MN::test::waitFor ([&] { return returned.load(); }, 2000));
    audioThread.join();

    EXPECT_TRUE (MN::test::waitFor ([this] {
        return properties().getFftSize() == 2048 && logText().contains ("Requested new fftSize -> 2048")
            && ! processor->isSuspended();
    }));
}

// A change made on any other thread (automation on the audio thread, a host
// thread) is only recorded there; the message thread acts on it, once for a
// burst, with the usual log lines.
TEST_F (ProcessorTest, ParameterChangesOffTheMessageThreadAreActedOnThere)
{
    const int serial = processor->getFilterEngine().activeFilter()->getSerial();
    std::thread hostThread ([this] {
        for (int index : { 1, 2, 3 })
            setPlain (properties().getFftSizeParameter(), (float) index); // ends at 8192
        setPlain (properties().getZeroLatencyParameter(), 1.0f);
        setPlain (properties().getZeroLatencyParameter(), 0.0f);
    });
    hostThread.join();
    EXPECT_EQ (processor->getFilterEngine().activeFilter()->getSerial(), serial);
    EXPECT_FALSE (logText().contains ("Requested new fftSize"));

    processor->runDeferredReactions();
    EXPECT_EQ (processor->getFilterEngine().getFftSize(), 8192);
    EXPECT_EQ (logText().indexOf ("Requested new fftSize -> 8192"), logText().lastIndexOf ("Requested new fftSize"));
    EXPECT_FALSE (logText().contains ("Requested zeroLatency")); // it ended where it started
    const int rebuilt = processor->getFilterEngine().activeFilter()->getSerial();
    EXPECT_NE (rebuilt, serial);

    processor->runDeferredReactions(); // nothing left to do
    EXPECT_EQ (processor->getFilterEngine().activeFilter()->getSerial(), rebuilt);
}

// A host thread's block size reaches the engine at once and the value tree on
// the message thread; a state saved in between already carries it.
TEST_F (ProcessorTest, ABlockSizeFromAHostThreadIsSavedAndReachesTheTreeOnTheMessageThread)
{
    std::thread hostThread ([this] { processor->prepareToPlay (48000.0, 256); });
    hostThread.join();
    EXPECT_EQ (properties().getSamplesPerBlock(), 256);
    EXPECT_FALSE (properties().getSettings().hasProperty ("SamplesPerBlock"));

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const auto saved = MN::StateChunk::read (state.getData(), (int) state.getSize());
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getIntAttribute ("SamplesPerBlock"), 256);

    MN::test::pumpFor (100);
    EXPECT_EQ ((int) properties().getSettings().getProperty ("SamplesPerBlock"), 256);
}

// The longest refused block is kept until the message thread serves it:
// shorter blocks after it, before the timer runs, do not shrink the request.
// A long block seen before a state restore does not override the restored size.
TEST_F (ProcessorTest, TheLongestRefusedBlockGrowsTheFftUnlessAStateReplacesIt)
{
    processor->prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;
    auto processBlockOf = [&] (int length) {
        juce::AudioBuffer<float> buffer (2, length);
        buffer.clear();
        processor->processBlock (buffer, midi);
    };

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    processBlockOf (1024); // FFT 1024 takes blocks of at most 512
    processor->setStateInformation (state.getData(), (int) state.getSize());
    MN::test::pumpFor (100);
    EXPECT_EQ (properties().getFftSize(), 1024);

    processBlockOf (1024);
    for (int i = 0; i < 5; ++i)
        processBlockOf (256);
    MN::test::pumpFor (100);
    EXPECT_EQ (properties().getFftSize(), 2048);
    EXPECT_EQ (processor->getFilterEngine().getFftSize(), 2048);

    processBlockOf (1024); // fits now: heard, and nothing more to grow
    MN::test::pumpFor (100);
    EXPECT_EQ (properties().getFftSize(), 2048);
    EXPECT_EQ (processor->getFilterEngine().takeLongestRefusedBlock(), 0);
}

// With zero latency the FFT follows the block size, so a longer block than
// the host announced makes the block size grow, not the FFT parameter.
TEST_F (ProcessorTest, WithZeroLatencyALongBlockGrowsTheBlockSize)
{
    processor->prepareToPlay (48000.0, 256);
    setPlain (properties().getZeroLatencyParameter(), 1.0f);
    ASSERT_EQ (processor->getFilterEngine().getFftSize(), 512);

    juce::AudioBuffer<float> buffer (2, 384);
    buffer.clear();
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    MN::test::pumpFor (100);
    EXPECT_EQ (properties().getSamplesPerBlock(), 384);
    EXPECT_EQ (processor->getFilterEngine().getFftSize(), 768);
}

TEST_F (ProcessorTest, ABlockLongerThanHalfTheFftIsSilentAndGrowsTheFftAfterwards)
{
    processor->prepareToPlay (48000.0, 1024); // FFT 1024 takes blocks of at most 512
    juce::AudioBuffer<float> buffer (2, 1024);
    buffer.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi); // returns: the rebuild happens elsewhere, later

    EXPECT_EQ (buffer.getMagnitude (0, 1024), 0.0f);
    EXPECT_TRUE (MN::test::waitFor ([this] {
        return properties().getFftSize() == 2048 && ! processor->isSuspended()
            && processor->getFilterEngine().getFftSize() == 2048;
    }));
}

TEST_F (ProcessorTest, RestoredLastFileWaitsForTheFirstProcessedBlock)
{
    properties().setLastPath (MN::PropertiesBase::multi, "/ir/room.wav");
    juce::MemoryBlock chunk;
    processor->getStateInformation (chunk);

    MNAudioProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    MN::test::pumpFor (250);
    EXPECT_TRUE (restored.isReloadPending());
}

// A host that is given a narrower arrangement may still deliver every pin,
// which the VST3 client answers with silence: only the full buses are taken,
// so the host falls back to them.
TEST_F (ProcessorTest, OnlyTheFull64ChannelBusesAreAccepted)
{
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set input, output;
        bool accepted;
    } cases[] {
        { Set::discreteChannels (64), Set::discreteChannels (64), true },
        { Set::discreteChannels (4), Set::discreteChannels (4), false },
        { Set::discreteChannels (64), Set::discreteChannels (4), false },
        { Set::stereo(), Set::discreteChannels (64), false },
        { Set::mono(), Set::mono(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), c.accepted) << c.input.size() << " -> " << c.output.size();
        EXPECT_EQ (processor->setBusesLayout (layout), c.accepted);
        EXPECT_EQ (processor->getTotalNumInputChannels(), 64);
        EXPECT_EQ (processor->getTotalNumOutputChannels(), 64);
    }
}

// The host is told the delay the filters really have, whenever it changes;
// a project saved before the setting existed keeps reporting none.
TEST_F (ProcessorTest, TheReportedLatencyFollowsTheFiltersAndTheSetting)
{
    processor->prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor->getLatencySamples(), 512);

    setPlain (properties().getFftSizeParameter(), 2); // 4096
    EXPECT_EQ (processor->getLatencySamples(), 2048);
    setPlain (properties().getZeroLatencyParameter(), 1.0f);
    EXPECT_EQ (processor->getLatencySamples(), 256);

    processor->setReportLatency (false);
    EXPECT_EQ (processor->getLatencySamples(), 0);
    processor->setReportLatency (true);
    EXPECT_EQ (processor->getLatencySamples(), 256);

    // Saved with the setting: restored as saved, on or off.
    for (const bool report : { false, true })
    {
        processor->setReportLatency (report);
        juce::MemoryBlock chunk;
        processor->getStateInformation (chunk);
        MNAudioProcessor restored;
        restored.prepareToPlay (48000.0, 256);
        restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (restored.getLatencySamples(), report ? 256 : 0);
    }

    // Saved before it existed: no delay reported, whatever the filters.
    juce::MemoryBlock oldChunk;
    {
        auto tree = properties().copyState();
        tree.removeProperty ("ReportLatency", nullptr);
        MN::StateChunk::write (*tree.createXml(), oldChunk);
    }
    processor->setStateInformation (oldChunk.getData(), (int) oldChunk.getSize());
    EXPECT_FALSE (properties().getReportLatency());
    EXPECT_EQ (processor->getLatencySamples(), 0);
}

// Hosts may announce a maximum block far above what they deliver (LV2 hosts
// offer 8192 and run 512): zero latency means one block of those that arrive.
TEST_F (ProcessorTest, ZeroLatencyFollowsTheBlocksTheHostDelivers)
{
    processor->prepareToPlay (48000.0, 8192);
    setPlain (properties().getZeroLatencyParameter(), 1.0f);
    ASSERT_EQ (processor->getLatencySamples(), 8192);

    juce::MidiBuffer midi;
    auto play = [&] (int blockLength, int blocks) {
        juce::AudioBuffer<float> buffer (2, blockLength);
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
        MN::test::pumpFor (100);
    };

    play (512, 20);
    EXPECT_EQ (processor->getFilterEngine().getFftSize(), 1024);
    EXPECT_EQ (processor->getLatencySamples(), 512);
    EXPECT_EQ (properties().getSamplesPerBlock(), 8192) << "the host's announcement stays what it said";

    // Prepared again with the same maximum: the blocks heard still hold.
    processor->prepareToPlay (48000.0, 8192);
    EXPECT_EQ (processor->getLatencySamples(), 512);

    // A longer block than heard so far, within the announced maximum: the filters grow to it.
    play (1024, 1);
    EXPECT_EQ (processor->getFilterEngine().getFftSize(), 2048);
    EXPECT_EQ (processor->getLatencySamples(), 1024);

    // An offline render keeps its delay, however short its blocks.
    processor->setNonRealtime (true);
    play (256, 40);
    EXPECT_EQ (processor->getLatencySamples(), 1024);
    processor->setNonRealtime (false);
    MN::test::pumpFor (100);
    EXPECT_EQ (processor->getLatencySamples(), 1024) << "heard 1024 since";

    // Switched on again, it measures the blocks afresh: the host's period may have shrunk.
    setPlain (properties().getZeroLatencyParameter(), 0.0f);
    setPlain (properties().getZeroLatencyParameter(), 1.0f);
    play (256, 20);
    EXPECT_EQ (processor->getLatencySamples(), 256);
}
}

// New instances resample IR files at another rate; a project saved before the
// setting existed keeps refusing them, as it did when it was made.
TEST_F (ProcessorTest, ResamplingIsOnForNewInstancesAndOffForStatesSavedWithoutIt)
{
    EXPECT_TRUE (properties().getResampleIrs());

    for (const bool resample : { false, true })
    {
        properties().setResampleIrs (resample);
        juce::MemoryBlock chunk;
        processor->getStateInformation (chunk);
        MNAudioProcessor restored;
        restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (restored.getProperties().getResampleIrs(), resample);
    }

    juce::MemoryBlock oldChunk;
    {
        auto tree = properties().copyState();
        tree.removeProperty ("ResampleIrs", nullptr);
        MN::StateChunk::write (*tree.createXml(), oldChunk);
    }
    properties().setResampleIrs (true);
    processor->setStateInformation (oldChunk.getData(), (int) oldChunk.getSize());
    EXPECT_FALSE (properties().getResampleIrs());
}
