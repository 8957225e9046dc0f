#pragma once

#include "engine/files/DirectionRequest.h"

#include <vector>

namespace MN
{

/** Which part of a SOFA file becomes the matrix. Indices count from 0. */
struct SofaSelection
{
    /** GeneralFIR and SimpleFreeFieldHRIR: the measurements that become the
        inputs, in this order; empty takes them all (at most 64). */
    std::vector<int> measurements;
    /** SingleRoomMIMOSRIR: the one measurement whose emitters become the inputs. */
    int measurement = 0;
    /** GeneralFIR and SimpleFreeFieldHRIR: when not empty, the inputs are the
        measurements nearest to these directions (see NearestMeasurements.h),
        in place of the measurement list. */
    DirectionRequest directions;
};

/** How a matrix file is read. The defaults read it as it is. */
struct MatrixLoadOptions
{
    /** The rate the matrix plays at; 0 takes the file's own rate unchecked. */
    int targetRate = 0;
    /** A file at another rate than targetRate is resampled to it; otherwise refused. */
    bool resample = false;
    SofaSelection sofa;
    /** One-to-One with a single-channel file: its one IR goes on every diagonal
        cell, instead of the diagonal IRs one after another. */
    bool monoIrOnEveryInput = false;
};

} // namespace MN
