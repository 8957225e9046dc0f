#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

struct _XDisplay;

namespace MN::hosttest
{

/** An X window's id (Xlib's Window, kept out of this header: Xlib's macros
    clash with gtest's names). */
using WindowId = unsigned long;

/** The test's own look at the display, as a window manager would look at it:
    which top-level windows are up, their titles, sizes and pixels. It creates
    no atoms, so a bare server stays as bare as the plug-in found it. */
class DisplayWatcher
{
public:
    DisplayWatcher();
    ~DisplayWatcher();
    DisplayWatcher (const DisplayWatcher&) = delete;
    DisplayWatcher& operator= (const DisplayWatcher&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }

    /** Mapped children of the root window; those titled `title` when it is not empty. */
    std::vector<WindowId> mappedTopLevelWindows (const juce::String& title = {}) const;
    /** Every child of the root window, mapped or not. */
    int countTopLevelWindows() const;
    /** One line for each child of the root window: its title, size, class and map state. */
    juce::String describeTopLevelWindows() const;
    juce::String titleOf (WindowId window) const;
    juce::Rectangle<int> boundsOf (WindowId window) const;
    struct Descendant
    {
        int depth = 0; // 1: a child
        juce::Rectangle<int> bounds;
    };
    /** The mapped window nested deepest inside `window` (the first one found at that depth). */
    Descendant deepestMappedDescendant (WindowId window) const;
    /** The window's pixels as the screen shows them, its child windows included. */
    juce::Image capture (WindowId window) const;
    /** A left click at a point of the window, as the server would deliver it. */
    void click (WindowId window, juce::Point<int> position) const;

private:
    _XDisplay* display = nullptr;
};

/** Writes a PNG into the build folder's snapshots/ for people to look at. */
void writeSnapshot (const juce::Image& image, const juce::String& name);

/** Pixels whose red, green or blue differ by more than `tolerance`; every
    pixel counts as different when the sizes differ. */
int countDifferentPixels (const juce::Image& a, const juce::Image& b, int tolerance = 16);

} // namespace MN::hosttest
