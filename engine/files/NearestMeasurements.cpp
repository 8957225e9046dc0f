/*
 * Matches each requested direction to the known measurement at the smallest angle, in request
 * order; if any direction has no known measurement or its nearest lies beyond limitDegrees, the
 * whole choice is dropped with a reason. measurements() and inputNames() then read the matches in
 * that order.
 */
#include "engine/files/NearestMeasurements.h"

namespace MN
{

std::vector<int> DirectionChoice::measurements() const
{
    std::vector<int> chosen;
    for (const DirectionMatch& match : matches)
        chosen.push_back (match.measurement);
    return chosen;
}

std::vector<std::string> DirectionChoice::inputNames() const
{
    std::vector<std::string> names;
    for (const DirectionMatch& match : matches)
        names.push_back ((match.name.empty() ? "" : match.name + " ") + directionText (match.found.direction));
    return names;
}

DirectionChoice chooseNearestMeasurements (const std::vector<MeasuredDirection>& measured, const DirectionRequest& request, double limitDegrees)
{
    DirectionChoice choice;
    for (size_t input = 0; input < request.directions.size(); ++input)
    {
        DirectionMatch match;
        match.asked = request.directions[input];
        // Names shorter than the directions leave the later inputs unnamed.
        match.name = input < request.names.size() ? request.names[input] : std::string();
        for (size_t m = 0; m < measured.size(); ++m)
        {
            if (! measured[m].known)
                continue;
            const double angle = angleBetween (match.asked, measured[m].direction);
            // Equally near ones differ by rounding only: the first of them wins, whatever the rounding.
            if (match.measurement < 0 || angle < match.angle - 1.0e-9)
            {
                match.measurement = (int) m;
                match.found = measured[m];
                match.angle = angle;
            }
        }
        // Inputs are counted from 1 in the message, as are measurements below.
        const std::string asked = "direction " + directionText (match.asked) + " (input " + std::to_string (input + 1)
                                + (match.name.empty() ? "" : ", " + match.name) + ")";
        if (match.measurement < 0)
        {
            choice.problem = "its measurements give no direction for " + asked;
            // Matches already found are cleared, so a refused choice never holds part of the
            // inputs.
            choice.matches.clear();
            return choice;
        }
        // A nearest angle exactly at the limit is accepted.
        if (match.angle > limitDegrees)
        {
            choice.problem = asked + " is " + degreesText (match.angle) + " degrees from the nearest measurement, "
                           + directionText (match.found.direction) + " (measurement " + std::to_string (match.measurement + 1)
                           + "); at most " + degreesText (limitDegrees) + " degrees are taken";
            choice.matches.clear();
            return choice;
        }
        choice.matches.push_back (match);
    }
    return choice;
}

} // namespace MN
