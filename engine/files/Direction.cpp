#include "engine/files/Direction.h"

#include <cmath>
#include <cstdio>

namespace MN
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double radians (double degrees) noexcept { return degrees * pi / 180.0; }
constexpr double degrees (double radians) noexcept { return radians * 180.0 / pi; }
} // namespace

double lengthOf (const Vector3& v) noexcept
{
    return std::sqrt (dot (v, v));
}

Vector3 unitVector (const Direction& direction) noexcept
{
    return pointAt (direction, 1.0);
}

Vector3 pointAt (const Direction& direction, double distance) noexcept
{
    // Whole turns first: the angle of a huge azimuth survives, its radians would not.
    const double azimuth = radians (std::fmod (direction.azimuth, 360.0));
    const double elevation = radians (direction.elevation);
    return { distance * std::cos (elevation) * std::cos (azimuth), distance * std::cos (elevation) * std::sin (azimuth),
             distance * std::sin (elevation) };
}

Direction directionOf (const Vector3& v) noexcept
{
    const double horizontal = std::hypot (v.x, v.y);
    if (horizontal == 0.0 && v.z == 0.0)
        return {};
    return { horizontal == 0.0 ? 0.0 : degrees (std::atan2 (v.y, v.x)), degrees (std::atan2 (v.z, horizontal)) };
}

double angleBetween (const Direction& a, const Direction& b) noexcept
{
    // atan2 of the cross and dot products keeps small angles exact, where acos of the dot product loses them.
    const Vector3 u = unitVector (a);
    const Vector3 v = unitVector (b);
    return degrees (std::atan2 (lengthOf (cross (u, v)), dot (u, v)));
}

std::string degreesText (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.1f", value);
    std::string result (text);
    if (result.size() > 2 && result.compare (result.size() - 2, 2, ".0") == 0)
        result.resize (result.size() - 2);
    return result == "-0" ? "0" : result;
}

std::string directionText (const Direction& direction)
{
    double azimuth = std::remainder (direction.azimuth, 360.0);
    if (azimuth <= -180.0 + 0.05)
        azimuth += 360.0; // the back is 180, not -180
    return degreesText (azimuth) + "/" + degreesText (direction.elevation);
}

} // namespace MN
