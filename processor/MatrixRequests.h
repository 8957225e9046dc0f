#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace MN
{

/** The newest request for a whole matrix, whatever its road: the user's pick,
    a restored state, a mode change, a host rate change, an autoreload. A
    request that is no longer the newest when its load comes gives way, so an
    older one never lands over a newer one.

    Threading: any thread but the audio thread. */
class MatrixRequests
{
public:
    struct Request
    {
        /** The file wanted; empty: none, the matrix stays silent. */
        juce::String path;
        /** The mode its layout is read in (PropertiesBase's modes). */
        int mode = 0;
        /** A SOFA file's measurements by direction: a layout's name or a direction list; empty: as the file holds them. */
        juce::String sofaDirections;
        /** 0: no request yet. */
        uint64_t number = 0;
    };

    /** path, in mode, is wanted from now on. */
    Request make (const juce::String& path, int mode, const juce::String& sofaDirections = {})
    {
        const std::lock_guard<std::mutex> guard (lock);
        latest = { path, mode, sofaDirections, latest.number + 1 };
        newestNumber.store (latest.number, std::memory_order_release);
        return latest;
    }

    Request newest() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return latest;
    }

    bool isNewest (const Request& request) const noexcept
    {
        return request.number != 0 && newestNumber.load (std::memory_order_acquire) == request.number;
    }

private:
    mutable std::mutex lock;
    Request latest;
    std::atomic<uint64_t> newestNumber { 0 };
};

} // namespace MN
