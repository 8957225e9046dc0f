/*
 * Tests the built VST3 bundle as a host meets it, both through JUCE's hosting classes and through
 * the raw VST3 interfaces. SetUp gives each test a freshly loaded instance. process fills all 64
 * channels with seeded noise, runs one block and can hand back the result. The tests cover the
 * factory's metadata and class IDs, buses and speaker arrangements, parameter IDs, ranges and
 * texts, the saved chunk's layout and its restore into a second instance, latency and bus-layout
 * refusal, and an exact offline render straight after a restore.
 */
#include "HostSupport.h"
#include "tests/loading/SoundFileWriter.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <bitset>
#include <random>

namespace
{
// This is the bundle directory named by VEVIDOVE_VST3_BUNDLE; SetUp fails every test if it is not
// a directory.
const juce::File bundle { VEVIDOVE_VST3_BUNDLE };

using MN::hosttest::findParameter;
using MN::hosttest::loadPlugin;

// Reaches the hosted instance's IComponent through JUCE's extensions visitor. visitVST3Client runs
// only for a VST3 instance, so any other format leaves the result null. The pointer is not
// released here.
Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& plugin)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            component = static_cast<Steinberg::Vst::IComponent*> (client.getIComponentPtr());
        }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions (visitor);
    return visitor.component;
}

/** The ID JUCE gives a VST3 that replaces a VST2 plug-in, computed from the
    published rule: "VS" + 'T' (component) or 'E' (controller), the VST2 unique
    ID in hex, then the first nine bytes of the lower-cased name in hex. */
std::array<juce::uint8, 16> expectedClassId (bool controller)
{
    // The three characters pack into 24 bits and become six hex digits. Padding keeps any leading
    // zero, and the VST2 ID adds eight more digits, fourteen so far.
    juce::String hex = juce::String::toHexString ((int) (('V' << 16) | ('S' << 8) | (controller ? 'E' : 'T'))).paddedLeft ('0', 6)
                     + juce::String::toHexString ((int) 0x4d6e7374).paddedLeft ('0', 8); // 'Mnst'
    const char* name = "morlen";
    // Nine name bytes follow, with zero bytes past the end of the name. A six-letter name gives
    // six letter codes and then three 00 pairs, for 14 + 18 = 32 hex digits.
    for (size_t i = 0; i < 9; ++i)
    {
        const auto c = (juce::uint8) (i < std::strlen (name) ? std::tolower (name[i]) : 0);
        hex += juce::String::toHexString ((int) c).paddedLeft ('0', 2);
    }

    std::array<juce::uint8, 16> bytes {};
    for (size_t i = 0; i < 16; ++i)
        bytes[i] = (juce::uint8) hex.substring ((int) i * 2, (int) i * 2 + 2).getHexValue32();
    return bytes; // on Linux the 16 bytes are the hex digits in order
}

std::array<juce::uint8, 16> toBytes (const Steinberg::TUID id)
{
    std::array<juce::uint8, 16> bytes {};
    // TUID is a 16-byte char array. Copying it into std::array lets EXPECT_EQ compare and print
    // it.
    std::memcpy (bytes.data(), id, 16);
    return bytes;
}

class PluginHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
        plugin = loadPlugin (&description);
        ASSERT_NE (plugin, nullptr);
    }

    // The generator is reseeded with 1 on every call, so each call feeds identical noise. All 64
    // channels carry it, whatever the channel parameters say.
    void process (int numSamples, juce::AudioBuffer<float>* out = nullptr)
    {
        juce::AudioBuffer<float> buffer (64, numSamples);
        std::mt19937 random (1);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (int c = 0; c < 64; ++c)
            for (int s = 0; s < numSamples; ++s)
                buffer.setSample (c, s, noise (random));
        juce::MidiBuffer midi;
        plugin->processBlock (buffer, midi);
        if (out != nullptr)
            *out = buffer;
    }

    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F (PluginHostTest, FactoryDeclaresTheClassesWithMigratedIds)
{
    juce::DynamicLibrary library;
    // Opens the shared library directly from the bundle's x86_64-linux folder, so the raw factory
    // can be queried without JUCE's hosting layer.
    ASSERT_TRUE (library.open (bundle.getChildFile ("Contents/x86_64-linux/vevidove.so").getFullPathName()));
    using GetFactory = Steinberg::IPluginFactory* (PLUGIN_API*) ();
    auto getFactory = (GetFactory) library.getFunction ("GetPluginFactory");
    ASSERT_NE (getFactory, nullptr);

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);
    // Exactly two classes are expected, the audio component and its edit controller; the loop
    // below relies on that count.
    ASSERT_EQ (factory->countClasses(), 2);

    Steinberg::PFactoryInfo factoryInfo;
    factory->getFactoryInfo (&factoryInfo);
    EXPECT_STREQ (factoryInfo.vendor, "oskel");
    EXPECT_STREQ (factoryInfo.url, "");
    EXPECT_STREQ (factoryInfo.email, "");

    Steinberg::IPluginFactory2* factory2 = nullptr;
    // IPluginFactory2 is needed for PClassInfo2, which carries subcategories and version.
    // queryInterface adds a reference, which is released at the end.
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2::iid, (void**) &factory2), Steinberg::kResultOk);

    bool sawComponent = false, sawController = false;
    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 info;
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), Steinberg::kResultOk);
        EXPECT_STREQ (info.name, "vevidove");
        EXPECT_STREQ (info.vendor, "oskel");
        EXPECT_STREQ (info.version, "6.146.0");

        // Classes are told apart by category rather than index, so their order in the factory does
        // not matter.
        if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            sawComponent = true;
            EXPECT_STREQ (info.subCategories, "Fx");
            EXPECT_EQ (toBytes (info.cid), expectedClassId (false));
        }
        else if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
        {
            sawController = true;
            EXPECT_EQ (toBytes (info.cid), expectedClassId (true));
        }
    }
    EXPECT_TRUE (sawComponent);
    EXPECT_TRUE (sawController);

    // Both references are released. The library stays open until the DynamicLibrary is destroyed
    // at the end of the test.
    factory2->release();
    factory->release();
}

