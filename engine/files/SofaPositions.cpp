#include "engine/files/SofaPositions.h"

#include "engine/files/ListenerFrame.h"
#include "engine/files/NetcdfReading.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <tuple>

namespace MN
{
namespace
{
/** Units as the convention writes them ("degree, degree, metre", "metre"), in
    any case, with or without plurals, American spellings or spaces. */
bool unitsFit (const std::string& units, bool spherical)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char c : units + ",")
    {
        if (c == ',' || c == ' ')
        {
            if (! part.empty())
                parts.push_back (part);
            part.clear();
        }
        else
            part += c;
    }
    const auto isMetre = [] (const std::string& u) { return u == "metre" || u == "metres" || u == "meter" || u == "meters" || u == "m"; };
    const auto isDegree = [] (const std::string& u) { return u == "degree" || u == "degrees"; };
    if (parts.size() == 1)
        return spherical ? false : isMetre (parts[0]);
    if (parts.size() != 3)
        return false;
    if (! spherical)
        return isMetre (parts[0]) && isMetre (parts[1]) && isMetre (parts[2]);
    return isDegree (parts[0]) && isDegree (parts[1]) && isMetre (parts[2]);
}


using namespace netcdf;

constexpr double tiny = 1.0e-9;

std::string lowerCase (std::string text)
{
    for (char& c : text)
        c = (char) std::tolower ((unsigned char) c);
    return text;
}

/** One of the position variables: X x C, or X x C x (I or M), X being its
    own dimension (M, R or E) or I; C holds three coordinates. */
class PositionVariable
{
public:
    /** False with problem set when the variable is there but cannot be used; absent is fine (isGiven() false). */
    bool read (int nc, std::uintmax_t fileBytes, const char* variable, const char* own, size_t ownLength, size_t measurements,
               std::string& problem)
    {
        name = variable;
        std::string inquireProblem;
        if (! inquire (nc, variable, shape, inquireProblem))
            return problem = inquireProblem, inquireProblem.empty();
        const auto fits = [&] (size_t d, const char* expected, size_t length) {
            return (shape.names[d] == "I" && shape.lengths[d] == 1) || (shape.names[d] == expected && shape.lengths[d] == length);
        };
        const size_t dims = shape.names.size();
        const bool shapeFits = isNumeric (shape.type) && (dims == 2 || dims == 3) && fits (0, own, ownLength)
                            && shape.names[1] == "C" && shape.lengths[1] == 3 && (dims == 2 || fits (2, "M", measurements));
        if (! shapeFits)
            return problem = "its " + name + " is laid out " + shape.describe() + ", not " + own + " x C", false;
        // Positions are by measurement in the first dimension of SourcePosition and
        // the listener's variables, in the last of the receivers' and emitters'.
        byMeasurement = (own == std::string ("M") && shape.names[0] == "M") || (dims == 3 && shape.names[2] == "M");
        if (! readDoubles (nc, shape, fileBytes, values))
            return problem = "its " + name + " cannot be read", false;
        for (double value : values)
            if (! std::isfinite (value))
                return problem = "its " + name + " holds values that are not numbers", false;
        std::string typeText;
        type = readText (nc, shape.id, "Type", typeText) ? lowerCase (typeText) : "cartesian";
        if (type != "cartesian" && type != "spherical")
            return problem = "its " + name + " is of type \"" + typeText + "\", not cartesian or spherical", false;
        // The convention's only units: metres, and degrees for spherical angles.
        std::string unitsText;
        if (readText (nc, shape.id, "Units", unitsText) && ! unitsFit (lowerCase (unitsText), type == "spherical"))
            return problem = "its " + name + " is in units \"" + unitsText + "\", not " + (type == "spherical" ? "degree, degree, metre" : "metre"), false;
        given = true;
        return true;
    }

    bool isGiven() const noexcept { return given; }
    bool isSpherical() const noexcept { return type == "spherical"; }
    bool isByMeasurement() const noexcept { return byMeasurement; }
    const std::string& getType() const noexcept { return type; }
    /** Items along the variable's own dimension (1 when it is I). */
    size_t items() const noexcept { return given ? shape.lengths[0] : 0; }

