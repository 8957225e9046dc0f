#pragma once

#include "engine/convolution/ConvolutionLevel.h"

#include <cstdint>
#include <vector>

namespace MN
{

/** Where a filter's periods stand between two blocks: the period counter,
    the work a period still owes and the current dispatch's share of it.

    Everything here refers to one plan's levels, so it is built anew
    whenever the levels are: a filter rebuilt between two blocks owes
    nothing to its old plan and reads none of its freed levels.

    Threading: built off the audio thread (allocates); afterwards touched by
    the audio thread only, between dispatches. */
struct PeriodSchedule
{
    PeriodSchedule() = default;
    /** Room for the most level units one period can list. */
    explicit PeriodSchedule (int maxUnitsPerPeriod) : units (static_cast<size_t> (maxUnitsPerPeriod)) {}

    bool owesUnits() const noexcept { return unitsDone < unitCount; }

    std::vector<LevelUnit> units;     // the current period's level units
    int64_t periodIndex = 0;          // periods since the filter started: years at any period
    int tailPending = 0;              // the newest input's first partition not yet added
    int unitCount = 0;                // level units the last period listed
    int unitsDone = 0;                // of them, started in a dispatch
    int unitsFrom = 0;                // the current dispatch's first unit
    double deferredUnitsWork = 0.0;   // work of the units left for later blocks
    double doneThisPeriod = 0.0;      // work of this period's slices so far
    double dispatchWork = 0.0;        // estimated work of the current dispatch
    bool transformingInputs = false;  // the current dispatch's jobs are input transforms
    bool periodJobsPending = false;   // the inputs are transformed, the period's jobs not yet started
};

} // namespace MN
