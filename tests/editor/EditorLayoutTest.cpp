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
    { 819, 680, 88, 120, 96 },       // the smallest window
    { 1024, 850, 200, 150, 120 },    // the design size
    { 1280, 1000, 345, 176, 141 },
    { 2457, 2040, 2552, 360, 288 },  // the largest: the panels below the list fall off the window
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
        { "SetupGroup", { 15, L + 256, 140, 155 } },
        { "InputLabel", { 20, L + 271, 65, 18 } },
        { "InputsCombo", { 80, L + 271, 65, 18 } },
        { "OutputLabel", { 20, L + 291, 65, 18 } },
        { "OutputsCombo", { 80, L + 291, 65, 18 } },
        { "FftLabel", { 20, L + 311, 65, 18 } },
        { "FftCombo", { 80, L + 311, 65, 18 } },
        { "ZeroLatencyButton", { 20, L + 331, 100, 24 } },
        { "AutoreloadButton", { 20, L + 356, 130, 24 } },
        { "ReportLatencyButton", { 20, L + 381, 130, 24 } },
        { "GainGroup", { 15, L + 416, 140, size.gainHeight } },
        { "WetGainSlider", { 15 + (140 - s) / 2, L + 431, s, s } },
        { "IRsTable", { 170, 100, W - 185, H - 255 } },
        { "SpectrumView", { 170, H - 140, W - 185, 125 } },
        { "VersionLabel", { 5, H - 24, 150, 9 } },
        { "statusLabel", { 5, H - 47, W, 9 } },
        { "hostFsLabel", { 5, H - 38, W, 9 } },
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
    for (const int index : { 0, 3, 1, 2, 0 })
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
            auto* child = window.findChildWithID (id);
            ASSERT_NE (child, nullptr) << id;
            EXPECT_EQ (describe (child->getBounds()), describe (bounds)) << id;
        }
        const auto logo = window.getLayout().area (MN::EditorLayout::logo);
        EXPECT_EQ (describe ({ logo.x, logo.y, logo.width, logo.height }),
                   describe ({ (size.width - 405) / 2 + 170, (size.height - 465) / 2 + 100, 220, 210 }));
    }

    // The worked examples, literally: the smallest window...
    window.setSize (819, 680);
    EXPECT_EQ (describe (find<juce::Slider> ("WetGainSlider")->getBounds()), describe ({ 37, 519, 96, 96 }));
    EXPECT_EQ (describe (window.getGrid().getBounds()), describe ({ 170, 100, 634, 425 }));
    EXPECT_EQ (describe (window.getZoomView().getBounds()), describe ({ 170, 540, 634, 125 }));
    // ...1280 x 1000, where the gain group still ends inside the window...
    window.setSize (1280, 1000);
    EXPECT_EQ (find<juce::GroupComponent> ("GainGroup")->getBottom(), 937);
    // ...and the largest, where the knob is pushed past the left edge.
    window.setSize (2457, 2040);
    EXPECT_EQ (find<juce::Slider> ("WetGainSlider")->getX(), -59);
}

} // namespace
