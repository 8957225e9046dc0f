/*
 * Implements DisplayWatcher over a raw Xlib connection opened from DISPLAY. It lists the root
 * window's children, reads their WM_NAME titles, walks mapped descendants, copies a window's
 * on-screen pixels into a JUCE image and sends synthetic pointer events. Every query goes through
 * the one display pointer, and each method returns an empty result when that connection did not
 * open. The free functions alongside compare images pixel by pixel and write them out as PNGs.
 */
#include "HostWindows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace MN::hosttest
{
namespace
{
    // Returns the position of the mask's lowest set bit, used to shift a colour channel down to
    // bit 0. For a mask of 0xff0000 it returns 16; a zero mask returns 0.
    int shiftOf (unsigned long mask) noexcept
    {
        int shift = 0;
        while (mask != 0 && (mask & 1u) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return shift;
    }

    // Lets unique_ptr release an XImage through XDestroyImage, which frees the image's pixel data
    // along with the structure.
    struct ImageDeleter
    {
        void operator() (XImage* image) const noexcept { XDestroyImage (image); }
    };

    /** The root window's children, bottom to top; false when the server cannot say. */
    bool topLevelWindows (Display* display, std::vector<WindowId>& windows)
    {
        // The vector is cleared first, so a failed query leaves it empty rather than holding an
        // earlier list.
        windows.clear();
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (display == nullptr || XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return false;
        // The ids are copied out before the server's list is freed.
        windows.assign (children, children + count);
        if (children != nullptr)
            XFree (children);
        return true;
    }
}

DisplayWatcher::DisplayWatcher()
{
    if (const char* name = std::getenv ("DISPLAY"); name != nullptr && *name != 0)
        display = XOpenDisplay (name);
}

DisplayWatcher::~DisplayWatcher()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

std::vector<WindowId> DisplayWatcher::mappedTopLevelWindows (const juce::String& title) const
{
    std::vector<WindowId> found;
    std::vector<WindowId> windows;
    if (! topLevelWindows (display, windows))
        return found;
    for (const WindowId window : windows)
    {
        XWindowAttributes attributes {};
        // A window counts only if its attributes can be read and it is viewable, which in X also
        // requires every ancestor to be mapped. An empty title matches any window.
        if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable
            && (title.isEmpty() || titleOf (window) == title))
            found.push_back (window);
    }
    return found;
}

int DisplayWatcher::countTopLevelWindows() const
{
    std::vector<WindowId> windows;
    // Returning -1 tells a failed query apart from a display with no top-level windows.
    return topLevelWindows (display, windows) ? (int) windows.size() : -1;
}

juce::String DisplayWatcher::describeTopLevelWindows() const
{
    juce::String text;
    std::vector<WindowId> windows;
    // A failed query leaves the list empty, so the text is empty too. A window whose attributes
    // cannot be read prints as 0x0 and unmapped, because the attributes start zeroed.
    topLevelWindows (display, windows);
    for (const WindowId window : windows)
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, window, &attributes);
        text << "\"" << titleOf (window) << "\" " << attributes.width << "x" << attributes.height
             << (attributes.c_class == InputOnly ? " input-only" : "")
             << (attributes.map_state == IsViewable ? " mapped" : " unmapped") << "\n";
    }
    return text;
}

juce::String DisplayWatcher::titleOf (WindowId window) const
{
    // WM_NAME is a predefined atom; JUCE stores the title there as UTF-8.
    XTextProperty property {};
    // Returns an empty string both when the window has no WM_NAME and when the connection is not
    // open.
    if (display == nullptr || XGetWMName (display, window, &property) == 0 || property.value == nullptr)
        return {};
    // nitems supplies the byte count, so the title is not read up to a terminator.
    const auto title = juce::String::fromUTF8 (reinterpret_cast<const char*> (property.value), (int) property.nitems);
    XFree (property.value);
    return title;
}

juce::Rectangle<int> DisplayWatcher::boundsOf (WindowId window) const
{
    XWindowAttributes attributes {};
    if (display == nullptr || XGetWindowAttributes (display, window, &attributes) == 0)
        return {};
    // The x and y attributes are relative to the window's parent, not to the root.
    return { attributes.x, attributes.y, attributes.width, attributes.height };
}

DisplayWatcher::Descendant DisplayWatcher::deepestMappedDescendant (WindowId window) const
{
    // A depth of 0 with empty bounds means no mapped child was found.
    Descendant deepest;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (display == nullptr || XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return deepest;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        auto found = deepestMappedDescendant (children[i]);
        // A child with no mapped children of its own ends its branch, so its own bounds, relative
        // to its parent, are recorded.
        if (found.depth == 0)
            found.bounds = { attributes.x, attributes.y, attributes.width, attributes.height };
        // Each level adds one on the way back up, so a grandchild gives depth 2. Ties keep the
        // earlier child, because only a strictly greater depth replaces it.
        if (++found.depth > deepest.depth)
            deepest = found;
    }
    if (children != nullptr)
        XFree (children);
    return deepest;
}

