/*
 * Checks how loadMatrixFromFile spreads a sound file's channels over the IR matrix, and how
 * loadNewMatrix hands a file to a FilterEngine. The fixture fills every cell with a three-sample
 * IR marked by its position and named previous, so expectPrevious shows that a cell was left
 * alone. expectCell compares samples with marker(channel, frame), so a loaded cell must hold
 * exactly the right frames of the right channel. In the multi layout, channel o holds output o's
 * IRs, one per input in a row; one-to-one fills only the diagonal.
 */
#include "engine/convolution/FilterEngine.h"
#include "engine/convolution/IrMatrix.h"
#include "engine/files/IrMatrixLoader.h"
#include "tests/engine/TestSupport.h"
#include "tests/loading/SoundFileWriter.h"

#include <gtest/gtest.h>

namespace
{
using MN::test::marker;
using MN::test::markedChannels;
using MN::test::writeFloatWav;

class IrMatrixLoaderTest : public ::testing::Test
{
protected:
    void allocate (int rows, int cols)
    {
        matrix.allocate (rows, cols, 1024, 2048);
        // Every cell starts with a recognisable previous IR.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
            {
                auto* cell = matrix.cell (r, c);
                cell->samples.resize (3);
                // The marker is -1 minus the cell's row-major index: in a 2 x 3 matrix, cell (1,
                // 2) holds -6.
                cell->samples.data[0] = -1.0f - (float) (r * cols + c);
                cell->name = "previous";
                cell->loaded = true;
            }
    }

    std::string write (const std::string& name, int channels, int frames)
    {
        const auto path = folder / name;
        EXPECT_TRUE (writeFloatWav (path, markedChannels (channels, frames)));
        return path.string();
    }

    void expectCell (int row, int col, int channel, int firstFrame, int length, const std::string& path)
    {
        const auto* cell = matrix.cell (row, col);
        // Asserting the size first keeps the sample loop from reading past a shorter IR.
        ASSERT_EQ (cell->samples.size, length) << row << "," << col;
        EXPECT_TRUE (cell->loaded);
        EXPECT_EQ (cell->name, path);
        for (int i = 0; i < length; ++i)
            ASSERT_FLOAT_EQ (cell->samples.data[i], marker (channel, firstFrame + i)) << row << "," << col << " at " << i;
    }

    void expectPrevious (int row, int col)
    {
        const auto* cell = matrix.cell (row, col);
        ASSERT_EQ (cell->samples.size, 3);
        EXPECT_EQ (cell->samples.data[0], -1.0f - (float) (row * matrix.getCols() + col));
        EXPECT_EQ (cell->name, "previous");
    }

    MN::test::TemporaryFolder folder;
    MN::IrMatrix matrix;
};

TEST_F (IrMatrixLoaderTest, MultiLayoutSplitsEachChannelIntoOneIrPerInputAndDropsTheRest)
{
    allocate (2, 3);
    const auto path = write ("multi.wav", 2, 3 * 1000 + 2);

    // 3002 frames over 3 inputs give 1000-frame IRs, and the last 2 frames belong to none; cell
    // (o, i) takes channel o from frame i * 1000.
    const auto load = MN::loadMatrixFromFile (matrix, path, true, 3, 2);

    EXPECT_EQ (load.irLength, 1000);
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 3; ++i)
            expectCell (o, i, o, i * 1000, 1000, path);
}

TEST_F (IrMatrixLoaderTest, OneToOneMonoFileGivesConsecutiveQuartersOnTheDiagonal)
{
    allocate (4, 4);
    const auto path = write ("diagonal-mono.wav", 1, 4096);

    // A mono one-to-one file is cut into one piece per input: 4096 / 4 = 1024, and diagonal cell r
    // gets frames from r * 1024 on.
    const auto load = MN::loadMatrixFromFile (matrix, path, false, 4, 4);

    EXPECT_EQ (load.irLength, 1024);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            if (r == c)
                expectCell (r, c, 0, r * 1024, 1024, path);
            else
                expectPrevious (r, c);
        }
}

// --each: the mono file's one IR on every diagonal cell, whole.
TEST_F (IrMatrixLoaderTest, OneToOneMonoFileOnEveryInputGivesTheWholeFileToEachDiagonalCell)
{
    allocate (3, 3);
    const auto path = write ("reverb.wav", 1, 900);
    MN::MatrixLoadOptions options;
    options.monoIrOnEveryInput = true;

    // Without the option the 900 frames would be cut into thirds; here irLength stays 900.
    const auto load = MN::loadMatrixFromFile (matrix, path, false, 3, 3, options);

    EXPECT_EQ (load.irLength, 900);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            if (r == c)
                expectCell (r, c, 0, 0, 900, path);
            else
                expectPrevious (r, c);
        }
}

