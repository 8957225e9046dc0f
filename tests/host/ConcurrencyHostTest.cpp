// The plug-in driven from several threads at once, as hosts do: the pair of
// filters is only ever replaced by one thread at a time, never on the audio
// thread, and the matrix plays exactly afterwards.
#include "HostSupport.h"
#include "tests/engine/RealtimeProbe.h"
#include "tests/loading/SoundFileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace
{
using namespace MN::hosttest;
using MN::Test::RealtimeProbe;

constexpr int channels = 8;
constexpr int irLength = 300;

struct Configuration
{
    int channels = 8;
    int fftIndex = 0; // 1024
    bool zeroLatency = false;
};

class ConcurrencyHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (MN::test::writeMultiMatrixFile (path, irs));
        plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
    }

    void TearDown() override { plugin.reset(); }

    void restore (const Configuration& c)
    {
        const auto state = hostStateFor ({ { "INS", c.channels }, { "OUTS", c.channels }, { "FFTSIZE", c.fftIndex },
                                           { "MODE", 1 }, { "ZeroLatency", c.zeroLatency ? 1 : 0 } },
                                         "MultiLastPath", juce::String (path.string()));
        plugin->setStateInformation (state.getData(), (int) state.getSize());
    }

    /** Back to 8 x 8, FFT 1024, the matrix file restored: it must play exactly. */
    void expectTheMatrixPlaysExactly()
    {
        restore ({});
        plugin->prepareToPlay (48000.0, defaultBlockSize);
        pumpHostMessages (100);
        EXPECT_LT (relativeErrorOfRender (*plugin, irs, 1024), 1e-5);
    }

    juce::AudioPluginInstance::HostedParameter& parameter (const char* name)
    {
        auto* found = findParameter (*plugin, name);
        EXPECT_NE (found, nullptr) << name;
        return *found;
    }

    const IrSet irs = makeIrs (channels, irLength, false);
    MN::test::TemporaryFolder folder;
    const std::filesystem::path path = folder / "matrix.wav";
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

float channelCountValue (int count) { return (float) (count - 1) / 63.0f; }

TEST_F (ConcurrencyHostTest, PrepareAndReleaseOnAHostThreadRaceTheMessageThreadsRebuilds)
{
    restore ({}); // a restored file: the plug-in's timer waits to load it
    std::atomic<bool> movesDone { false }, hostDone { false };
    std::atomic<int> rounds { 0 };
    std::thread hostThread ([&] {
        const int blockSizes[] { 256, 512, 128, 1024 };
        for (int round = 0; ! movesDone || round < 20; ++round)
        {
            plugin->prepareToPlay (48000.0, blockSizes[round % 4]);
            plugin->releaseResources();
            ++rounds;
        }
        hostDone = true;
    });

    std::mt19937 random (3);
    auto& fft = parameter ("FFT:");
    auto& zeroLatency = parameter ("Enables zero-latency");
    auto& ins = parameter ("Inputs");
    auto& outs = parameter ("Outputs");
    auto& mode = parameter ("Mode");
    for (int move = 0; move < 30; ++move)
    {
        fft.setValue ((float) (random() % 4) / 3.0f);
        zeroLatency.setValue ((float) (random() % 2));
        const int count = random() % 2 == 0 ? 2 : channels;
        ins.setValue (channelCountValue (count));
        outs.setValue (channelCountValue (count));
        mode.setValue ((float) (random() % 3) / 2.0f);
        pumpHostMessages (5);
    }
    movesDone = true;
    while (! hostDone) // the host side of prepareToPlay waits for this message loop
        pumpHostMessages (5);
    hostThread.join();
    EXPECT_GT (rounds.load(), 20);

    expectTheMatrixPlaysExactly();
}

