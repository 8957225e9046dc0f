#pragma once

#include "engine/files/IrPackFile.h"

#include <cstdint>
#include <string>

namespace MN
{

/** What an IR file is, from its header only: for folder scans. */
struct IrFileInfo
{
    enum class Kind { unreadable, soundFile, sofa };

    Kind kind = Kind::unreadable;
    /** SOFA: its convention, also when its layout cannot be read. */
    std::string convention;
    /** "SOFA GeneralFIR, 8 measurements x 2 receivers x 256 samples", or
        "sound file, 2 channels x 1000 frames". */
    std::string description;
    /** The matrix the file maps to. SOFA: measurements (or emitters) x
        receivers. A sound file: outputs = channels; its inputs depend on the
        layout asked for, so they are 0 here. */
    int inputs = 0;
    int outputs = 0;
    /** A sound file's channels; a SOFA file's receivers. */
    int channels = 0;
    int sampleRate = 0;
    /** Frames per channel of a sound file; samples per IR of a SOFA file. */
    int64_t frames = 0;
    /** SOFA: the file's measurements (the SingleRoomMIMOSRIR matrix takes one). */
    int measurements = 0;
    /** A sound file's own record of its layout, when the pack tool wrote it. */
    PackRecord pack;
    /** Why the file cannot be loaded; empty when readable. */
    std::string reason;

    bool isReadable() const noexcept { return kind != Kind::unreadable; }
    bool isSofa() const noexcept { return kind == Kind::sofa; }
};

/** Reads the header of a sound file (libsndfile) or a SOFA file (netCDF),
    never its samples. A SOFA file whose whole matrix is wider than 64 inputs
    is readable: a measurement list or directions make it fit. */
IrFileInfo describeIrFile (const std::string& path);

} // namespace MN
