// A pack saved from the matrix that plays loads back as the same matrix, and
// the audio through it is the convolution with the original cells.

#include "processor/IrPackWriter.h"
#include "processor/MNAudioProcessor.h"

#include "tests/support/ProcessorRender.h"
#include "tests/engine/TestSupport.h"
#include "tests/loading/SoundFileWriter.h"

#include <gtest/gtest.h>

namespace
{

constexpr int blockSize = 512;

/** A processor for a matrix size and mode, prepared as a host does. */
struct LoadedProcessor
{
    LoadedProcessor (int inputs, int outputs, int mode)
    {
        auto& properties = processor.getProperties();
        properties.getInsParameter() = inputs;
        properties.getOutsParameter() = outputs;
        properties.getModeParameter() = mode;
        processor.prepareToPlay (48000.0, blockSize);
    }

    bool load (const std::string& path) { return processor.loadFilter (path).isLoaded(); }

    MN::Test::Signal render (const MN::Test::Signal& input, int outputs)
    {
        return MN::test::renderThroughProcessor (processor, input, outputs, blockSize);
    }

    void settle (int channels)
    {
        for (int i = 0; i < 8 && processor.getFilterEngine().isChangePending(); ++i)
            render (MN::Test::makeSilence (channels, blockSize), channels);
        render (MN::Test::makeSilence (channels, 4 * blockSize), channels);
    }

    MNAudioProcessor processor;
};

TEST (IrPackWriter, APackLoadsBackAsTheMatrixThatPlayedAndSoundsTheSame)
{
    // One step of the sample format; the audio's error follows from it.
    struct Case { const char* name; int mode; int format; float step; double audioError; };
    const Case cases[] = {
        { "Multi float", MN::PropertiesBase::multi, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 0.0f, 1e-5 },
        { "Multi 24 bit", MN::PropertiesBase::multi, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 1.0f / 8388608.0f, 1e-5 },
        { "One-to-One 16 bit", MN::PropertiesBase::oneToOne, SF_FORMAT_W64 | SF_FORMAT_PCM_16, 1.0f / 32768.0f, 1e-3 },
    };
    MN::test::TemporaryFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool oneToOne = c.mode == MN::PropertiesBase::oneToOne;
        const int inputs = 3, outputs = oneToOne ? 3 : 2;
        auto irs = MN::Test::makeIrSet (outputs, inputs, 900, 31);
        LoadedProcessor source (inputs, outputs, MN::PropertiesBase::multi);
        // The source plays the whole matrix; One-to-One packs take its diagonal.
        std::vector<std::vector<float>> channels ((size_t) outputs);
        for (int o = 0; o < outputs; ++o)
            for (const auto& ir : irs[(size_t) o])
                channels[(size_t) o].insert (channels[(size_t) o].end(), ir.begin(), ir.end());
        ASSERT_TRUE (MN::test::writeFloatWav (folder / "source.wav", channels));
        ASSERT_TRUE (source.load ((folder / "source.wav").string()));
        source.settle (inputs);

        MN::IrPackWriter writer (source.processor);
        writer.path = (folder / (std::string ("pack-") + std::to_string (c.format))).string();
        writer.format = c.format;
        ASSERT_TRUE (oneToOne ? writer.writeOneToOne() : writer.writeMulti()) << writer.errorMessage;

        LoadedProcessor target (inputs, outputs, c.mode);
        ASSERT_TRUE (target.load (writer.path.toStdString()));
        target.settle (std::max (inputs, outputs));

        const auto& matrix = target.processor.getFilterEngine().activeFilter()->getIrMatrix();
        for (int o = 0; o < outputs; ++o)
            for (int i = 0; i < inputs; ++i)
            {
                if (oneToOne && i != o)
                {
                    irs[(size_t) o][(size_t) i].clear(); // not in the pack, not heard
                    continue;
                }
                const auto* cell = matrix.cell (o, i);
                ASSERT_NE (cell, nullptr);
                ASSERT_GE (cell->samples.size, 900);
                for (int n = 0; n < 900; ++n)
                    ASSERT_NEAR (cell->samples[n], irs[(size_t) o][(size_t) i][(size_t) n], c.step) << o << "," << i << "," << n;
            }

        const auto input = MN::Test::makeNoise (inputs, 8 * blockSize, 5);
        const auto output = target.render (input, outputs);
        const auto reference = MN::Test::referenceConvolution (input, irs, outputs, blockSize, oneToOne);
        EXPECT_LT (MN::Test::relativeError (output, reference), c.audioError);
    }
}

} // namespace
