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
        setupGroup = 3,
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
        firstInfoRow = 16,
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
