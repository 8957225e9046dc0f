#pragma once

#include "engine/files/Direction.h"
#include "engine/files/NearestMeasurements.h"

#include <cstdint>
#include <string>
#include <vector>

namespace MN
{

/** Where a SOFA file puts its sources, listener, receivers and emitters. */
struct SofaPositions
{
    /** Per measurement: its source (SourcePosition less ListenerPosition)
        in the axes of the listener's ListenerView and ListenerUp. */
    std::vector<MeasuredDirection> measurements;
    /** SourcePosition's Type: "spherical" or "cartesian". */
    std::string sourceType;
    /** The listener's view and up of the first measurement, as unit vectors
        in the file's axes; whether the file gives them, and per measurement. */
    Vector3 listenerView { 1.0, 0.0, 0.0 };
    Vector3 listenerUp { 0.0, 0.0, 1.0 };
    bool viewGiven = false;
    bool viewPerMeasurement = false;
    /** ReceiverPosition and EmitterPosition of the first measurement, in
        cartesian coordinates (metres); empty when the file has none. */
    std::vector<Vector3> receivers;
    std::vector<Vector3> emitters;
    bool receiversPerMeasurement = false;
    bool emittersPerMeasurement = false;
    /** Why the measurements' directions cannot be told; empty when they can. */
    std::string problem;
};

/** Reads the positions of the open SOFA file nc, of fileBytes bytes and the
    given number of measurements. Under netcdf::libraryMutex. */
SofaPositions readSofaPositions (int nc, std::uintmax_t fileBytes, int measurements);

} // namespace MN
