#pragma once

#include "engine/files/Direction.h"

namespace MN
{

/** The listener's own axes, from SOFA's ListenerView (where the listener's
    nose points) and ListenerUp (where the top of the head points), so that a
    source's direction can be told as the listener hears it: azimuth 0 ahead,
    90 to the left ear. A view of zero length takes the file's x axis; an up
    vector of zero length, or along the view, the nearest of z and x that is not. */
class ListenerFrame
{
public:
    /** Looking along x, up along z: the listener's axes are the file's. */
    ListenerFrame() = default;
    ListenerFrame (const Vector3& view, const Vector3& up) noexcept;

    /** A vector of the file's axes in the listener's (front, left, up). */
    Vector3 toListener (const Vector3& v) const noexcept;

private:
    Vector3 front { 1.0, 0.0, 0.0 };
    Vector3 left { 0.0, 1.0, 0.0 };
    Vector3 up { 0.0, 0.0, 1.0 };
};

} // namespace MN
