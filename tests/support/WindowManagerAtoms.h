#pragma once

#include <X11/Xlib.h>

#include <cstdlib>

namespace MN::test
{

/** A bare X server (Xvfb without a window manager) lacks the atoms a window
    manager creates; JUCE looks them up without creating them and then sets
    window properties with atom 0, which ends the process with an X error.
    Creating them first gives the server what every desktop has. */
inline void internWindowManagerAtoms()
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        return;
    // Kept reachable for the life of the process: a server resets, forgetting
    // its atoms, when its last client leaves.
    static ::Display* connection = nullptr;
    if (connection != nullptr)
        return;
    connection = XOpenDisplay (display);
    if (connection == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                              "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                              "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "KWM_WIN_DECORATION", "_WIN_HINTS" })
        XInternAtom (connection, name, False);
    XSync (connection, False);
}

} // namespace MN::test
