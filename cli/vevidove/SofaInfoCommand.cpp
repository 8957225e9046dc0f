/*
 * Prints a SOFA file's header, then its listener view, receiver and emitter positions, and a table
 * of each measurement's direction, all on stdout. A header that cannot be read is a failure.
 * Positions that cannot be read are reported in one line, and the command still exits
 * successfully.
 */
#include "SofaInfoCommand.h"

#include "ArgumentList.h"
#include "ExitCodes.h"

#include "engine/files/SofaReader.h"

#include <cstdio>

namespace MN::Cli
{
namespace
{

// %.4g keeps four significant digits. A negative zero from a computation would print as -0, so it
// is shown as 0.
std::string number (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.4g", value);
    return std::string (text) == "-0" ? "0" : text;
}

std::string pointText (const Vector3& v)
{
    return number (v.x) + ", " + number (v.y) + ", " + number (v.z);
}

// An empty list prints nothing. Points are numbered from 1 and separated by semicolons on one
// line, as in "Receivers (x, y, z in metres): 1: 0, 0.09, 0; 2: 0, -0.09, 0".
void printPoints (const char* what, const std::vector<Vector3>& points, bool perMeasurement)
{
    if (points.empty())
        return;
    std::printf ("%s (x, y, z in metres%s):", what, perMeasurement ? ", of measurement 1" : "");
    for (size_t k = 0; k < points.size(); ++k)
        std::printf ("%s %zu: %s", k == 0 ? "" : ";", k + 1, pointText (points[k]).c_str());
    std::printf ("\n");
}

} // namespace

int sofaInfoCommand (const std::vector<std::string>& arguments)
{
    // No options are accepted: both lists are empty, so only the operand is parsed.
    ArgumentList args ({}, {});
    if (! args.parse (arguments))
        return fail ("sofa-info", args.error() + " (see vevidove --help)");
    if (args.operands().size() != 1)
        return fail ("sofa-info", "needs one SOFA FILE, got " + std::to_string (args.operands().size()) + " operands (see vevidove --help)");
    const std::string& path = args.operands()[0];

    const SofaHeader header = SofaReader::readHeader (path);
    if (! header.isReadable())
        return fail ("sofa-info", "cannot read " + path + ": " + header.problem);
    std::printf ("%s: %s at %d Hz\n", path.c_str(), header.describe().c_str(), header.sampleRate);
    std::printf ("Axes: x ahead, y to the left, z up; azimuth counter-clockwise from ahead, elevation up from the horizontal plane\n");

    const SofaPositions positions = SofaReader::readPositions (path);
    // The header has been printed by now, so a file without readable positions still counts as a
    // success.
    if (! positions.problem.empty())
    {
        std::printf ("Measurement directions: none, %s\n", positions.problem.c_str());
        return exitOk;
    }
    if (positions.viewGiven)
        std::printf ("Listener view %s, up %s%s\n", pointText (positions.listenerView).c_str(), pointText (positions.listenerUp).c_str(),
                     positions.viewPerMeasurement ? " (of measurement 1; each measurement has its own)" : "");
    printPoints ("Receivers", positions.receivers, positions.receiversPerMeasurement);
    printPoints ("Emitters", positions.emitters, positions.emittersPerMeasurement);
    std::printf ("Measurements (source %s, seen from the listener):\nmeasurement  azimuth  elevation  distance\n", positions.sourceType.c_str());
    for (size_t m = 0; m < positions.measurements.size(); ++m)
    {
        const MeasuredDirection& measured = positions.measurements[m];
        // A source at the listener's own position has no direction, so its row says so instead of
        // giving angles.
        if (! measured.known)
        {
            std::printf ("%11zu  none: the source is where the listener is\n", m + 1);
            continue;
        }
        // The field widths 11, 7, 9 and 8 line the values up under the header words, for example
        // "measurement" at eleven characters.
        std::printf ("%11zu  %7s  %9s  %8s\n", m + 1, degreesText (measured.direction.azimuth).c_str(),
                     degreesText (measured.direction.elevation).c_str(), number (measured.distance).c_str());
    }
    return exitOk;
}

} // namespace MN::Cli