juce::Image DisplayWatcher::capture (WindowId window) const
{
    // The server only gives pixels of a mapped window's part on the screen.
    XWindowAttributes attributes {}, rootAttributes {};
    if (display == nullptr || XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable
        || XGetWindowAttributes (display, DefaultRootWindow (display), &rootAttributes) == 0)
        return {};
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    // The window's origin is placed on the root so that the part off screen can be clipped away.
    // For example, a 300-wide window at root x -100 on a 1024-wide screen keeps 200 columns, which
    // start at window x 100 after translating back.
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &rootX, &rootY, &child);
    const auto onScreen = juce::Rectangle<int> (rootX, rootY, attributes.width, attributes.height)
                              .getIntersection ({ 0, 0, rootAttributes.width, rootAttributes.height });
    if (onScreen.isEmpty())
        return {};
    const auto bounds = onScreen.translated (-rootX, -rootY);
    // Flushes this connection's pending requests and waits for the server to handle them before
    // the pixels are read.
    XSync (display, False);
    const std::unique_ptr<XImage, ImageDeleter> pixels (XGetImage (display, window, bounds.getX(), bounds.getY(),
                                                                   (unsigned) bounds.getWidth(), (unsigned) bounds.getHeight(),
                                                                   AllPlanes, ZPixmap));
    if (pixels == nullptr)
        return {};

    // Each channel is masked and shifted down to bit 0, then cast to 8 bits. With 24-bit masks,
    // each channel maps straight onto 0 to 255.
    const int redShift = shiftOf (pixels->red_mask), greenShift = shiftOf (pixels->green_mask), blueShift = shiftOf (pixels->blue_mask);
    // Pixels are read one at a time with XGetPixel, which handles the image's byte order and bits
    // per pixel.
    juce::Image image (juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), false);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < bounds.getHeight(); ++y)
        for (int x = 0; x < bounds.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (pixels.get(), x, y);
            out.setPixelColour (x, y, juce::Colour ((juce::uint8) ((pixel & pixels->red_mask) >> redShift),
                                                    (juce::uint8) ((pixel & pixels->green_mask) >> greenShift),
                                                    (juce::uint8) ((pixel & pixels->blue_mask) >> blueShift)));
        }
    return image;
}

void DisplayWatcher::click (WindowId window, juce::Point<int> position) const
{
    if (display == nullptr)
        return;
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    // Computes the same point relative to the root, for the events' x_root and y_root fields.
    XTranslateCoordinates (display, window, DefaultRootWindow (display), position.x, position.y, &rootX, &rootY, &child);

    // The pointer arrives first, as it would from a mouse.
    XEvent motion {};
    // The fields follow XMotionEvent's order: the target as the event window, no subwindow, no
    // buttons held, and not a hint.
    motion.xmotion = { MotionNotify, 0, True, display, window, DefaultRootWindow (display), None, CurrentTime,
                       position.x, position.y, rootX, rootY, 0, NotifyNormal, True };
    // The server marks events sent this way as synthetic; delivery goes to clients that select the
    // given mask on the window.
    XSendEvent (display, window, True, PointerMotionMask, &motion);

    for (const int type : { ButtonPress, ButtonRelease })
    {
        XEvent event {};
        // The release reports Button1Mask in its state because the button was down just before it,
        // as real releases do; the press has no buttons held yet.
        event.xbutton = { type, 0, True, display, window, DefaultRootWindow (display), None, CurrentTime,
                          position.x, position.y, rootX, rootY, type == ButtonRelease ? (unsigned) Button1Mask : 0u,
                          Button1, True };
        XSendEvent (display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        // Each event has reached the server before the next one is sent and before click returns.
        XSync (display, False);
    }
}

void writeSnapshot (const juce::Image& image, const juce::String& name)
{
    // An invalid image, such as capture returns on failure, writes nothing.
    if (! image.isValid())
        return;
    const juce::File folder (VEVIDOVE_SNAPSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    // JUCE's FileOutputStream appends to an existing file, so the old snapshot is deleted first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

int countDifferentPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    // Images of different sizes count as entirely different, using the larger of the two areas.
    // For example, 400x200 against 400x180 gives 80000.
    if (a.getBounds() != b.getBounds())
        return std::max (a.getWidth() * a.getHeight(), b.getWidth() * b.getHeight());
    int different = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            // A pixel counts once if any of red, green or blue differs by more than tolerance, and
            // alpha is ignored. With the default of 16, a difference of 16 still matches and 17
            // does not.
            if (std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance
                || std::abs (p.getBlue() - q.getBlue()) > tolerance)
                ++different;
        }
    return different;
}

} // namespace MN::hosttest
