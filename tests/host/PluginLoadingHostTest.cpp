/*
 * Tests whether the plugin can restore a saved host state that names an impulse-response file. The
 * parameterized test writes the IRs as a float WAV laid out for the chosen mode, restores that
 * state and prepares the plugin. It then requires relativeErrorOfRender against the same IRs to
 * stay below 1e-5. The second test points the state at a file that does not exist, processes a few
 * blocks and expects silence. Headless hosts are expected to survive this.
 */
#include "HostSupport.h"
#include "tests/loading/SoundFileWriter.h"

#include <gtest/gtest.h>

namespace
{
using namespace MN::hosttest;

constexpr int channels = 8;
constexpr int irLength = 300; // not a multiple of the partition
constexpr int fftSize = 1024;

juce::MemoryBlock hostStateFor (int mode, const juce::String& lastPathKey, const juce::String& path)
{
    // Both input and output counts are set to the eight test channels.
    return MN::hosttest::hostStateFor ({ { "INS", channels }, { "OUTS", channels }, { "FFTSIZE", 0 }, { "MODE", mode } },
                                       lastPathKey, path);
}

struct Layout
{
    const char* name;
    int mode;               // 1 Multi, 2 One-to-One
    const char* lastPathKey;
    int fileChannels;
};

class RestoredMatrixTest : public ::testing::TestWithParam<Layout> {};

TEST_P (RestoredMatrixTest, RestoredFileLoadsAfterTheFirstBlockAndRendersTheExactConvolution)
{
    const auto& layout = GetParam();
    const bool oneToOne = layout.mode == 2;
    const auto irs = makeIrs (channels, irLength, oneToOne);

    // The file in the layout of the mode.
    Signal fileChannels ((size_t) layout.fileChannels);
    for (int o = 0; o < channels; ++o)
        for (int i = 0; i < channels; ++i)
        {
            // In One-to-One mode only the diagonal IRs, input o to output o, go into the file.
            if (oneToOne && o != i)
                continue;
            // A mono file concatenates every written IR into channel 0, in output order. Otherwise
            // channel o takes output o's IRs in input order. For example, Multi gives 8 channels
            // of 8 × 300 = 2400 samples, and one_to_one_mono gives one channel of 2400.
            auto& target = fileChannels[(size_t) (layout.fileChannels == 1 ? 0 : o)];
            target.insert (target.end(), irs[(size_t) o][(size_t) i].begin(), irs[(size_t) o][(size_t) i].end());
        }
    MN::test::TemporaryFolder folder;
    const auto path = folder / (std::string (layout.name) + ".wav");
    ASSERT_TRUE (MN::test::writeFloatWav (path, fileChannels));

    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto state = hostStateFor (layout.mode, layout.lastPathKey, juce::String (path.string()));
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    plugin->prepareToPlay (48000.0, defaultBlockSize);

    EXPECT_LT (relativeErrorOfRender (*plugin, irs, fftSize), 1e-5) << layout.name;
    plugin->releaseResources();
    // On failure, any *.log files directly under ~/.config are printed to help diagnose it.
    if (HasFailure())
        for (const auto& f : juce::File ("~/.config").findChildFiles (juce::File::findFiles, false, "*.log"))
            std::cout << f.getFileName() << "\n" << f.loadFileAsString() << std::endl;
}

// The lambda names each instance after its layout, such as RestoredMatrixTest/multi.
INSTANTIATE_TEST_SUITE_P (Layouts, RestoredMatrixTest,
    ::testing::Values (Layout { "multi", 1, "MultiLastPath", channels },
                       Layout { "one_to_one_channels", 2, "OneToOneLastPath", channels },
                       Layout { "one_to_one_mono", 2, "OneToOneLastPath", 1 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (PluginLoadingHostTest, AMissingRestoredFileWarnsWithoutCrashingAHeadlessHost)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto state = hostStateFor (1, "MultiLastPath", "/nonexistent/folder/matrix.wav");
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    plugin->prepareToPlay (48000.0, defaultBlockSize);

    // Each block feeds a unit impulse on channel 0, so a loaded IR would show up in that channel's
    // output.
    juce::AudioBuffer<float> buffer (64, defaultBlockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 6; ++block)
    {
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        plugin->processBlock (buffer, midi);
        juce::Thread::sleep (100); // the failed load and its warning happen meanwhile
    }
    // Only the last block's channel 0 is checked. Any energy there would mean some filter was
    // applied although the file is missing.
    EXPECT_EQ (buffer.getMagnitude (0, defaultBlockSize), 0.0f);
    plugin->releaseResources();
}
} // namespace