TEST_F (PluginHostTest, IdentityBusesLatencyAndTail)
{
    EXPECT_EQ (description.name, "vevidove");
    EXPECT_EQ (description.manufacturerName, "oskel");
    EXPECT_EQ (description.version, "6.146.0");
    EXPECT_EQ (description.category, "Fx");
    EXPECT_FALSE (description.isInstrument);

    EXPECT_EQ (plugin->getName(), "vevidove");
    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input64");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output64");
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 64);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 64);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    // Before prepareToPlay the reported latency is 0; the delay test below reads 512 after
    // preparing with 512-sample blocks.
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
}

TEST_F (PluginHostTest, EachBusReports64DistinctSpeakers)
{
    auto* component = componentOf (*plugin);
    ASSERT_NE (component, nullptr);

    Steinberg::Vst::IAudioProcessor* audioProcessor = nullptr;
    // getBusArrangement belongs to IAudioProcessor, not IComponent, so that interface is queried
    // from the same object and released after the loop.
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &audioProcessor), Steinberg::kResultOk);

    for (auto direction : { Steinberg::Vst::kInput, Steinberg::Vst::kOutput })
    {
        Steinberg::Vst::BusInfo info;
        ASSERT_EQ (component->getBusInfo (Steinberg::Vst::kAudio, direction, 0, info), Steinberg::kResultOk);
        EXPECT_EQ (info.channelCount, 64);

        Steinberg::Vst::SpeakerArrangement arrangement = 0;
        ASSERT_EQ (audioProcessor->getBusArrangement (direction, 0, arrangement), Steinberg::kResultOk);
        // A speaker arrangement is a 64-bit mask with one bit per speaker, so 64 set bits give
        // every channel its own speaker.
        EXPECT_EQ (std::bitset<64> (arrangement).count(), 64u);
    }
    audioProcessor->release();
}

TEST_F (PluginHostTest, ParametersAsTheHostSeesThem)
{
    struct Expected
    {
        const char* id;
        const char* name;
        const char* label;
        int steps;
        float defaultValue;
        const char* textAtMinimum;
        const char* textAtMaximum;
    };
    // Continuous parameters report JUCE's default step count rather than a small count.
    const int continuous = juce::AudioProcessor::getDefaultNumParameterSteps();
    const Expected expected[] {
        // JUCE declares integer parameters continuous to VST3 hosts; their text rounds.
        { "INS", "Inputs", "Ins:", continuous, 1.0f / 63.0f, "1", "64" },
        { "OUTS", "Outputs", "Outs:", continuous, 1.0f / 63.0f, "1", "64" },
        { "WGAIN", "Output Gain", "", continuous, 0.5f, "-24.0", "24.0" },
        { "FFTSIZE", "FFT:", "", 4, 0.0f, "1024", "8192" },
        { "MODE", "Mode", "", 3, 0.5f, "Mono", "One-to-One" },
        { "ZeroLatency", "Enables zero-latency", "", 2, 0.0f, "Off", "On" },
        { "FilterAutoreload", "Autoreload current matrix", "", 2, 0.0f, "Off", "On" },
    };

    for (const auto& e : expected)
    {
        auto* parameter = findParameter (*plugin, e.name);
        ASSERT_NE (parameter, nullptr) << e.name;
        // The expected ID is the JUCE string hash of the parameter's ID with the sign bit cleared,
        // printed in decimal. For example, a hash of -5 becomes 2147483643.
        const auto hashedId = (juce::uint32) juce::String (e.id).hashCode() & 0x7fffffffu;
        EXPECT_EQ (parameter->getParameterID(), juce::String (hashedId)) << e.id;
        EXPECT_EQ (parameter->getLabel(), e.label) << e.id;
        EXPECT_EQ (parameter->getNumSteps(), e.steps) << e.id;
        EXPECT_NEAR (parameter->getDefaultValue(), e.defaultValue, 1e-6f) << e.id;
        EXPECT_NEAR (parameter->getValue(), e.defaultValue, 1e-6f) << e.id;
        // Only the start of the text is checked, so trailing decimals or a unit after the number
        // still match.
        EXPECT_TRUE (parameter->getText (0.0f, 100).startsWith (e.textAtMinimum)) << e.id << " " << parameter->getText (0.0f, 100);
        EXPECT_TRUE (parameter->getText (1.0f, 100).startsWith (e.textAtMaximum)) << e.id << " " << parameter->getText (1.0f, 100);
    }
}

