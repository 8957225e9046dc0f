#pragma once

#include <string>

namespace MN
{

/** A point or a vector in SOFA's cartesian coordinates: x to the front, y to
    the left, z up, in metres. */
struct Vector3
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

inline Vector3 operator- (const Vector3& a, const Vector3& b) noexcept { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
inline Vector3 operator* (double s, const Vector3& v) noexcept { return { s * v.x, s * v.y, s * v.z }; }
inline double dot (const Vector3& a, const Vector3& b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 cross (const Vector3& a, const Vector3& b) noexcept
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}
double lengthOf (const Vector3& v) noexcept;

/** A direction as SOFA's spherical coordinates give it, in degrees: the
    azimuth counter-clockwise from the front (90 is to the left, -90 to the
    right), the elevation up from the horizontal plane (90 is straight up). */
struct Direction
{
    double azimuth = 0.0;
    double elevation = 0.0;
};

/** The great-circle angle between two directions, in degrees (0 to 180). */
double angleBetween (const Direction& a, const Direction& b) noexcept;
/** The unit vector pointing in a direction. */
Vector3 unitVector (const Direction& direction) noexcept;
/** The point at a direction and distance: SOFA's spherical coordinates in cartesian ones. */
Vector3 pointAt (const Direction& direction, double distance) noexcept;
/** The direction of a vector: azimuth -180 to 180, elevation -90 to 90. (0, 0) for the zero vector. */
Direction directionOf (const Vector3& v) noexcept;

/** "30/0", "-22.5/45": azimuth/elevation in degrees, at most one decimal,
    the azimuth from -180 to 180. */
std::string directionText (const Direction& direction);
/** Degrees with at most one decimal: "0", "12.3". */
std::string degreesText (double degrees);

} // namespace MN
