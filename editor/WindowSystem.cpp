#include "editor/WindowSystem.h"

#include <atomic>
#include <cstdlib>
#include <initializer_list>

#if defined(__linux__)
 #include <X11/Xlib.h>
#endif

namespace MN
{

void prepareWindowSystem() noexcept
{
#if defined(__linux__)
    static std::atomic<bool> done { false };
    if (done.exchange (true))
        return;
    const char* displayName = std::getenv ("DISPLAY");
    if (displayName == nullptr || *displayName == 0)
        return;
    // Kept open while the plug-in is loaded, as a bare server forgets its atoms
    // when its last client leaves; closed when a host unloads the plug-in, so
    // loading it again does not leave connections behind.
    struct Connection
    {
        ::Display* display = nullptr;
        ~Connection()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }
    };
    static Connection connection { XOpenDisplay (displayName) };
    if (connection.display == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                              "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                              "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "KWM_WIN_DECORATION", "_WIN_HINTS" })
        XInternAtom (connection.display, name, False);
    XSync (connection.display, False);
#endif
}

} // namespace MN