TEST_F (PluginHostTest, BlocksComeBackSilentAndParametersTakeEffect)
{
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> out;
    // Four blocks of full-scale noise must come back silent on all 64 channels before any
    // parameter has been changed.
    for (int block = 0; block < 4; ++block)
    {
        process (512, &out);
        for (int c = 0; c < 64; ++c)
            ASSERT_EQ (out.getMagnitude (c, 0, 512), 0.0f);
    }

    auto* ins = findParameter (*plugin, "Inputs");
    // 7/63 is the normalised value of plain 8 on the 1 to 64 range: 1 + (7/63) × 63 = 8.
    ins->setValueNotifyingHost (7.0f / 63.0f);
    // The change reaches the plug-in with the next block, so one block is processed before the
    // text is read.
    process (256);
    EXPECT_EQ (ins->getText (ins->getValue(), 10), "8");

    plugin->releaseResources();
}

// Reverses the host's wrapping: binary to XML, then the IComponent element's base64 text back into
// the plug-in's own chunk. The result is an empty block if either step finds nothing.
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    if (xml != nullptr)
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

TEST_F (PluginHostTest, StateCarriesTheBankHeaderAndRestoresIntoASecondInstance)
{
    plugin->prepareToPlay (48000.0, 512);
    const std::pair<const char*, float> settings[] {
        { "Inputs", 4.0f }, { "Outputs", 4.0f }, { "Output Gain", -6.0f }, { "FFT:", 2.0f }, { "Mode", 2.0f }, { "Enables zero-latency", 1.0f },
    };
    for (const auto& [name, plain] : settings)
    {
        auto* parameter = findParameter (*plugin, name);
        ASSERT_NE (parameter, nullptr) << name;
        // Plain values are mapped through each parameter's range. A gain of -6 dB gives (-6 + 24)
        // / 48 = 0.375, 4 channels give 3/63, FFT index 2 gives 2/3, and Mode 2 gives 1. The
        // zero-latency switch passes through as 1.
        const auto normalised = juce::String (name) == "Output Gain" ? (plain + 24.0f) / 48.0f
                              : juce::String (name) == "Inputs" || juce::String (name) == "Outputs" ? (plain - 1.0f) / 63.0f
                              : juce::String (name) == "FFT:" ? plain / 3.0f
                              : juce::String (name) == "Mode" ? plain / 2.0f : plain;
        parameter->setValueNotifyingHost (normalised);
    }
    process (512); // parameter changes reach the plug-in with the block

    const auto state = componentState (*plugin);
    // The checks below read up to byte 16 + 160 + 4, so the state must be longer than 185 bytes
    // before any of them runs.
    ASSERT_GT (state.getSize(), 16u + 160u + 9u);
    const auto* bytes = static_cast<const char*> (state.getData());
    // The offsets after this are relative to the inner header at byte 16. The tags are compared as
    // raw bytes and the two integers as big-endian.
    EXPECT_EQ (std::memcmp (bytes, "VstW", 4), 0);
    EXPECT_EQ (std::memcmp (bytes + 16, "CcnK", 4), 0);
    EXPECT_EQ (std::memcmp (bytes + 16 + 8, "FBCh", 4), 0);
    EXPECT_EQ (juce::ByteOrder::bigEndianInt (bytes + 16 + 16), (juce::uint32) 0x4d6e6d74); // 'Mnmt'
    EXPECT_EQ (juce::ByteOrder::bigEndianInt (bytes + 16 + 20), (juce::uint32) 0x069200);
    EXPECT_EQ (std::memcmp (bytes + 16 + 160, "VC2!", 4), 0);

    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);

    // A fresh instance from the same bundle receives the full host state, not just the chunk.
    auto second = loadPlugin();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (hostState.getData(), (int) hostState.getSize());

    // Compares the first seven parameters by index, which relies on both instances listing their
    // parameters in the same order.
    for (int i = 0; i < 7; ++i)
    {
        auto* original = plugin->getParameters()[i];
        auto* restored = second->getParameters()[i];
        EXPECT_NEAR (restored->getValue(), original->getValue(), 1e-6f) << original->getName (100);
    }
    EXPECT_EQ (findParameter (*second, "Mode")->getCurrentValueAsText(), "One-to-One");
    // Saving the restored instance must reproduce the original chunk byte for byte.
    EXPECT_EQ (componentState (*second), state);
}

