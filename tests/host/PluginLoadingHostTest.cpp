#include "tests/loading/SoundFileWriter.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <random>

namespace
{
using Signal = std::vector<std::vector<float>>;
using IrSet = std::vector<std::vector<std::vector<float>>>; // [output][input][sample]; empty cell = silent

const juce::File bundle { VEVIDOVE_VST3_BUNDLE };
constexpr int channels = 8;
constexpr int irLength = 300; // not a multiple of the partition
constexpr int fftSize = 1024;
constexpr int blockSize = 512;

std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    juce::String error;
    return found.size() == 1 ? format.createInstanceFromDescription (*found[0], 48000.0, blockSize, error) : nullptr;
}

/** The host's saved state for a plug-in whose own chunk carries these parameters and settings. */
juce::MemoryBlock hostStateFor (int mode, const juce::String& lastPathKey, const juce::String& path)
{
    juce::XmlElement parameters ("PARAMETERS");
    parameters.setAttribute (lastPathKey, path);
    const std::pair<const char*, int> values[] { { "INS", channels }, { "OUTS", channels }, { "FFTSIZE", 0 }, { "MODE", mode } };
    for (const auto& [id, value] : values)
    {
        auto* param = parameters.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }

    const auto text = parameters.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    juce::MemoryBlock chunk;
    {
        juce::MemoryOutputStream out (chunk, false);
        out.write ("VC2!", 4);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
    }

    juce::XmlElement host ("VST3PluginState");
    host.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (host, state);
    return state;
}

IrSet makeIrs (bool diagonalOnly)
{
    std::mt19937 random (11);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    IrSet irs (channels, std::vector<std::vector<float>> (channels));
    for (int o = 0; o < channels; ++o)
        for (int i = 0; i < channels; ++i)
            if (! diagonalOnly || o == i)
            {
                irs[(size_t) o][(size_t) i].resize (irLength);
                for (int j = 0; j < irLength; ++j)
                    irs[(size_t) o][(size_t) i][(size_t) j] = noise (random) * std::exp (-4.0f * (float) j / irLength);
            }
    return irs;
}

/** Double-precision direct convolution, delayed like the plug-in. */
Signal reference (const Signal& input, const IrSet& irs, int delay)
{
    const int length = (int) input[0].size();
    Signal out (channels, std::vector<float> ((size_t) length));
    for (int o = 0; o < channels; ++o)
        for (int t = 0; t < length; ++t)
        {
            double sum = 0.0;
            for (int i = 0; i < channels; ++i)
                for (int j = 0; j < (int) irs[(size_t) o][(size_t) i].size(); ++j)
                    if (const int k = t - delay - j; k >= 0)
                        sum += (double) irs[(size_t) o][(size_t) i][(size_t) j] * (double) input[(size_t) i][(size_t) k];
            out[(size_t) o][(size_t) t] = (float) sum;
        }
    return out;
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
    const auto irs = makeIrs (oneToOne);

    // The file in the layout of the mode.
    Signal fileChannels ((size_t) layout.fileChannels);
    for (int o = 0; o < channels; ++o)
        for (int i = 0; i < channels; ++i)
        {
            if (oneToOne && o != i)
                continue;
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
    plugin->prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (64, blockSize);
    juce::MidiBuffer midi;
    auto processSilence = [&] { buffer.clear(); plugin->processBlock (buffer, midi); };

    // The load waits for audio, then the change needs a period and a crossfade block.
    processSilence();
    juce::Thread::sleep (400);
    for (int block = 0; block < 4; ++block)
        processSilence();

    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const int length = 8 * blockSize;
    Signal input (channels, std::vector<float> ((size_t) length));
    for (auto& channel : input)
        for (auto& sample : channel)
            sample = noise (random);

    Signal output (channels, std::vector<float> ((size_t) length));
    for (int start = 0; start < length; start += blockSize)
    {
        buffer.clear();
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data() + start, blockSize);
        plugin->processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            std::copy_n (buffer.getReadPointer (c), blockSize, output[(size_t) c].begin() + start);
    }
    plugin->releaseResources();

    const auto expected = reference (input, irs, fftSize / 2);
    double peak = 0.0, worst = 0.0;
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < length; ++t)
        {
            peak = std::max (peak, (double) std::abs (expected[(size_t) c][(size_t) t]));
            worst = std::max (worst, (double) std::abs (output[(size_t) c][(size_t) t] - expected[(size_t) c][(size_t) t]));
        }
    ASSERT_GT (peak, 0.1);
    EXPECT_LT (worst / peak, 1e-5) << layout.name;
    if (HasFailure())
        for (const auto& f : juce::File ("~/.config").findChildFiles (juce::File::findFiles, false, "*.log"))
            std::cout << f.getFileName() << "\n" << f.loadFileAsString() << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Layouts, RestoredMatrixTest,
    ::testing::Values (Layout { "multi", 1, "MultiLastPath", channels },
                       Layout { "one_to_one_channels", 2, "OneToOneLastPath", channels },
                       Layout { "one_to_one_mono", 2, "OneToOneLastPath", 1 }),
    [] (const auto& info) { return std::string (info.param.name); });
}

namespace
{
TEST (PluginLoadingHostTest, AMissingRestoredFileWarnsWithoutCrashingAHeadlessHost)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto state = hostStateFor (1, "MultiLastPath", "/nonexistent/folder/matrix.wav");
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    plugin->prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (64, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 6; ++block)
    {
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        plugin->processBlock (buffer, midi);
        juce::Thread::sleep (100); // the failed load and its warning happen meanwhile
    }
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
    plugin->releaseResources();
}
}
