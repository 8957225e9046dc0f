#pragma once

namespace MN
{

/** Before the first window: gives a bare X server (one without a window
    manager, such as a test display) the window-manager atoms every desktop
    has. JUCE looks them up without creating them and would otherwise set
    window properties with atom 0, an X error that ends the host. Once per
    process; nothing without a display or on other systems. */
void prepareWindowSystem() noexcept;

} // namespace MN
