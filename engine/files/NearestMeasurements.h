#pragma once

#include "engine/files/DirectionRequest.h"

#include <string>
#include <vector>

namespace MN
{

/** Where a measurement's source is as the listener hears it. */
struct MeasuredDirection
{
    Direction direction;
    /** From the listener, in the file's units (metres). */
    double distance = 0.0;
    /** False when the file puts the source where the listener is: no direction. */
    bool known = false;
};

/** The measurement taken for one direction asked for. */
struct DirectionMatch
{
    Direction asked;
    /** The speaker's name in a layout, otherwise empty. */
    std::string name;
    /** Counted from 0. */
    int measurement = -1;
    MeasuredDirection found;
    /** Between asked and found, in degrees. */
    double angle = 0.0;
};

/** The measurements chosen for a request, or why none were. */
struct DirectionChoice
{
    std::vector<DirectionMatch> matches;
    std::string problem;

    bool isChosen() const noexcept { return problem.empty() && ! matches.empty(); }
    /** The measurements, in input order. */
    std::vector<int> measurements() const;
    /** "L 30/0" or "30/0" per input: the name asked for and the direction found. */
    std::vector<std::string> inputNames() const;
};

/** A direction farther than this from every measurement is refused. */
constexpr double maxDirectionErrorDegrees = 10.0;

/** For each direction of the request, the measurement nearest to it by
    great-circle angle (the first of equally near ones). A direction farther
    than limitDegrees from every measurement refuses the whole request, with
    a reason naming it and its nearest measurement. */
DirectionChoice chooseNearestMeasurements (const std::vector<MeasuredDirection>& measured, const DirectionRequest& request,
                                           double limitDegrees = maxDirectionErrorDegrees);

} // namespace MN
