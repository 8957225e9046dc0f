// A SOFA file's measurements chosen by direction in the plug-in: what plays,
// what the state keeps, and how a new rate reads them again.

#include "processor/StateChunk.h"
#include "tests/engine/TestSupport.h"
#include "tests/files/ReferenceResampler.h"
#include "tests/files/SofaFixtures.h"
#include "tests/loading/SoundFileWriter.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ProcessorFixture.h"
#include "tests/support/ProcessorRender.h"
#include "tests/support/TemporaryFolder.h"

#include <cmath>

namespace
{
using MN::Test::IrSet;
using MN::Test::Signal;

constexpr int blockSize = 512;

/** Six measurements heard from 0, 60, 30, -110, -30 and 110 degrees: 5.0's
    L, R, C, Ls, Rs are measurements 3, 5, 1, 6, 4, and one more at 60. */
struct FiveSpeakerSet
{
    static constexpr int fiveZero[5] { 2, 4, 0, 5, 3 };

    IrSet irs; // [receiver][measurement]
    MN::test::SofaContent content;

    explicit FiveSpeakerSet (int rate = 48000, int length = 300)
    {
        irs = IrSet (2);
        for (size_t r = 0; r < 2; ++r)
            for (uint32_t m = 0; m < 6; ++m)
                irs[r].push_back (MN::test::bandLimitedIr (MN::Test::makeIr (length, 60 + 6 * (uint32_t) r + m), 0.7));
        content = MN::test::measurementsFile ("SimpleFreeFieldHRIR", irs);
        content.sampleRate = { (double) rate };
        for (double azimuth : { 0.0, 60.0, 30.0, -110.0, -30.0, 110.0 })
            content.sourcePositions.insert (content.sourcePositions.end(), { azimuth, 0.0, 1.2 });
    }

    /** Samples per IR: band-limited, the IRs are longer than the noise they are made of. */
    size_t length() const { return irs[0][0].size(); }

    /** 5.0's IRs, [output][input]. */
    IrSet fiveZeroIrs() const
    {
        IrSet chosen (2);
        for (size_t r = 0; r < 2; ++r)
            for (int m : fiveZero)
                chosen[r].push_back (irs[r][(size_t) m]);
        return chosen;
    }
};

class ProcessorSofaDirectionsTest : public MN::test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        processor->setAlertFunction ([] (const juce::String&, const juce::String&) {});
        setUp (*processor, 5);
    }

    static void setUp (MNAudioProcessor& instance, int inputs)
    {
        instance.getProperties().getInsParameter() = inputs;
        instance.getProperties().getOutsParameter() = 2;
        instance.prepareToPlay (48000.0, blockSize);
    }

    /** Loads path as the editor does, with these directions. */
    static MN::LoadResult loadWithDirections (MNAudioProcessor& instance, const std::string& path, const juce::String& directions)
    {
        const auto request = instance.requestMatrix (path, directions);
        const auto result = instance.loadMatrixIntoEngine (request);
        instance.finishLoad (request, result);
        return result;
    }

    /** The error of what instance plays against a direct convolution with irs, after the change is heard. */
    static double playedError (MNAudioProcessor& instance, const IrSet& irs)
    {
        const int channels = (int) irs[0].size();
        for (int i = 0; i < 8 && instance.getFilterEngine().isChangePending(); ++i)
            MN::test::renderThroughProcessor (instance, MN::Test::makeSilence (channels, blockSize), channels, blockSize);
        MN::test::renderThroughProcessor (instance, MN::Test::makeSilence (channels, 4 * blockSize), channels, blockSize);
        const auto input = MN::Test::makeNoise (channels, 8 * blockSize, 21);
        const auto output = MN::test::renderThroughProcessor (instance, input, channels, blockSize);
        return MN::Test::relativeError (output, MN::Test::referenceConvolution (input, irs, 2, 512, false));
    }

    /** Restores state into a new instance, as a host opening the project, and waits for its file. */
    static std::unique_ptr<MNAudioProcessor> restored (const juce::MemoryBlock& state, int inputs)
    {
        auto instance = std::make_unique<MNAudioProcessor>();
        instance->setAlertFunction ([] (const juce::String&, const juce::String&) {});
        setUp (*instance, inputs);
        instance->setStateInformation (state.getData(), (int) state.getSize());
        MN::test::renderThroughProcessor (*instance, MN::Test::makeSilence (inputs, blockSize), inputs, blockSize);
        EXPECT_TRUE (MN::test::waitFor ([&instance] { return ! instance->isReloadPending(); }));
        return instance;
    }

    MN::test::TemporaryFolder folder;
};

