// Where every child of the editor's window lands at the size limits, the
// design size and one size between, found by component ID.

#include "tests/editor/EditorWindowFixture.h"

#include <vector>

namespace
{

using MN::test::EditorWindowTest;

/** A window size with the layout's numbers worked out by hand: the file
    list's height, the gain group's height and the knob's side. */
struct WindowSize
{
    int width;
    int height;
    int listHeight;
    int gainHeight;
    int knob;
};

constexpr WindowSize windowSizes[] = {
    { 819, 680, 67, 120, 96 },       // the smallest window
    { 1024, 850, 200, 150, 120 },    // the design size
    { 1280, 1000, 331, 176, 140 },   // the knob as wide as its group
    { 1640, 1360, 687, 180, 140 },   // the list stops where the panels below it would leave the window
    { 2457, 2040, 1367, 180, 140 },  // the largest
};

struct Placement
{
    const char* id;
    juce::Rectangle<int> bounds;
};

/** The bounds each child must have, from the design's table of bounds. */
std::vector<Placement> expectedPlacements (const WindowSize& size)
{
    const int W = size.width;
    const int H = size.height;
    const int L = size.listHeight;
    const int s = size.knob;
    return {
        { "CreditsButton", { 0, 0, 400, 47 } },
        { "PackButton", { W - 90, 10, 75, 24 } },
        { "ResetButton", { W - 90, 39, 75, 24 } },
        { "RescanButton", { W - 90, 68, 75, 24 } },
        { "DirChooser", { 15, 71, W - 110, 24 } },
        { "ModeGroup", { W - 245, 21, 150, 45 } },
        { "ModeSelector", { W - 238, 36, 135, 24 } },
        { "IRsListBox", { 10, 100, 150, L } },
        { "IrInfoGroup", { 15, L + 105, 140, 146 } },
        { "FileInfoLabel", { 20, L + 120, 130, 36 } },
        { "FileSizeLabel", { 20, L + 158, 65, 18 } },
        { "FileSizeText", { 80, L + 158, 65, 18 } },
        { "FileFsLabel", { 20, L + 178, 65, 18 } },
        { "FileFsText", { 80, L + 178, 65, 18 } },
        { "FileChnlsLabel", { 20, L + 198, 65, 18 } },
        { "FileChnlsText", { 80, L + 198, 65, 18 } },
        { "IrSizeLabel", { 20, L + 218, 65, 18 } },
        { "UserIrSamples", { 80, L + 218, 65, 18 } },
        { "SetupGroup", { 15, L + 256, 140, 180 } },
        { "InputLabel", { 20, L + 271, 65, 18 } },
        { "InputsCombo", { 80, L + 271, 65, 18 } },
        { "OutputLabel", { 20, L + 291, 65, 18 } },
        { "OutputsCombo", { 80, L + 291, 65, 18 } },
        { "FftLabel", { 20, L + 311, 65, 18 } },
        { "FftCombo", { 80, L + 311, 65, 18 } },
        { "ZeroLatencyButton", { 20, L + 331, 100, 24 } },
        { "AutoreloadButton", { 20, L + 356, 130, 24 } },
        { "ReportLatencyButton", { 20, L + 381, 130, 24 } },
        { "ResampleIrsButton", { 20, L + 406, 130, 24 } },
        { "GainGroup", { 15, L + 441, 140, size.gainHeight } },
        { "WetGainSlider", { 15 + (140 - s) / 2, L + 456, s, s } },
        { "IRsTable", { 170, 100, W - 185, H - 255 } },
        { "SpectrumView", { 170, H - 140, W - 185, 125 } },
        { "VersionLabel", { 5, H - 24, 150, 9 } },
        { "statusLabel", { 5, H - 47, W - 10, 9 } },
        { "hostFsLabel", { 5, H - 38, W - 10, 9 } },
    };
}

juce::String describe (const juce::Rectangle<int>& r)
{
    return r.toString();
}

TEST_F (EditorWindowTest, EveryChildLandsWhereTheLayoutPutsItAtEverySize)
{
    prepare (2, 2, MN::PropertiesBase::multi);
    auto& window = openEditor (1024, 850);

    // Every child with a component ID is one the table places.
    juce::StringArray placed;
    for (const auto& placement : expectedPlacements (windowSizes[0]))
        placed.add (placement.id);
    for (auto* child : window.getChildren())
        EXPECT_TRUE (child->getComponentID().isEmpty() || placed.contains (child->getComponentID())) << child->getComponentID();

    // Sizes in an order that grows and shrinks, so no size inherits from the one before.
    for (const int index : { 0, 4, 1, 3, 2, 0 })
    {
        const auto& size = windowSizes[index];
        SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height));
        window.setSize (size.width, size.height);
        MN::test::pumpFor (20);
        ASSERT_EQ (window.getBounds().getWidth(), size.width);
        ASSERT_EQ (window.getBounds().getHeight(), size.height);
        EXPECT_EQ (window.getLayout().getListHeight(), size.listHeight);

