#include "processor/StatusNews.h"

#include "engine/convolution/Filter.h"

namespace MN
{

int StatusNews::take (const Reading& now) noexcept
{
    auto& seen = seenOf (now.filter);
    int news = now.status & ~seen.status;
    if (now.busyCount != seen.busyCount && now.busyCount > 0 && (now.status & Filter::statusBusy) != 0)
        news |= Filter::statusBusy;
    seen = now;
    lastFilter = now.filter;
    return news;
}

StatusNews::Reading& StatusNews::seenOf (const void* filter) noexcept
{
    for (auto& reading : seen)
        if (reading.filter == filter)
            return reading;
    // A filter not seen before takes the place of the one not looked at last.
    auto& slot = seen[0].filter != lastFilter ? seen[0] : seen[1];
    slot = Reading { filter, 0, 0 };
    return slot;
}

} // namespace MN