TEST_F (IrMatrixLoaderTest, OneToOneMultichannelFileGivesOneWholeChannelPerDiagonalCell)
{
    allocate (2, 2);
    const auto path = write ("diagonal.wav", 2, 700);

    // A multichannel one-to-one file gives channel k, whole, to cell (k, k).
    const auto load = MN::loadMatrixFromFile (matrix, path, false, 2, 2);

    EXPECT_EQ (load.irLength, 700);
    expectCell (0, 0, 0, 0, 700, path);
    expectCell (1, 1, 1, 0, 700, path);
    expectPrevious (0, 1);
    expectPrevious (1, 0);
}

// Long files are read in pieces: IRs that start and end inside a piece, span
// several, and a tail of frames that belongs to no IR.
TEST_F (IrMatrixLoaderTest, LongIrsLandWholeWhateverPiecesTheFileIsReadIn)
{
    const struct
    {
        const char* name;
        bool multi;
        int channels, inputs, outputs, irLength, extraFrames;
    } cases[] {
        { "multi", true, 2, 3, 2, 20011, 2 },
        { "multi, more channels than outputs", true, 3, 2, 2, 40000, 0 },
        { "one-to-one from one channel", false, 1, 3, 3, 30000, 2 },
        { "one-to-one from channels", false, 2, 2, 2, 50001, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        allocate (c.outputs, c.inputs);
        // Each channel holds one IR per input in the multi layout and in a mono one-to-one file;
        // otherwise each channel is one diagonal cell's IR.
        const int irsPerChannel = c.multi || c.channels == 1 ? c.inputs : 1;
        // For the first case that is 3 * 20011 + 2 = 60035 frames per channel.
        const auto path = write ("long.wav", c.channels, irsPerChannel * c.irLength + c.extraFrames);

        const auto load = MN::loadMatrixFromFile (matrix, path, c.multi, c.inputs, c.outputs);

        ASSERT_TRUE (load.isLoaded()) << load.reason;
        EXPECT_EQ (load.irLength, c.irLength);
        for (int o = 0; o < c.outputs; ++o)
            for (int i = 0; i < c.inputs; ++i)
            {
                // In the second case the third channel has no output row to land in, so only two
                // channels are checked.
                if (c.multi)
                    expectCell (o, i, o, i * c.irLength, c.irLength, path);
                else if (o != i)
                    expectPrevious (o, i);
                else if (c.channels == 1)
                    expectCell (o, i, 0, i * c.irLength, c.irLength, path);
                else
                    expectCell (o, i, o, 0, c.irLength, path);
            }
    }
}

TEST_F (IrMatrixLoaderTest, OneToOneWithMoreOutputsThanInputsLeavesTheExtraOutputsAlone)
{
    allocate (3, 2);
    const auto path = write ("diagonal3.wav", 3, 100);

    // With 3 outputs but 2 inputs, row 2 has no diagonal cell, so both its cells keep the previous
    // IR.
    EXPECT_EQ (MN::loadMatrixFromFile (matrix, path, false, 2, 3).irLength, 100);
    expectCell (1, 1, 1, 0, 100, path);
    expectPrevious (2, 0);
    expectPrevious (2, 1);
}

// A channels value of 0 means no file is written and a missing path is loaded.
struct Refusal
{
    const char* name;
    int channels;
    int frames;
    bool multi;
    int inputs;
    int outputs;
};

class IrMatrixLoaderRefusalTest : public IrMatrixLoaderTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P (IrMatrixLoaderRefusalTest, FilesThatDoNotFitAreRefusedWholeAndChangeNothing)
{
    const auto& c = GetParam();
    allocate (4, 4);
    const auto path = c.channels > 0 ? write (std::string (c.name) + ".wav", c.channels, c.frames)
                                     : (folder / "missing.wav").string();

    const auto load = MN::loadMatrixFromFile (matrix, path, c.multi, c.inputs, c.outputs);

    EXPECT_EQ (load.irLength, 0);
    EXPECT_NE (load.reason.find (path), std::string::npos) << load.reason; // names the file
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            expectPrevious (r, col);
}

// Each case breaks one precondition: the file is absent or empty, has fewer channels than outputs
// or fewer frames than inputs, or asks for more inputs or outputs than the 4 x 4 matrix has.
INSTANTIATE_TEST_SUITE_P (Cases, IrMatrixLoaderRefusalTest,
    ::testing::Values (Refusal { "missing", 0, 0, true, 2, 2 },
                       Refusal { "too_few_channels_multi", 2, 400, true, 3, 3 },
                       Refusal { "too_few_channels_diagonal", 2, 400, false, 3, 3 },
                       Refusal { "fewer_frames_than_inputs", 3, 2, true, 3, 3 },
                       Refusal { "mono_diagonal_too_short", 1, 3, false, 4, 4 },
                       Refusal { "no_frames", 2, 0, true, 2, 2 },
                       Refusal { "more_inputs_than_matrix", 2, 800, true, 5, 2 },
                       Refusal { "more_outputs_than_matrix", 5, 800, true, 2, 5 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
class LoadNewMatrixTest : public ::testing::Test
{
protected:
    // Builds a 2 x 2 engine with fftSize 1024 and 512-frame blocks, logging into log so the tests
    // can read the lines.
    void SetUp() override
    {
        properties.inputs = 2;
        properties.outputs = 2;
        properties.fftSize = 1024;
        properties.samplesPerBlock = 512;
        engine.setLogger (log);
        engine.rebuild (MN::EngineSettings::from (properties), MN::MatrixOnRebuild::drop);
    }

    // code() is the new filter's serial on success and 0 on refusal, as the tests below show.
    int load (const std::string& path) { return MN::loadNewMatrix (engine, path, 2, 2).code(); }

    MN::test::TemporaryFolder folder;
    MN::Test::TestProperties properties;
    std::shared_ptr<MN::Test::CollectingLog> log = std::make_shared<MN::Test::CollectingLog>();
    MN::FilterEngine engine;
};

TEST_F (LoadNewMatrixTest, AMissingFileFailsCleanlyAndTheNextLoadProceeds)
{
    const auto missing = (folder / "missing.wav").string();
    const auto refused = MN::loadNewMatrix (engine, missing, 2, 2);
    EXPECT_EQ (refused.code(), 0);
    EXPECT_EQ (refused.reason, missing + ": cannot open the file");
    EXPECT_EQ (log->getLines().back(), "Matrix file not loaded: " + missing + ": cannot open the file.");
    // A refused file leaves no new filter waiting.
    EXPECT_EQ (engine.getNewFilterReady(), 0);

    const auto path = folder / "ok.wav";
    ASSERT_TRUE (writeFloatWav (path, markedChannels (2, 2 * 300)));
    const int serial = load (path.string());
    // The serial returned is the standby filter's, the one this load filled.
    EXPECT_EQ (serial, engine.standbyFilter()->getSerial());
    EXPECT_GE (serial, 400);
    EXPECT_EQ (engine.getNewFilterReady(), 1);
    EXPECT_EQ (engine.standbyFilter()->fileName, path.string());

    bool loggedLoad = false;
    for (const auto& line : log->getLines())
        loggedLoad |= line.rfind ("matrix loaded in 0/1024 blocks from 0 sample", 0) == 0;
    EXPECT_TRUE (loggedLoad);
}

TEST_F (LoadNewMatrixTest, TwoLoadsWithoutAudioBothLandAndTheSecondIsHeard)
{
    const auto first = folder / "first.wav";
    const auto second = folder / "second.wav";
    // First matrix: every sample is 0.5 in both channels.
    ASSERT_TRUE (writeFloatWav (first, { std::vector<float> (2 * 100, 0.5f), std::vector<float> (2 * 100, 0.5f) }));
    // Second matrix: a unit impulse from input 0 to output 0 only.
    std::vector<std::vector<float>> impulse (2, std::vector<float> (2 * 100, 0.0f));
    impulse[0][0] = 1.0f;
    ASSERT_TRUE (writeFloatWav (second, impulse));

    EXPECT_GT (load (first.string()), 0);
    EXPECT_GT (load (second.string()), 0);

    // Both loads are made before any audio runs; the change is then settled and 4096 frames of
    // noise are fed in 512-frame blocks.
    MN::Test::settleChange (engine, 2, 2, 512);
    const auto input = MN::Test::makeNoise (2, 4096, 3);
    const auto output = MN::Test::runEngine (engine, input, 2, { 512 });

    // Output 0 is input 0 delayed by N/2; output 1 is silent.
    for (int t = 512; t < 4096; ++t)
    {
        ASSERT_NEAR (output[0][(size_t) t], input[0][(size_t) (t - 512)], 1e-5f) << t;
        ASSERT_NEAR (output[1][(size_t) t], 0.0f, 1e-6f) << t;
    }
}
}
