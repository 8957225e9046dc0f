/*
 * Builds an orthonormal listener frame and rotates file vectors into it: the view becomes front,
 * up loses its part along front, and left is up × front.
 */
#include "engine/files/ListenerFrame.h"

#include <algorithm>
#include <cmath>

namespace MN
{
namespace
{
constexpr double tiny = 1.0e-9;

/** up without its part along front (a unit vector), scaled to unit length; zero length when parallel. */
Vector3 perpendicularPart (const Vector3& vector, const Vector3& unitFront) noexcept
{
    const Vector3 rest = vector - dot (vector, unitFront) * unitFront;
    const double length = lengthOf (rest);
    // The threshold scales with the vector's length, so a long, nearly parallel vector still
    // counts as parallel.
    return length > tiny * std::max (1.0, lengthOf (vector)) ? (1.0 / length) * rest : Vector3 {};
}
} // namespace

ListenerFrame::ListenerFrame (const Vector3& view, const Vector3& givenUp) noexcept
{
    const double viewLength = lengthOf (view);
    if (! (viewLength > tiny) || ! std::isfinite (viewLength))
        return;
    front = (1.0 / viewLength) * view;
    up = perpendicularPart (givenUp, front);
    for (const Vector3& fallback : { Vector3 { 0.0, 0.0, 1.0 }, Vector3 { 1.0, 0.0, 0.0 } })
        if (lengthOf (up) == 0.0)
            up = perpendicularPart (fallback, front);
    // Example: front x, up z gives left = z × x = y, the default axes.
    left = cross (up, front);
}

Vector3 ListenerFrame::toListener (const Vector3& v) const noexcept
{
    return { dot (v, front), dot (v, left), dot (v, up) };
}

} // namespace MN