TEST_F (ConcurrencyHostTest, FortyRestoresAndParameterMovesWhileAnotherThreadPlays)
{
    plugin->prepareToPlay (48000.0, defaultBlockSize);
    std::atomic<bool> stop { false };
    std::atomic<int64_t> nonFinite { 0 }, blocks { 0 };
    std::thread audioThread ([&] {
        juce::AudioBuffer<float> buffer (64, defaultBlockSize);
        juce::MidiBuffer midi;
        std::mt19937 random (9);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        const int lengths[] { 512, 64, 300, 128, 511, 1, 256 };
        for (int i = 0; ! stop; ++i)
        {
            const int n = lengths[i % 7];
            buffer.setSize (64, n, false, false, true);
            buffer.clear();
            for (int c = 0; c < channels; ++c)
                for (int s = 0; s < n; ++s)
                    buffer.setSample (c, s, noise (random));
            plugin->processBlock (buffer, midi);
            for (int c = 0; c < 64; ++c)
                for (int s = 0; s < n; ++s)
                    if (! std::isfinite (buffer.getSample (c, s)))
                        ++nonFinite;
            ++blocks;
        }
    });

    std::mt19937 random (4);
    auto& gain = parameter ("Output Gain");
    auto& fft = parameter ("FFT:");
    for (int round = 0; round < 40; ++round)
    {
        restore ({ round % 2 == 0 ? channels : 2, round % 4, round % 3 == 0 });
        gain.setValue ((float) (random() % 100) / 99.0f);
        fft.setValue ((float) (random() % 4) / 3.0f);
        pumpHostMessages (30);
    }
    stop = true;
    audioThread.join();

    EXPECT_EQ (nonFinite.load(), 0);
    EXPECT_GT (blocks.load(), 100);
    gain.setValue (0.5f); // 0 dB
    expectTheMatrixPlaysExactly();
}

// VST3 hosts deliver automation inside the process call. There the plug-in
// only records a change that needs a rebuild, so such a block costs the audio
// thread exactly what a block with a gain change costs, and the blocks played
// while the message thread rebuilds cost what a plain block does. (JUCE's own
// share of every block through the bundle is not zero: its VST3 wrapper takes
// its callback lock and allocates the channel list of a 64-channel buffer;
// its parameter notification takes two listener locks per changed parameter.)
TEST_F (ConcurrencyHostTest, AutomationInsideProcessCallsOnlyRecordsTheChange)
{
    // Sanitizer builds have no allocation hooks: there the automation still runs, unprobed.
    const bool probing = RealtimeProbe::isAvailable();
    restore ({});
    plugin->prepareToPlay (48000.0, defaultBlockSize);
    ASSERT_LT (relativeErrorOfRender (*plugin, irs, 1024), 1e-5);

    juce::AudioBuffer<float> buffer (64, defaultBlockSize);
    juce::MidiBuffer midi;
    auto probedBlock = [&] {
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        RealtimeProbe::reset();
        RealtimeProbe::markThisThread (true);
        plugin->processBlock (buffer, midi);
        RealtimeProbe::markThisThread (false);
        return RealtimeProbe::read();
    };
    auto same = [probing] (const RealtimeProbe::Counts& a, const RealtimeProbe::Counts& b) {
        return ! probing || (a.allocations == b.allocations && a.frees == b.frees && a.locks == b.locks && a.sleeps == b.sleeps);
    };
    auto describe = [] (const RealtimeProbe::Counts& c) {
        return std::to_string (c.allocations) + " allocations, " + std::to_string (c.frees) + " frees, "
             + std::to_string (c.locks) + " locks, " + std::to_string (c.sleeps) + " sleeps";
    };

    const auto plain = probedBlock();
    parameter ("Output Gain").setValue (0.25f);
    const auto gainChange = probedBlock();
    if (probing)
        std::printf ("through the bundle: a plain block %s; a block with a gain change %s\n", describe (plain).c_str(),
                     describe (gainChange).c_str());
    EXPECT_EQ (plain.sleeps + gainChange.sleeps, 0);

    const std::pair<const char*, float> automation[] {
        { "FFT:", 2.0f / 3.0f }, { "Enables zero-latency", 1.0f }, { "FFT:", 0.0f }, { "Enables zero-latency", 0.0f },
        { "Mode", 0.0f },        { "Mode", 0.5f },                 { "Inputs", channelCountValue (4) },
        { "Outputs", channelCountValue (4) },
    };
    for (const auto& [name, value] : automation)
    {
        parameter (name).setValue (value);
        const auto changed = probedBlock();
        EXPECT_TRUE (same (changed, gainChange)) << name << ": " << describe (changed);

        // The message thread rebuilds meanwhile; blocks stay as cheap and finite.
        for (int block = 0; block < 20; ++block)
        {
            const auto later = probedBlock();
            EXPECT_TRUE (same (later, plain)) << name << ": " << describe (later);
            for (int c = 0; c < 64; ++c)
                ASSERT_TRUE (std::isfinite (buffer.getMagnitude (c, 0, defaultBlockSize))) << name;
            juce::Thread::sleep (5);
        }
        pumpHostMessages (20);
    }

    parameter ("Output Gain").setValue (0.5f); // 0 dB
    expectTheMatrixPlaysExactly();
}

} // namespace
