// Pictures of the editor at its design size for people to look at: empty, a
// 4 x 4 Multi matrix with one cell in the zoom view, and Mono mode.

#include "tests/editor/EditorWindowFixture.h"

#include <cmath>

namespace
{

using MN::test::EditorWindowTest;
using MN::test::clickOn;
using MN::test::pumpFor;
using MN::test::waitFor;
using MN::test::writeSnapshot;
using Mode = MN::PropertiesBase;

// Each cell's impulse response is 2048 samples long.
constexpr int irLength = 2048;

/** The resonance of cell (output, input): a third of an octave apart, 250 Hz to 8 kHz. */
double resonanceHz (int output, int input)
{
    // The sixteen cells step up one third of an octave each, from 250 Hz at (0, 0) to 250 · 2^5 =
    // 8000 Hz at (3, 3); for (2, 1) the step is 9, so 250 · 2^3 = 2000 Hz.
    return 250.0 * std::pow (2.0, (output * 4 + input) / 3.0);
}

/** A 4 x 4 matrix in the Multi layout: channel o holds the IRs of inputs 1..4 one after another. */
std::vector<std::vector<float>> multiLayoutResonances()
{
    // Four channels of 4 · 2048 = 8192 samples each; cell (o, i) starts at sample i · irLength of
    // channel o.
    std::vector<std::vector<float>> channels (4, std::vector<float> (4 * irLength));
    // Each IR is a sine at the cell's resonance, sampled at 48 kHz, whose amplitude falls by a
    // factor of e every 300 samples.
    for (int o = 0; o < 4; ++o)
        for (int i = 0; i < 4; ++i)
            for (int n = 0; n < irLength; ++n)
                channels[(size_t) o][(size_t) (i * irLength + n)] =
                    (float) (std::exp (-n / 300.0) * std::sin (2.0 * juce::MathConstants<double>::pi * resonanceHz (o, i) * n / 48000.0));
    return channels;
}

TEST_F (EditorWindowTest, SnapshotOfTheEmptyWindow)
{
    prepare (2, 2, Mode::multi);
    auto& window = openEditor (1024, 850);
    EXPECT_EQ (textOf ("statusLabel"), "No filters loaded.");
    // A 2 x 2 set-up gives a grid of four cells.
    EXPECT_EQ (window.getGrid().getNumRows() * window.getGrid().getNumCols(), 4);
    // No cell is in the zoom view until one is chosen.
    EXPECT_EQ (window.getZoomView().viewData, nullptr);
    writeSnapshot (window, "editor-empty");
}

TEST_F (EditorWindowTest, SnapshotOfAFourByFourMultiMatrixWithACellInTheZoomView)
{
    prepare (4, 4, Mode::multi);
    ASSERT_TRUE (MN::test::writeFloatWav (folder / "resonances.wav", multiLayoutResonances()));
    auto& window = openEditor (1024, 850);
    chooseDirectory (folder.getPath());
    clickRow (0);
    ASSERT_TRUE (waitFor ([this] { return textOf ("statusLabel") == "Filter loaded."; }, 2000));
    // Eight silent 512-sample blocks run the processor as a host would, so a change waiting for
    // the audio thread can be taken up.
    processBlocks (8);

    auto& grid = window.getGrid();
    ASSERT_TRUE (waitFor ([&grid] {
        // k / 4 gives the row and k % 4 the column; a missing cell counts as not ready yet.
        for (int k = 0; k < 16; ++k)
            if (auto* cell = grid.cellAt (k / 4, k % 4); cell == nullptr || ! cell->view->hasIR)
                return false;
        return true;
    }, 2000));

    // Output 3, input 2: the 2 kHz resonance.
    clickOn (grid, grid.cellRect (2, 1).getCentre());
    ASSERT_TRUE (waitFor ([&window] { return window.getZoomView().viewData != nullptr; }, 1000));
    const auto& view = *window.getZoomView().viewData;
    ASSERT_TRUE (view.hasSpectrum());
    int loudest = 0;
    // The loudest bin is found by a linear scan; on a tie the lower bin is kept.
    for (int k = 1; k < (int) view.magnitude.size(); ++k)
        if (view.magnitude[(size_t) k] > view.magnitude[(size_t) loudest])
            loudest = k;
    // The peak may be off by at most one bin width at 48 kHz.
    EXPECT_NEAR (view.binFrequency[(size_t) loudest], resonanceHz (2, 1), 48000.0 / view.fftSize);
    EXPECT_TRUE (window.getSelectedCell() == (MN::Cell { 2, 1 }));
    pumpFor (100);
    writeSnapshot (window, "editor-multi-4x4");
}

TEST_F (EditorWindowTest, SnapshotOfMonoMode)
{
    prepare (2, 2, Mode::mono);
    writeWav ("kick.wav", 1, 4800);
    writeWav ("room.wav", 1, 9600);
    writeWav ("stereo.wav", 2, 4800);
    auto& window = openEditor (1024, 850);
    chooseDirectory (folder.getPath());
    // The sorted list leaves out stereo.wav, because a two-channel file does not suit Mono mode.
    ASSERT_EQ (listedNames(), "kick.wav, room.wav");
    clickRow (1);
    ASSERT_TRUE (waitFor ([this] { return textOf ("FileChnlsText") == "mono"; }, 2000));
    pumpFor (100);
    writeSnapshot (window, "editor-mono");
}

TEST_F (EditorWindowTest, SnapshotsAtTheSmallestAndTheLargestSize)
{
    prepare (4, 4, Mode::multi);
    ASSERT_TRUE (MN::test::writeFloatWav (folder / "resonances.wav", multiLayoutResonances()));
    auto& window = openEditor (1024, 850);
    chooseDirectory (folder.getPath());
    clickRow (0);
    ASSERT_TRUE (waitFor ([this] { return textOf ("statusLabel") == "Filter loaded."; }, 2000));
    processBlocks (8);
    // Only the last cell, (3, 3), is waited on.
    ASSERT_TRUE (waitFor ([&window] { return window.getGrid().cellAt (3, 3)->view->hasIR; }, 2000));
    window.selectCell ({ 2, 1 });

    // The sizes are 0.8 and 2.4 times the 1024 x 850 design size, rounded down: 819.2 to 819 and
    // 2457.6 to 2457.
    for (const auto& [width, height] : { std::pair { 819, 680 }, std::pair { 2457, 2040 } })
    {
        SCOPED_TRACE (juce::String (width) + " x " + juce::String (height));
        window.setSize (width, height);
        pumpFor (300); // a timer tick or more
        for (auto* child : window.getChildren())
            EXPECT_TRUE (window.getLocalBounds().contains (child->getBounds())) << child->getComponentID();
        ASSERT_NE (window.getZoomView().viewData, nullptr);
        EXPECT_TRUE (window.getZoomView().viewData->hasSpectrum());
        // The selected cell must keep its highlight across the resize.
        EXPECT_TRUE (window.getGrid().cellAt (2, 1)->selected) << "the shown cell lost its highlight";
        writeSnapshot (window, "editor-" + juce::String (width) + "x" + juce::String (height));
    }
}

} // namespace