// What a DAW meets through the VST3 interface: the delay is reported, a
// narrower bus arrangement is refused so the host keeps the full buses, and a
// project saved before the delay report keeps reporting none.
TEST_F (PluginHostTest, TheDelayIsReportedAndNarrowerBusesAreRefused)
{
    plugin->prepareToPlay (48000.0, 512);
    // With the default state, preparing with 512-sample blocks reports 512 samples of delay.
    EXPECT_EQ (plugin->getLatencySamples(), 512);
    plugin->releaseResources();

    juce::AudioProcessor::BusesLayout narrow;
    narrow.inputBuses.add (juce::AudioChannelSet::discreteChannels (4));
    narrow.outputBuses.add (juce::AudioChannelSet::discreteChannels (4));
    // The refusal must also leave both buses at 64 channels, which the next two checks confirm.
    EXPECT_FALSE (plugin->setBusesLayout (narrow));
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 64);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 64);

    // The restored state carries only INS, OUTS, FFTSIZE and an empty last path. After it, the
    // plug-in must report no delay even once prepared again.
    const auto old = MN::hosttest::hostStateFor ({ { "INS", 4 }, { "OUTS", 4 }, { "FFTSIZE", 1 } }, "MultiLastPath", "");
    plugin->setStateInformation (old.getData(), (int) old.getSize());
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (plugin->getLatencySamples(), 0);
}

// An export straight after a project opens: the host renders offline before
// its message thread has loaded the restored file. The render is exact from
// its first sample, delayed by exactly the reported latency.
TEST_F (PluginHostTest, AnOfflineRenderRightAfterARestoreIsExactFromItsFirstSample)
{
    constexpr int channels = 4;
    constexpr int blockSize = 512;
    MN::test::TemporaryFolder folder;
    const auto path = folder / "matrix.wav";
    const auto irs = MN::hosttest::makeIrs (channels, 3000, false);
    // The test stops here if the matrix file cannot be written, since every later check depends on
    // it.
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (path, irs));

    auto state = MN::hosttest::hostStateFor ({ { "INS", channels }, { "OUTS", channels }, { "FFTSIZE", 1 } },
                                             "MultiLastPath", juce::String (path.string()));
    // Nothing pumps the message thread between this restore and the render, so the filters have to
    // be in place for the first processBlock without it.
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    // setNonRealtime is set before prepareToPlay, so the plug-in is prepared for an offline
    // render.
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (48000.0, blockSize);
    const int delay = 1024; // N/2 of FFT 2048: the host delays the other tracks by what is reported

    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // The render is twelve 512-sample blocks, 6144 samples, which is longer than the 1024-sample
    // delay plus the 3000-tap IRs (4024).
    const int length = 12 * blockSize;
    MN::hosttest::Signal input ((size_t) channels, std::vector<float> ((size_t) length));
    for (auto& channel : input)
        for (auto& sample : channel)
            sample = noise (random);

    MN::hosttest::Signal output ((size_t) channels, std::vector<float> ((size_t) length));
    // Channels 4 to 63 are cleared for every block; only the first four carry input, and only they
    // are compared.
    juce::AudioBuffer<float> buffer (64, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += blockSize)
    {
        buffer.clear();
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data() + start, blockSize);
        plugin->processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            std::copy_n (buffer.getReadPointer (c), blockSize, output[(size_t) c].begin() + start);
    }

    // The reference is delayed by the same 1024 samples, so its first 1024 samples are zero and
    // any output there counts as error.
    const auto expected = MN::hosttest::reference (input, irs, delay);
    double peak = 0.0, worst = 0.0;
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < length; ++t)
        {
            peak = std::max (peak, (double) std::abs (expected[(size_t) c][(size_t) t]));
            worst = std::max (worst, (double) std::abs (expected[(size_t) c][(size_t) t] - output[(size_t) c][(size_t) t]));
        }
    ASSERT_GT (peak, 0.0);
    // The relative error must stay under 1e-5 across every sample, the first block included.
    EXPECT_LT (worst / peak, 1e-5);
    // The project was saved before the delay report: Ardour-like hosts then align nothing.
    EXPECT_EQ (plugin->getLatencySamples(), 0);
}
}