TEST_F (ProcessorSofaDirectionsTest, TheNearestMeasurementsPlayAndTheStateBringsThemBackWithTheFile)
{
    const FiveSpeakerSet set;
    const std::string path = (folder / "five.sofa").string();
    ASSERT_TRUE (MN::test::writeSofaFile (path, set.content));

    // As the file stands, its six measurements are not five inputs.
    const auto asItIs = processor->loadFilter (path);
    EXPECT_NE (asItIs.reason.find ("maps to 6 inputs x 2 outputs, the matrix has 5 inputs x 2 outputs"), std::string::npos) << asItIs.reason;

    const auto result = loadWithDirections (*processor, path, "5.0");
    ASSERT_TRUE (result.isLoaded()) << result.reason;
    EXPECT_EQ (result.source, "SOFA SimpleFreeFieldHRIR, 6 measurements x 2 receivers x " + std::to_string (set.length())
                                  + " samples, layout 5.0: measurements 3,5,1,6,4");
    EXPECT_LT (playedError (*processor, set.fiveZeroIrs()), 1e-5);
    const juce::StringArray names { "L 30/0", "R -30/0", "C 0/0", "Ls 110/0", "Rs -110/0" };
    EXPECT_EQ (processor->getInputNames (path), names);
    EXPECT_EQ (properties().getSofaDirections (path), "5.0");

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const auto xml = MN::StateChunk::read (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("MultiSofaDirections"), "5.0");
    EXPECT_EQ (xml->getStringAttribute ("MultiSofaDirectionsFile"), juce::String (path));

    const auto again = restored (state, 5);
    EXPECT_LT (playedError (*again, set.fiveZeroIrs()), 1e-5);
    EXPECT_EQ (again->getInputNames (path), names);

    // A direction list is kept as it was typed; a sound file loaded next takes the directions out of the state.
    const auto list = loadWithDirections (*processor, path, "110/0,-110/0,0/0,30/0,-30/0");
    ASSERT_TRUE (list.isLoaded()) << list.reason;
    EXPECT_EQ (properties().getSofaDirections (path), "110/0,-110/0,0/0,30/0,-30/0");
    const auto wav = folder / "matrix.wav";
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (wav, MN::Test::makeIrSet (2, 5, 100, 61)));
    ASSERT_TRUE (processor->loadFilter (wav.string()).isLoaded());
    processor->getStateInformation (state);
    const auto withoutDirections = MN::StateChunk::read (state.getData(), (int) state.getSize());
    EXPECT_FALSE (withoutDirections->hasAttribute ("MultiSofaDirections"));
    EXPECT_FALSE (withoutDirections->hasAttribute ("MultiSofaDirectionsFile"));
    EXPECT_EQ (processor->getInputNames (wav.string()), juce::StringArray());
}

TEST_F (ProcessorSofaDirectionsTest, AStateWithoutDirectionsPlaysItsFileAsItIs)
{
    const FiveSpeakerSet set;
    const std::string path = (folder / "six.sofa").string();
    ASSERT_TRUE (MN::test::writeSofaFile (path, set.content));

    // As a state saved before directions existed names a file: six inputs, in the file's order.
    juce::MemoryBlock state;
    juce::XmlElement xml ("PARAMETERS");
    xml.setAttribute ("MultiLastPath", juce::String (path));
    xml.createNewChildElement ("PARAM")->setAttribute ("id", "INS");
    xml.getChildByName ("PARAM")->setAttribute ("value", 6);
    MN::StateChunk::write (xml, state);

    const auto instance = restored (state, 6);
    EXPECT_LT (playedError (*instance, set.irs), 1e-5);
    EXPECT_EQ (instance->getLoadedMatrixInfo().source, "SOFA SimpleFreeFieldHRIR, 6 measurements x 2 receivers x " + std::to_string (set.length()) + " samples");
    EXPECT_EQ (instance->getInputNames (path), juce::StringArray());

    // Damaged directions in a state are refused with the reason, never read as something else.
    xml.setAttribute ("MultiSofaDirectionsFile", juce::String (path));
    xml.setAttribute ("MultiSofaDirections", "30/north");
    MN::StateChunk::write (xml, state);
    const auto damaged = restored (state, 6);
    EXPECT_EQ (damaged->getLastWarning().message,
               "Multichannel format unsupported.\n" + juce::String (path) + ": its directions \"30/north\" cannot be read: '30/north' is not a direction: "
                                                                         "each is azimuth/elevation in degrees, as in 30/0,-30/0");
}

// Resampling follows "Resample IRs" as for any file: the chosen measurements
// play at the host's rate with their own level, and a new host rate reads the
// same directions again.
TEST_F (ProcessorSofaDirectionsTest, AChoiceAtAnotherRateIsResampledAndReadAgainForANewRate)
{
    const FiveSpeakerSet set (44100, 441);
    const std::string path = (folder / "five44.sofa").string();
    ASSERT_TRUE (MN::test::writeSofaFile (path, set.content));
    ASSERT_TRUE (properties().getResampleIrs());

    const auto result = loadWithDirections (*processor, path, "5.0");
    ASSERT_TRUE (result.isLoaded()) << result.reason;
    EXPECT_EQ (result.playRate, 48000);
    const size_t length = (size_t) std::lround ((double) set.length() * 48000.0 / 44100.0);
    EXPECT_EQ (result.irLength, (int) length);
    const IrSet at44 = set.fiveZeroIrs();
    IrSet at48 (2);
    for (size_t r = 0; r < 2; ++r)
        for (const auto& ir : at44[r])
        {
            const auto reference = MN::test::resampleReference (ir, 44100, 48000, length);
            at48[r].emplace_back (reference.begin(), reference.end());
        }
    EXPECT_LT (playedError (*processor, at48), 5e-5);

    // The host now runs at the file's rate: the same five measurements, as stored.
    processor->prepareToPlay (44100.0, blockSize);
    MN::test::renderThroughProcessor (*processor, MN::Test::makeSilence (5, blockSize), 5, blockSize);
    ASSERT_TRUE (MN::test::waitFor ([this] { return ! processor->isReloadPending(); }));
    EXPECT_EQ (processor->getLoadedMatrixInfo().playRate, 44100);
    EXPECT_LT (playedError (*processor, set.fiveZeroIrs()), 1e-5);
    EXPECT_EQ (properties().getSofaDirections (path), "5.0");
}

} // namespace
