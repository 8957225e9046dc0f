// The plug-in's window as a host shows it: the built bundle's editor opened in
// a top-level window of the host, resized by the host, closed again, over and
// over while another thread plays a loaded matrix.
#include "HostSupport.h"
#include "HostWindows.h"
#include "tests/engine/RealtimeProbe.h"
#include "tests/loading/SoundFileWriter.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

namespace
{
using namespace MN::hosttest;
using MN::Test::RealtimeProbe;

constexpr int channels = 8;
constexpr int irLength = 300;

bool operator== (const RealtimeProbe::Counts& a, const RealtimeProbe::Counts& b)
{
    return a.allocations == b.allocations && a.frees == b.frees && a.locks == b.locks && a.sleeps == b.sleeps;
}

std::string describe (const RealtimeProbe::Counts& c)
{
    return std::to_string (c.allocations) + " allocations, " + std::to_string (c.frees) + " frees, "
         + std::to_string (c.locks) + " locks, " + std::to_string (c.sleeps) + " sleeps";
}

RealtimeProbe::Counts operator- (const RealtimeProbe::Counts& a, const RealtimeProbe::Counts& b)
{
    return { a.allocations - b.allocations, a.frees - b.frees, a.locks - b.locks, a.sleeps - b.sleeps };
}

/** Plays noise through the plug-in on a thread of its own, counting what each
    block costs that thread. The second block sets what a plain block costs
    (JUCE's VST3 wrapper takes a lock and allocates for a 64-channel buffer in
    every block); every later block that costs anything else is counted. */
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p), thread ([this] { run(); }) {}
    ~AudioThread() { join(); }

    void join()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    bool waitForBaseline() const
    {
        return MN::test::waitFor ([this] { return blocks >= 20; }, 10000);
    }

    std::atomic<int64_t> blocks { 0 }, offBlocks { 0 }, nonFinite { 0 };
    // Read after join().
    RealtimeProbe::Counts plain, firstOff, total;

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (64, defaultBlockSize);
        juce::MidiBuffer midi;
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        // Blocks come at the pace of a 48 kHz device, as a host's audio thread would call.
        const auto period = std::chrono::microseconds (1000000LL * defaultBlockSize / 48000);
        auto due = std::chrono::steady_clock::now();
        RealtimeProbe::markThisThread (true);
        const auto start = RealtimeProbe::read();
        for (int64_t block = 0; ! stop; ++block)
        {
            buffer.clear();
            for (int c = 0; c < channels; ++c)
                for (int s = 0; s < defaultBlockSize; ++s)
                    buffer.setSample (c, s, noise (random));

            const auto before = RealtimeProbe::read();
            plugin.processBlock (buffer, midi);
            const auto cost = RealtimeProbe::read() - before;

            if (block == 1) // block 0 may still settle in
                plain = cost;
            else if (block > 1 && ! (cost == plain) && offBlocks++ == 0)
                firstOff = cost;
            for (int c = 0; c < channels; ++c)
                if (! std::isfinite (buffer.getMagnitude (c, 0, defaultBlockSize)))
                    ++nonFinite;
            ++blocks;
            RealtimeProbe::markThisThread (false);
            due += period;
            std::this_thread::sleep_until (due);
            RealtimeProbe::markThisThread (true);
        }
        total = RealtimeProbe::read() - start;
        RealtimeProbe::markThisThread (false);
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> stop { false };
    std::thread thread;
};

class EditorHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! watcher.isOpen())
            GTEST_SKIP() << "no display";

        ASSERT_TRUE (MN::test::writeMultiMatrixFile (path, irs));
        plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);

        const auto state = hostStateFor ({ { "INS", channels }, { "OUTS", channels }, { "FFTSIZE", 0 }, { "MODE", 1 } },
                                         "MultiLastPath", juce::String (path.string()));
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        plugin->prepareToPlay (48000.0, defaultBlockSize);
        pumpHostMessages (100);
        ASSERT_LT (relativeErrorOfRender (*plugin, irs, 1024), 1e-5) << "the matrix plays before any editor opens";
    }

    void TearDown() override { plugin.reset(); }

    /** Opens the editor in a top-level window of the host, as hosts do. */
    std::unique_ptr<juce::AudioProcessorEditor> openEditor()
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return editor;
        // Hidden until it has its own window, so the plug-in's view attaches to it.
        editor->setVisible (false);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        MN::test::waitFor ([&] { return editor->isShowing() && editor->getWidth() > 10; });
        return editor;
    }

    /** The plug-in's own window: the deepest window inside the host's (the
        host's window holds its embedding window, which holds the one the
        bundle's copy of JUCE made for the editor). */
    DisplayWatcher::Descendant pluginWindow (juce::AudioProcessorEditor& editor) const
    {
        auto* peer = editor.getPeer();
        return peer != nullptr ? watcher.deepestMappedDescendant ((WindowId) peer->getNativeHandle()) : DisplayWatcher::Descendant {};
    }

    const IrSet irs = makeIrs (channels, irLength, false);
    MN::test::TemporaryFolder folder;
    const std::filesystem::path path = folder / "matrix.wav";
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    DisplayWatcher watcher;
};

