#pragma once

namespace MN
{

/** A rectangle with a remembered vertical step, for placing rows of controls. */
struct LayoutBox
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int step = 0;

    void moveDown (int n) noexcept
    {
        y += n;
        step = n;
    }
    void nextRow() noexcept { y += step; }
    /** Takes other's rectangle and keeps this box's step. */
    void place (const LayoutBox& other) noexcept
    {
        x = other.x;
        y = other.y;
        width = other.width;
        height = other.height;
    }
};

/** Where the editor's parts go for a window size: a design of 1024 x 850
    scaled, most controls fixed in size and anchored, the grid, the zoom view
    and the file list stretching. */
class EditorLayout
{
public:
    enum Area
    {
        fileList = 1,
        irInfoGroup = 2,
        gainGroup = 4,
        modeGroup = 5,
        gainKnob = 6,
        directoryChooser = 7,
        zoomView = 8,
        matrix = 9,
        versionLabel = 11,
        logo = 12,
        firstTextButton = 13,
        modeSelector = 15,
        statusLabel = 17,
        hostRateLabel = 18
    };

    static constexpr int designWidth = 1024;
    static constexpr int designHeight = 850;
    static constexpr int listTop = 100;
    /** From the bottom of the file list to the top of the gain group: the IR
        info and setup groups (with its four toggles), which keep their size. */
    static constexpr int panelsBelowList = 341;
    /** The status line's top, above the window's bottom edge. */
    static constexpr int statusLabelRise = 47;
    /** Between the gain group and the status line, at least. */
    static constexpr int columnBottomGap = 5;
    static constexpr int maxGainGroupHeight = 180;
    static constexpr int maxKnobSide = 140;

    /** Inside the left column and the button stack (pixels, not scaled). */
    static constexpr int buttonStep = 29;        // Pack, Reset, Rescan
    static constexpr int groupGap = 5;           // between the IR info and setup groups
    static constexpr int groupBottomMargin = 15; // below a group's last row
    static constexpr int infoFiguresDrop = 2;    // between the description and the figures
    static constexpr int infoRowStep = 20;
    static constexpr int infoRowHeight = 18;
    static constexpr int infoRowInset = 5;       // from a group's left edge to its rows
    static constexpr int groupFirstRow = 15;     // from a group's top edge to its first row
    static constexpr int infoCellWidth = 65;     // a figure's label, and its value
    static constexpr int infoValueOffset = 60;
    static constexpr int toggleStep = 25;
    static constexpr int toggleHeight = 24;
    static constexpr int toggleWidth = 130;
    static constexpr int narrowToggleWidth = 100; // "Zero Latency"
    static constexpr int setupBottomMargin = 30;  // below the last toggle's top

    /** Scale from a window size; a size that is not positive gives scale 1. */
    void setScale (int width, int height) noexcept;
    void update (float newScaleX, float newScaleY) noexcept;
    /** The area's rectangle (step 0); an unknown index gives an empty box. */
    LayoutBox area (int index) const noexcept;

    int getListHeight() const noexcept { return listHeight; }
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    int W = designWidth;
    int H = designHeight;

private:
    int listHeight = 200;
    LayoutBox fileListArea;
    LayoutBox zoomViewArea;
    LayoutBox matrixArea;
    LayoutBox gainGroupArea;
};

} // namespace MN
