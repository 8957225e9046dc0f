/*
 * Describes an IR file from its header, without reading samples. Folders are refused first, SOFA
 * files go to SofaReader::readHeader, and everything else is opened with libsndfile. When the file
 * cannot be loaded, kind stays unreadable and reason says why.
 */
#include "engine/files/IrFileInfo.h"

#include "engine/files/SofaReader.h"
#include "engine/kit/SoundFile.h"

#include <filesystem>
#include <sndfile.h>

namespace MN
{
namespace
{

IrFileInfo describeSofaFile (const std::string& path)
{
    const SofaHeader header = SofaReader::readHeader (path);
    IrFileInfo info;
    // The convention is copied before the readability check, so it is reported even when the
    // layout cannot be read.
    info.convention = header.convention;
    if (! header.isReadable())
    {
        info.reason = header.problem;
        return info;
    }
    info.kind = IrFileInfo::Kind::sofa;
    info.description = header.describe();
    info.inputs = header.inputs();
    info.outputs = header.outputs();
    info.channels = header.receivers;
    info.sampleRate = header.sampleRate;
    info.frames = header.irLength;
    info.measurements = header.measurements;
    return info;
}

IrFileInfo describeSoundFile (const std::string& path)
{
    IrFileInfo info;
    // libsndfile expects a zeroed SF_INFO when opening for reading.
    SF_INFO format {};
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &format);
    if (file == nullptr)
    {
        info.reason = SoundFile::openFailure (path);
        return info;
    }
    // The pack record is read before closing and kept even when the file is then refused for
    // holding no samples.
    info.pack = readPackRecord (file);
    sf_close (file);
    // This is checked after sf_close, so the file is closed on this path too.
    if (format.frames <= 0)
    {
        info.reason = "the file holds no samples";
        return info;
    }
    info.kind = IrFileInfo::Kind::soundFile;
    // inputs stays 0, because a sound file's inputs depend on the layout asked for.
    info.outputs = format.channels;
    info.channels = format.channels;
    info.sampleRate = format.samplerate;
    info.frames = format.frames;
    info.description = "sound file, " + std::to_string (format.channels) + (format.channels == 1 ? " channel x " : " channels x ")
                     + std::to_string (format.frames) + (format.frames == 1 ? " frame" : " frames");
    return info;
}

} // namespace

IrFileInfo describeIrFile (const std::string& path)
{
    std::error_code ignored;
    // The error is ignored, so a missing path falls through to describeSoundFile, whose open
    // failure gives the reason.
    if (std::filesystem::is_directory (path, ignored))
    {
        IrFileInfo folder;
        folder.reason = "it is a folder";
        return folder;
    }
    return looksLikeSofaFile (path) ? describeSofaFile (path) : describeSoundFile (path);
}

} // namespace MN
