/*
 * Handles choosing SOFA measurements by direction for several subcommands. It provides the
 * value-option names, reads --directions or --layout into a DirectionRequest, and reports which
 * measurement each requested direction got. parseDirectionOptions only reads the option texts.
 * reportChosenDirections opens the file's positions and runs the nearest-measurement choice, so it
 * needs a request already filled.
 */
#include "DirectionOptions.h"

#include "ArgumentList.h"

#include "engine/files/NearestMeasurements.h"
#include "engine/files/SofaReader.h"

namespace MN::Cli
{

const std::vector<std::string>& directionValueOptions()
{
    // Built once; callers append these names to their own option lists.
    static const std::vector<std::string> names { "--directions", "--layout" };
    return names;
}

bool parseDirectionOptions (const ArgumentList& args, DirectionRequest& request, std::string& error)
{
    const auto list = args.value ("--directions");
    const auto layout = args.value ("--layout");
    // With neither option the request is left as it was, and that counts as success.
    if (! list && ! layout)
        return true;
    if (list && layout)
        return error = "--directions and --layout exclude each other (a list of directions, or a layout's name)", false;
    // Choosing by direction also excludes naming the measurements directly.
    if (args.has ("--measurements") || args.has ("--measurement"))
        return error = std::string (list ? "--directions" : "--layout") + " chooses the measurements by direction; it excludes "
                     + (args.has ("--measurements") ? "--measurements" : "--measurement"), false;
    std::string why;
    const bool parsed = list ? parseDirectionList (*list, request, why) : parseLayoutName (*layout, request, why);
    if (! parsed)
        return error = std::string (list ? "--directions: " : "--layout: ") + why, false;
    return true;
}

bool reportChosenDirections (const std::string& irPath, const DirectionRequest& request, std::FILE* out, std::string& error)
{
    const SofaPositions positions = SofaReader::readPositions (irPath);
    if (! positions.problem.empty())
        return error = "the directions of the measurements of " + irPath + " cannot be told: " + positions.problem, false;
    const DirectionChoice choice = chooseNearestMeasurements (positions.measurements, request);
    if (! choice.isChosen())
        return error = irPath + ": " + choice.problem, false;
    // Even with no output stream the choice is still checked, so a direction too far from every
    // measurement still fails.
    if (out == nullptr)
        return true;

    std::fprintf (out, "Measurements of %s nearest to %s%s (azimuth/elevation in degrees, azimuth counter-clockwise from ahead):\n",
                  irPath.c_str(), request.layout.empty() ? "" : "layout ", request.describe().c_str());
    for (size_t k = 0; k < choice.matches.size(); ++k)
    {
        const DirectionMatch& match = choice.matches[k];
        // Inputs and measurements are shown counting from 1, hence k + 1 and match.measurement +
        // 1.
        std::fprintf (out, "  input %2zu %-4s asked %-11s measurement %5d at %-11s %s degrees off\n", k + 1, match.name.c_str(),
                      directionText (match.asked).c_str(), match.measurement + 1, directionText (match.found.direction).c_str(),
                      degreesText (match.angle).c_str());
    }
    return true;
}

} // namespace MN::Cli
