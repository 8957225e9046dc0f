#pragma once

#include "engine/files/MatrixLoadOptions.h"
#include "engine/files/MatrixSamples.h"
#include "engine/files/NearestMeasurements.h"
#include "engine/files/SofaPositions.h"

#include <string>

namespace MN
{

/** What a SOFA file's header says, read without its IRs. */
struct SofaHeader
{
    enum class Layout
    {
        measurementsToReceivers, // GeneralFIR, SimpleFreeFieldHRIR: M x R x N
        emittersToReceivers      // SingleRoomMIMOSRIR: M x R x E x N (or M x R x N x E)
    };

    std::string convention;
    Layout layout = Layout::measurementsToReceivers;
    int measurements = 0; // M
    int receivers = 0;    // R
    int emitters = 0;     // E (1 for the measurement layouts)
    int irLength = 0;     // N
    int sampleRate = 0;
    /** Why the file cannot be read as a matrix; empty when it can. */
    std::string problem;

    bool isReadable() const noexcept { return problem.empty(); }
    /** Inputs and outputs of the matrix the whole file maps to. */
    int inputs() const noexcept { return layout == Layout::emittersToReceivers ? emitters : measurements; }
    int outputs() const noexcept { return receivers; }
    /** "SOFA GeneralFIR, 8 measurements x 2 receivers x 256 samples". */
    std::string describe() const;
};

struct SofaMatrix
{
    /** The IRs with their delays as leading zeros, all as long as the longest. */
    MatrixSamples matrix;
    SofaHeader header;
    /** What was taken, for the IR info: the header's description, and the
        measurements chosen when not all. */
    std::string description;
    /** When chosen by direction: the measurement taken for each input. */
    DirectionChoice directions;
    /** Why nothing was read; empty when read. */
    std::string problem;
};

/** Reads SOFA files (netCDF-4 on HDF5) through the netCDF C library. Calls
    into the library are serialised, as it is not thread-safe. Every failure
    is a reason without the path; nothing throws. */
class SofaReader
{
public:
    /** Most inputs a matrix can have: more measurements need a selection. */
    static constexpr int maxChannels = 64;
    /** Longest Data.Delay taken, in samples (about 87 s at 48 kHz). */
    static constexpr int maxDelay = 1 << 22;

    /** The dimensions, convention and rate: no IR is read. */
    static SofaHeader readHeader (const std::string& path);
    /** The matrix the selection maps to. */
    static SofaMatrix readMatrix (const std::string& path, const SofaSelection& selection);
    /** Where the file puts its sources (as the listener hears them),
        receivers and emitters; problem says why not, the header's problem first. */
    static SofaPositions readPositions (const std::string& path);
};

/** True for a name ending in ".sofa" (any case) or a file that starts with
    HDF5's signature. */
bool looksLikeSofaFile (const std::string& path);

} // namespace MN
