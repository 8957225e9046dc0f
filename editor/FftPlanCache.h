#pragma once

#include "engine/kit/RealFft.h"

#include <map>
#include <memory>

namespace MN
{

/** FFT plans shared by every view of one editor, one per size: a plan for
    each of thousands of cells would cost hundreds of megabytes. Message thread. */
class FftPlanCache
{
public:
    /** The plan for size n, made on first use; null when it cannot be made. */
    const RealFft* planFor (int n);

private:
    std::map<int, std::unique_ptr<RealFft>> plans;
};

} // namespace MN
