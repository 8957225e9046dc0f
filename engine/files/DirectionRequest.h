#pragma once

#include "engine/files/Direction.h"

#include <string>
#include <vector>

namespace MN
{

/** The directions wanted for a matrix's inputs, in input order: a named
    speaker layout, or a list "az/el[,az/el...]" in degrees. Empty: none asked for. */
struct DirectionRequest
{
    /** Most directions a request holds: one per input. */
    static constexpr int maxDirections = 64;

    /** The layout's name; empty for a list. */
    std::string layout;
    std::vector<Direction> directions;
    /** Per direction: the speaker's name in a layout, otherwise empty. */
    std::vector<std::string> names;

    bool empty() const noexcept { return directions.empty(); }
    int size() const noexcept { return (int) directions.size(); }
    /** What parses back to this request: the layout's name, or the list. */
    std::string text() const;
    /** "7.0.4", or "3 directions". */
    std::string describe() const;
};

/** A layout's name or a direction list, as parseDirectionList and
    parseLayoutName take them; false with `error` saying why. */
bool parseDirectionRequest (const std::string& text, DirectionRequest& request, std::string& error);

/** "30/0,-30/0": azimuth/elevation pairs in degrees, the azimuth
    counter-clockwise from the front (any value, taken modulo 360), the
    elevation from -90 to 90; spaces around the numbers are allowed. At most 64. */
bool parseDirectionList (const std::string& text, DirectionRequest& request, std::string& error);

/** One of the named layouts (see SpeakerLayout.h). */
bool parseLayoutName (const std::string& name, DirectionRequest& request, std::string& error);

} // namespace MN
