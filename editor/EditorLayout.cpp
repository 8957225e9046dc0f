/*
 * Turns a window size into a scale and, from it, the rectangles of the editor's parts. setScale
 * derives the two scale factors against the design size and hands them to update, which stores the
 * scaled window size, the list height and the four stretching areas. area then answers each part
 * by index: those four from the stored boxes, the rest computed on the spot from W, H and the list
 * height. update must run before area gives sizes other than the design's.
 */
#include "editor/EditorLayout.h"

#include <algorithm>

namespace MN
{

namespace
{
/** Single precision to int, truncating toward zero. */
int truncated (float value) noexcept
{
    return static_cast<int> (value);
}
} // namespace

void EditorLayout::setScale (int width, int height) noexcept
{
    // The width over the design width, e.g. 2048 gives 2.0.
    float x = static_cast<float> (width) * 0.0009765625f;
    float y = static_cast<float> (static_cast<double> (height) / 850.0);
    // Written as a negated comparison so that NaN, like zero or a negative size, falls back to
    // scale 1.
    if (! (x > 0.0f))
        x = 1.0f;
    if (! (y > 0.0f))
        y = 1.0f;
    update (x, y);
}

void EditorLayout::update (float newScaleX, float newScaleY) noexcept
{
    scaleX = newScaleX;
    scaleY = newScaleY;
    W = truncated (scaleX * 1024.0f);
    H = truncated (scaleY * 850.0f);
    // Example at scaleY 2 (height 1700): 300 is capped to 180.
    const int gainHeight = std::min (truncated (scaleY * 150.0f), maxGainGroupHeight);
    // The list grows with the window, but never so far that the panels below
    // it leave the window: their heights are fixed, the gain group's capped.
    const int grownList = truncated (static_cast<float> (H - truncated (scaleY * 150.0f)) * (scaleY - 1.0f) + 200.0f);
    const int roomForList = H - statusLabelRise - columnBottomGap - listTop - panelsBelowList - gainHeight;
    // At scaleY 2, room is 1700 - 47 - 5 - 100 - 341 - 180 = 1027, so the list gets 1027; at scale
    // 1 room is 207 and the list keeps 200.
    listHeight = std::min (grownList, roomForList);
    fileListArea = { 10, listTop, 150, listHeight };
    zoomViewArea = { 170, H - 140, W - 185, 125 };
    matrixArea = { 170, 100, W - 185, H - 255 };
    gainGroupArea = { 15, 0, 140, gainHeight };
}

LayoutBox EditorLayout::area (int index) const noexcept
{
    // No wider than the gain group, which keeps its width.
    const int knob = std::min (truncated (scaleY * 120.0f), maxKnobSide);
    switch (index)
    {
        case fileList:         return fileListArea;
        case irInfoGroup:      return { 15, listHeight + 105, 140, 200 };
        case gainGroup:        return gainGroupArea;
        case modeGroup:        return { W - 245, 21, 150, 45 };
        // Centred in the 140-wide group: at scale 1 the knob is 120 and sits at x 25; from scale
        // 1.17 up it is 140 at x 15.
        case gainKnob:         return { 15 + (140 - knob) / 2, 0, knob, knob };
        case directoryChooser: return { 15, 71, W - 110, 24 };
        case zoomView:         return zoomViewArea;
        case matrix:           return matrixArea;
        case versionLabel:     return { 5, H - 24, 150, 9 };
        // A 220 x 210 box centred in the matrix area.
        case logo:             return { (W - 185 - 220) / 2 + 170, (H - 255 - 210) / 2 + 100, 220, 210 };
        case firstTextButton:  return { W - 90, 10, 75, 24 };
        case modeSelector:     return { W - 238, 36, 135, 24 };
        case statusLabel:      return { 5, H - statusLabelRise, W - 10, 9 };
        case hostRateLabel:    return { 5, H - 38, W - 10, 9 };
        default:               return {};
    }
}

} // namespace MN