TEST_F (EditorHostTest, OpensResizesWithinItsLimitsAndClosesTwentyTimesWhileAudioPlays)
{
    int windowsAfterFirstRound = 0; // each copy of JUCE keeps a hidden window of its own from its first window on
    AudioThread audio (*plugin);
    ASSERT_TRUE (audio.waitForBaseline());

    struct Request
    {
        int width, height, expectedWidth, expectedHeight;
    };
    const Request requests[] {
        { 400, 300, 819, 680 },     // below the minimum
        { 5000, 4000, 2457, 2040 }, // above the maximum
        { 1200, 900, 1200, 900 },   // inside
        { 600, 1000, 819, 1000 },   // one side below
        { 3000, 700, 2457, 700 },   // one side above
    };

    // A new instance's window opens at the design size, later ones at the size it had last.
    juce::Point<int> lastSize { 1024, 850 };
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        auto editor = openEditor();
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (editor->isShowing());
        EXPECT_EQ (plugin->getActiveEditor(), editor.get());
        EXPECT_EQ (editor->getWidth(), lastSize.x);
        EXPECT_EQ (editor->getHeight(), lastSize.y);

        const auto& request = requests[round % std::size (requests)];
        editor->setSize (request.width, request.height);
        MN::test::waitFor ([&] { return editor->getWidth() == request.expectedWidth && editor->getHeight() == request.expectedHeight; }, 2000);
        EXPECT_EQ (editor->getWidth(), request.expectedWidth) << "asked for " << request.width;
        EXPECT_EQ (editor->getHeight(), request.expectedHeight) << "asked for " << request.height;
        MN::test::pumpFor (150); // the editor's timer runs while it is open
        DisplayWatcher::Descendant inner;
        MN::test::waitFor ([&] {
            inner = pluginWindow (*editor);
            return inner.bounds.getWidth() == request.expectedWidth && inner.bounds.getHeight() == request.expectedHeight;
        }, 2000);
        EXPECT_GE (inner.depth, 2) << "the plug-in's window is inside the host's";
        EXPECT_EQ (inner.bounds.getWidth(), request.expectedWidth);
        EXPECT_EQ (inner.bounds.getHeight(), request.expectedHeight);
        if (round < (int) std::size (requests))
        {
            writeSnapshot (watcher.capture ((WindowId) editor->getPeer()->getNativeHandle()),
                           "host-editor-" + juce::String (request.width) + "x" + juce::String (request.height));
        }

        lastSize = { request.expectedWidth, request.expectedHeight };
        editor.reset();
        MN::test::pumpFor (round == 0 ? 300 : 20);
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
        if (round == 0)
            windowsAfterFirstRound = watcher.countTopLevelWindows();
    }
    audio.join();

    // The editor coming and going costs the audio thread nothing.
    if (RealtimeProbe::isAvailable())
        std::printf ("%lld blocks while the editor opened and closed; a plain block: %s\n", (long long) audio.blocks.load(),
                     describe (audio.plain).c_str());
    else
        std::printf ("%lld blocks while the editor opened and closed, unprobed (no allocation hooks in sanitizer builds)\n",
                     (long long) audio.blocks.load());
    EXPECT_EQ (audio.offBlocks.load(), 0) << "first block off the plain cost: " << describe (audio.firstOff);
    EXPECT_EQ (audio.total.sleeps, 0);
    EXPECT_EQ (audio.nonFinite.load(), 0);
    EXPECT_GT (audio.blocks.load(), 100);

    // Every window the plug-in opened went away with its editor.
    MN::test::waitFor ([&] { return watcher.countTopLevelWindows() <= windowsAfterFirstRound; }, 2000);
    EXPECT_EQ (watcher.countTopLevelWindows(), windowsAfterFirstRound) << watcher.describeTopLevelWindows();

    MN::test::pumpFor (50);
    EXPECT_LT (relativeErrorOfRender (*plugin, irs, 1024), 1e-5) << "the matrix still plays exactly";
}

} // namespace