        for (const auto& [id, bounds] : expectedPlacements (size))
        {
            auto* child = findWithin (window, id);
            ASSERT_NE (child, nullptr) << id;
            EXPECT_EQ (describe (boundsInWindow (window, *child)), describe (bounds)) << id;
        }
        const auto logo = window.getLayout().area (MN::EditorLayout::logo);
        EXPECT_EQ (describe ({ logo.x, logo.y, logo.width, logo.height }),
                   describe ({ (size.width - 405) / 2 + 170, (size.height - 465) / 2 + 100, 220, 210 }));
    }

    // The worked examples, literally: the smallest window...
    window.setSize (819, 680);
    EXPECT_EQ (describe (boundsInWindow (window, *find<juce::Slider> ("WetGainSlider"))), describe ({ 37, 523, 96, 96 }));
    EXPECT_EQ (describe (window.getGrid().getBounds()), describe ({ 170, 100, 634, 425 }));
    EXPECT_EQ (describe (window.getZoomView().getBounds()), describe ({ 170, 540, 634, 125 }));
    // ...1280 x 1000, where the gain group still ends inside the window...
    window.setSize (1280, 1000);
    EXPECT_EQ (find<juce::GroupComponent> ("GainGroup")->getBottom(), 948);
    // ...and the largest, where the knob stays inside its group and the group above the status line.
    window.setSize (2457, 2040);
    EXPECT_EQ (boundsInWindow (window, *find<juce::Slider> ("WetGainSlider")).getX(), 15);
    EXPECT_EQ (find<juce::GroupComponent> ("GainGroup")->getBottom(), 1988);
    EXPECT_LT (find<juce::GroupComponent> ("GainGroup")->getBottom(), find<juce::Label> ("statusLabel")->getY());
}

TEST_F (EditorWindowTest, EveryControlAndCellStaysInsideTheWindowAtEverySize)
{
    prepare (3, 2, MN::PropertiesBase::multi);
    auto& window = openEditor (1024, 850);
    for (const auto& size : windowSizes)
    {
        SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height));
        window.setSize (size.width, size.height);
        MN::test::pumpFor (20);
        const auto inside = window.getLocalBounds();
        for (auto* child : window.getChildren())
        {
            EXPECT_TRUE (child->isVisible()) << child->getComponentID();
            EXPECT_TRUE (inside.contains (child->getBounds())) << child->getComponentID() << " at " << describe (child->getBounds());
            // A panel's controls lie inside the panel, and so inside the window.
            if (child == &window.getGrid())
                continue;
            for (auto* control : child->getChildren())
                if (control->getComponentID().isNotEmpty())
                {
                    EXPECT_TRUE (control->isVisible()) << control->getComponentID();
                    EXPECT_TRUE (child->getLocalBounds().contains (control->getBounds())) << control->getComponentID();
                }
        }
        // The left column's panels do not overlap each other.
        const char* column[] = { "IRsListBox", "IrInfoGroup", "SetupGroup", "GainGroup", "statusLabel" };
        for (size_t k = 1; k < std::size (column); ++k)
            EXPECT_LE (window.findChildWithID (column[k - 1])->getBottom(), window.findChildWithID (column[k])->getY()) << column[k];

        auto& grid = window.getGrid();
        const auto picture = grid.createComponentSnapshot (grid.getLocalBounds());
        for (int row = 0; row < grid.getNumRows(); ++row)
            for (int col = 0; col < grid.getNumCols(); ++col)
            {
                const auto cell = grid.cellRect (row, col);
                EXPECT_FALSE (cell.isEmpty()) << row << "," << col;
                EXPECT_TRUE (grid.getLocalBounds().contains (cell)) << row << "," << col;
                // Every cell is painted whatever its size (its label on its background).
                int painted = 0;
                for (int y = cell.getY(); y < cell.getBottom(); y += 4)
                    for (int x = cell.getX(); x < cell.getRight(); x += 4)
                        painted += picture.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
                EXPECT_GT (painted, 0) << row << "," << col;
            }
    }
}

TEST_F (EditorWindowTest, TheWindowReopensAtTheSizeItsInstanceLastHad)
{
    prepare (2, 2, MN::PropertiesBase::multi);
    editor.reset (dynamic_cast<MNAudioProcessorEditor*> (processor->createEditor()));
    EXPECT_EQ (editor->getWidth(), 1024) << "a new instance opens at the design size";
    EXPECT_EQ (editor->getHeight(), 850);
    editor.reset();

    openEditor (1500, 1200);
    editor->setSize (1640, 1360); // as the corner resizer or the host does
    editor.reset();

    // Reopened in the same instance, and in another one from the saved state.
    editor.reset (dynamic_cast<MNAudioProcessorEditor*> (processor->createEditor()));
    EXPECT_EQ (editor->getBounds().getWidth(), 1640);
    EXPECT_EQ (editor->getBounds().getHeight(), 1360);
    editor.reset();

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const auto restoredIn = [&state] (int storedSize) {
        MNAudioProcessor other;
        other.setStateInformation (state.getData(), (int) state.getSize());
        if (storedSize != 0)
            other.getProperties().getSettings().setProperty ("GuiSize", storedSize, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> window (other.createEditor());
        return juce::String (window->getWidth()) + "x" + juce::String (window->getHeight());
    };
    EXPECT_EQ (restoredIn (0), "1640x1360");
    // A stored size outside the window's limits opens at the nearest size inside them.
    EXPECT_EQ (restoredIn ((4000 << 16) | 100), "2457x680");
}

} // namespace
