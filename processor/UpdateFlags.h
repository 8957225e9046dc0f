#pragma once

#include <atomic>

namespace MN
{

/** Process-wide hints from the processors to the editor's timer, which reads and
    clears them. A lost or doubled hint only costs or saves one refresh. */
struct UpdateFlags
{
    static inline std::atomic<bool> refreshPending { false };    // filter state and IR length
    static inline std::atomic<bool> infoUpdatePending { false }; // the IR information box
    static inline std::atomic<bool> ioChangePending { false };   // channel counts changed
    static inline std::atomic<bool> modeChangePending { false }; // mode changed

    static void clearAll() noexcept
    {
        refreshPending = false;
        infoUpdatePending = false;
        ioChangePending = false;
        modeChangePending = false;
    }
};

} // namespace MN