    /** The three coordinates of item k for measurement m, as given. */
    Vector3 raw (size_t k, size_t m) const noexcept
    {
        double c[3] {};
        for (size_t axis = 0; axis < 3; ++axis)
        {
            size_t at = 0;
            for (size_t d = 0; d < shape.names.size(); ++d)
            {
                const std::string& dimension = shape.names[d];
                const size_t index = dimension == "I" ? 0 : dimension == "C" ? axis : dimension == "M" ? m : k;
                at = at * shape.lengths[d] + index;
            }
            c[axis] = values[at];
        }
        return { c[0], c[1], c[2] };
    }

    /** Item k for measurement m as a point in cartesian coordinates. */
    Vector3 point (size_t k, size_t m) const noexcept
    {
        const Vector3 v = raw (k, m);
        return isSpherical() ? pointAt ({ v.x, v.y }, v.z) : v;
    }

    /** Item k for measurement m as a direction vector (a spherical one's distance does not count). */
    Vector3 directionVector (size_t k, size_t m) const noexcept
    {
        const Vector3 v = raw (k, m);
        return isSpherical() ? unitVector ({ v.x, v.y }) : v;
    }

private:
    std::string name;
    Shape shape;
    std::vector<double> values;
    std::string type;
    bool byMeasurement = false;
    bool given = false;
};

Vector3 unitOrZero (const Vector3& v) noexcept
{
    const double length = lengthOf (v);
    return length > tiny ? (1.0 / length) * v : Vector3 {};
}

} // namespace

SofaPositions readSofaPositions (int nc, std::uintmax_t fileBytes, int measurementCount)
{
    SofaPositions positions;
    const size_t measurements = (size_t) std::max (0, measurementCount);
    PositionVariable source, listener, view, up, receivers, emitters;
    std::string& problem = positions.problem;
    if (! source.read (nc, fileBytes, "SourcePosition", "M", measurements, measurements, problem)
        || ! listener.read (nc, fileBytes, "ListenerPosition", "M", measurements, measurements, problem)
        || ! view.read (nc, fileBytes, "ListenerView", "M", measurements, measurements, problem)
        || ! up.read (nc, fileBytes, "ListenerUp", "M", measurements, measurements, problem))
        return positions;
    if (! source.isGiven())
    {
        problem = "it has no SourcePosition variable";
        return positions;
    }

    // Receivers and emitters only describe the file: a problem with them leaves the directions alone.
    std::string ignored;
    for (auto [variable, name, own, target, perMeasurement] :
         { std::tuple { &receivers, "ReceiverPosition", "R", &positions.receivers, &positions.receiversPerMeasurement },
           std::tuple { &emitters, "EmitterPosition", "E", &positions.emitters, &positions.emittersPerMeasurement } })
    {
        int dimension = -1;
        size_t ownLength = 0;
        if (nc_inq_dimid (nc, own, &dimension) == NC_NOERR)
            nc_inq_dimlen (nc, dimension, &ownLength);
        if (variable->read (nc, fileBytes, name, own, ownLength, measurements, ignored) && variable->isGiven())
        {
            for (size_t k = 0; k < variable->items(); ++k)
                target->push_back (variable->point (k, 0));
            *perMeasurement = variable->isByMeasurement();
        }
    }

    positions.sourceType = source.getType();
    positions.viewGiven = view.isGiven();
    positions.viewPerMeasurement = view.isByMeasurement() || up.isByMeasurement();
    for (size_t m = 0; m < measurements; ++m)
    {
        const Vector3 viewVector = view.isGiven() ? view.directionVector (0, m) : Vector3 { 1.0, 0.0, 0.0 };
        const Vector3 upVector = up.isGiven() ? up.directionVector (0, m) : Vector3 { 0.0, 0.0, 1.0 };
        const ListenerFrame frame (viewVector, upVector);
        if (m == 0)
        {
            positions.listenerView = unitOrZero (viewVector);
            positions.listenerUp = unitOrZero (upVector);
        }
        const Vector3 at = source.point (0, m);
        Vector3 relative = listener.isGiven() ? at - listener.point (0, m) : at;
        MeasuredDirection measured;
        measured.distance = lengthOf (relative);
        // A spherical position keeps its angles at distance zero.
        if (measured.distance <= tiny && source.isSpherical())
            relative = source.directionVector (0, m);
        measured.known = lengthOf (relative) > tiny;
        if (measured.known)
            measured.direction = directionOf (frame.toListener (relative));
        positions.measurements.push_back (measured);
    }
    return positions;
}

} // namespace MN
