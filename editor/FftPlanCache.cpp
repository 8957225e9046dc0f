/*
 * Builds one RealFft plan per size on first request and keeps it for later calls.
 */
#include "editor/FftPlanCache.h"

namespace MN
{

const RealFft* FftPlanCache::planFor (int n)
{
    auto& slot = plans[n];
    if (slot == nullptr)
    {
        auto plan = std::make_unique<RealFft>();
        if (! plan->init (n))
        {
            // operator[] inserted an empty slot; erasing it lets a later call try that size again.
            plans.erase (n);
            return nullptr;
        }
        slot = std::move (plan);
    }
    return slot.get();
}

} // namespace MN
