/*
 * Turns text into a DirectionRequest: either the name of a known speaker layout, whose speakers
 * give the directions and names, or a comma-separated list of azimuth/elevation pairs.
 * parseDirectionRequest picks one of the two parsers, and text() and describe() turn a request
 * back into words. Each parser builds its result in a local request and moves it into `request`
 * only on success, so on failure `request` is left as it was and `error` says why.
 */
#include "engine/files/DirectionRequest.h"

#include "engine/files/SpeakerLayout.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace MN
{
namespace
{
// Strips spaces and tabs from both ends, giving an empty string when nothing else is left.
std::string trimmed (const std::string& text)
{
    const size_t first = text.find_first_not_of (" \t");
    if (first == std::string::npos)
        return {};
    // The length runs from the first to the last kept character: " 30 " has first 1 and last 2, so
    // it gives "30".
    return text.substr (first, text.find_last_not_of (" \t") - first + 1);
}

/** A whole finite number in the classic locale, so "0.5" means the same everywhere. */
bool parseNumber (const std::string& text, double& value)
{
    const std::string number = trimmed (text);
    std::istringstream stream (number);
    stream.imbue (std::locale::classic());
    stream >> std::noskipws >> value;
    // The stream must have reached its end, so trailing text such as "30deg" or "3 0" fails.
    // isfinite refuses an infinite or NaN result.
    return ! number.empty() && ! stream.fail() && stream.eof() && std::isfinite (value);
}

// Every known layout's name, joined with ", ", for the error that lists the choices.
std::string layoutNames()
{
    std::string names;
    for (const SpeakerLayout& layout : speakerLayouts())
        names += (names.empty() ? "" : ", ") + layout.name;
    return names;
}

/** "7.1.4" for "7.0.4": a name that differs from a layout's by an LFE. */
const SpeakerLayout* layoutWithoutLfe (const std::string& name)
{
    // Only the first ".1" is replaced: "5.1" looks up "5.0".
    const size_t point = name.find (".1");
    if (point == std::string::npos)
        return nullptr;
    return findSpeakerLayout (name.substr (0, point) + ".0" + name.substr (point + 2));
}
} // namespace

// A layout request gives its name. A list request gives each direction as directionText writes it,
// joined by commas.
std::string DirectionRequest::text() const
{
    if (! layout.empty())
        return layout;
    std::string list;
    for (const Direction& direction : directions)
        list += (list.empty() ? "" : ",") + directionText (direction);
    return list;
}

std::string DirectionRequest::describe() const
{
    if (! layout.empty())
        return layout;
    // An empty request reads "0 directions".
    return std::to_string (directions.size()) + (directions.size() == 1 ? " direction" : " directions");
}

// An empty text, or one with a trailing comma, ends in an empty item, which has no '/' and is
// refused. The loop runs while `at` <= size for exactly this reason.
bool parseDirectionList (const std::string& text, DirectionRequest& request, std::string& error)
{
    DirectionRequest parsed;
    size_t at = 0;
    while (at <= text.size())
    {
        // When no comma is left, find gives npos and min clamps it to the end. `at` then passes
        // the end and the loop stops.
        const size_t comma = std::min (text.find (',', at), text.size());
        const std::string item = text.substr (at, comma - at);
        const size_t slash = item.find ('/');
        Direction direction;
        // The item splits at its first '/', so "30/0/5" leaves "0/5" as the elevation, which
        // fails. The azimuth is not range-checked here.
        if (slash == std::string::npos || ! parseNumber (item.substr (0, slash), direction.azimuth)
            || ! parseNumber (item.substr (slash + 1), direction.elevation))
            return error = "'" + trimmed (item) + "' is not a direction: each is azimuth/elevation in degrees, as in 30/0,-30/0", false;
        if (direction.elevation < -90.0 || direction.elevation > 90.0)
            return error = "'" + trimmed (item) + "' has an elevation outside -90 to 90 degrees", false;
        // The count is checked before the push, so 64 items are accepted and a 65th is refused.
        if (parsed.size() == DirectionRequest::maxDirections)
            return error = "the list names more than the " + std::to_string (DirectionRequest::maxDirections) + " inputs a matrix can have", false;
        parsed.directions.push_back (direction);
        // Keeps names parallel to directions, one empty name per list entry.
        parsed.names.emplace_back();
        at = comma + 1;
    }
    request = std::move (parsed);
    return true;
}

bool parseLayoutName (const std::string& name, DirectionRequest& request, std::string& error)
{
    if (const SpeakerLayout* layout = findSpeakerLayout (name))
    {
        DirectionRequest parsed;
        // Stores the layout's own name, not the text that was given.
        parsed.layout = layout->name;
        for (const auto& speaker : layout->speakers)
        {
            parsed.directions.push_back (speaker.direction);
            parsed.names.push_back (speaker.name);
        }
        request = std::move (parsed);
        return true;
    }
    // Suggests the layout that has ".0" in place of ".1" before falling back to the list of every
    // name.
    if (const SpeakerLayout* withoutLfe = layoutWithoutLfe (name))
        return error = "layout " + name + " has an LFE channel, which has no direction: take " + withoutLfe->name
                     + " and route the LFE past the convolver, or give a direction list with a direction for it", false;
    return error = "there is no layout called '" + name + "' (" + layoutNames() + ")", false;
}

bool parseDirectionRequest (const std::string& text, DirectionRequest& request, std::string& error)
{
    // A direction always holds a '/', a layout's name never does.
    return text.find ('/') != std::string::npos ? parseDirectionList (text, request, error) : parseLayoutName (trimmed (text), request, error);
}

} // namespace MN
