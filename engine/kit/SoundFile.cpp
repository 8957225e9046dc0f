/*
 * Wraps one libsndfile handle together with an interleaved float buffer of bufferFrames frames.
 * Reading is open in read mode, optionally setBufferFrames, readAll (which allocates on first
 * use), then toRows to deinterleave. Writing is fill info, open, allocate, fromRows to interleave,
 * then write. close drops the handle and resets bufferFrames, while the buffer storage stays until
 * the next allocate or destruction.
 */
#include "engine/kit/SoundFile.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace MN
{

SoundFile::SoundFile()
{
    // A zeroed SF_INFO has channels and frames 0, so allocate does nothing before a file is open.
    std::memset (&info, 0, sizeof (info));
}

SoundFile::~SoundFile()
{
    close();
    buffer.release();
}

SNDFILE* SoundFile::open (const std::string& path, int mode)
{
    close();
    // libsndfile expects format 0 when opening for reading and then fills info from the file.
    if (mode == SFM_READ)
        info.format = 0;
    // On POSIX systems libsndfile takes the UTF-8 bytes of the path as they are.
    handle = sf_open (path.c_str(), mode, &info);
    // The name changes only on success, so a failed open keeps the previous file's name.
    if (handle != nullptr)
        fileName = path;
    return handle;
}

int SoundFile::close()
{
    if (handle == nullptr)
        return -1;
    const int result = sf_close (handle);
    handle = nullptr;
    // Resetting bufferFrames lets the next allocate size itself by the next file's frame count.
    bufferFrames = 0;
    return result;
}

void SoundFile::allocate()
{
    // Nothing is allocated without channels, or when both the file length and a requested
    // bufferFrames are zero. A frame count set earlier wins over the file's; with 2 channels,
    // 48000 file frames and bufferFrames 0, the buffer holds 96000 floats.
    if (info.channels == 0 || (info.frames == 0 && bufferFrames == 0))
        return;
    buffer.release();
    if (bufferFrames == 0)
        bufferFrames = static_cast<int> (info.frames & 0xffffffff);
    buffer.resize (bufferFrames * info.channels);
}

sf_count_t SoundFile::readAll()
{
    if (handle == nullptr)
        return 0;
    // A buffer from an earlier allocate is reused as it is.
    if (buffer.size == 0)
        allocate();
    if (buffer.size == 0)
        return 0;
    return sf_readf_float (handle, buffer.data, bufferFrames);
}

void SoundFile::toRows (ArrayOfArrays<float>& rows) const noexcept
{
    // Only the overlap is copied; a stereo buffer of 1024 frames into one row of 512 columns fills
    // that row from samples 0, 2, 4 and so on, up to frame 511.
    const int channels = std::min (info.channels, rows.getRows());
    const int frames = std::min (bufferFrames, rows.getCols());
    for (int c = 0; c < channels; ++c)
    {
        float* row = rows.row (c);
        for (int i = 0; i < frames; ++i)
            row[i] = buffer.data[i * info.channels + c];
    }
}

void SoundFile::toRows (float* const* rows, int frames) const noexcept
{
    frames = std::min (frames, bufferFrames);
    // rows must offer info.channels pointers; a null one skips that channel.
    for (int c = 0; c < info.channels; ++c)
        if (rows[c] != nullptr)
            for (int i = 0; i < frames; ++i)
                rows[c][i] = buffer.data[i * info.channels + c];
}

void SoundFile::fromRows (const ArrayOfArrays<float>& rows, int frames) noexcept
{
    const int channels = std::min (info.channels, rows.getRows());
    // Frames are limited by the request, the buffer and the row length alike.
    frames = std::min ({ frames, bufferFrames, rows.getCols() });
    for (int c = 0; c < channels; ++c)
    {
        const float* row = rows.row (c);
        for (int i = 0; i < frames; ++i)
            buffer.data[i * info.channels + c] = row[i];
    }
}

void SoundFile::fromRows (const float* const* rows, int frames) noexcept
{
    frames = std::min (frames, bufferFrames);
    for (int c = 0; c < info.channels; ++c)
        if (rows[c] != nullptr)
            for (int i = 0; i < frames; ++i)
                buffer.data[i * info.channels + c] = rows[c][i];
}

sf_count_t SoundFile::write (int frames)
{
    if (handle == nullptr)
        return 0;
    // A negative count writes the whole buffer.
    if (frames < 0)
        frames = bufferFrames;
    return sf_writef_float (handle, buffer.data, frames);
}

sf_count_t SoundFile::write (const ArrayOf<float>& interleaved)
{
    if (handle == nullptr)
        return 0;
    // The array's size is passed as the frame count.
    return sf_writef_float (handle, interleaved.data, interleaved.size);
}

int SoundFile::setString (int type, const std::string& text)
{
    // -1 when no file is open, matching close.
    return handle != nullptr ? sf_set_string (handle, type, text.c_str()) : -1;
}

void SoundFile::enableClipping() noexcept
{
    if (handle != nullptr)
        sf_command (handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

std::string SoundFile::lastError() const
{
    // With no open handle, libsndfile reports its most recent error not tied to a file, such as a
    // failed open.
    return sf_strerror (handle);
}

std::string SoundFile::openFailure (const std::string& path)
{
    struct stat status {};
    // A folder is named as such before libsndfile's last error is consulted.
    if (::stat (path.c_str(), &status) == 0 && S_ISDIR (status.st_mode))
        return "it is a folder";
    std::string reason = sf_strerror (nullptr);
    // One leading prefix and any trailing periods or newlines are removed; "System error : No such
    // file or directory." becomes "No such file or directory".
    for (const char* prefix : { "System error : ", "Error : " })
        if (reason.rfind (prefix, 0) == 0)
            reason.erase (0, std::strlen (prefix));
    while (! reason.empty() && (reason.back() == '.' || reason.back() == '\n'))
        reason.pop_back();
    return reason;
}

std::string SoundFile::libraryVersion()
{
    return sf_version_string();
}

std::vector<std::string> SoundFile::describe() const
{
    // Yields an empty string when libsndfile has no name for the format code.
    auto formatName = [] (int format) {
        SF_FORMAT_INFO formatInfo;
        std::memset (&formatInfo, 0, sizeof (formatInfo));
        formatInfo.format = format;
        if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &formatInfo, sizeof (formatInfo)) != 0 || formatInfo.name == nullptr)
            return std::string();
        return std::string (formatInfo.name);
    };

    std::vector<std::string> lines;
    // The masks split info.format into its container part and its encoding part.
    lines.push_back (formatName (info.format & SF_FORMAT_TYPEMASK));
    lines.push_back (formatName (info.format & SF_FORMAT_SUBMASK));
    lines.push_back ("samples: " + std::to_string (info.frames));
    lines.push_back ("Fs: " + std::to_string (info.samplerate));
    if (info.channels == 1)
        lines.push_back ("mono");
    else if (info.channels == 2)
        lines.push_back ("stereo");
    else
        lines.push_back (std::to_string (info.channels) + " channels");
    return lines;
}

} // namespace MN
