#pragma once

#include "engine/kit/ArrayOf.h"
#include "engine/kit/ArrayOfArrays.h"

#include <sndfile.h>
#include <string>
#include <vector>

namespace MN
{

/** A sound file through libsndfile, with an interleaved float buffer and the
    conversions to and from channel-per-row arrays. Paths are UTF-8. One object
    is used by one thread at a time (never the audio thread: it allocates and
    does file I/O). */
class SoundFile
{
public:
    SoundFile();
    ~SoundFile();
    SoundFile (const SoundFile&) = delete;
    SoundFile& operator= (const SoundFile&) = delete;

    /** mode is SFM_READ or SFM_WRITE; for writing, fill `info` first.
        Returns the handle, null on failure. */
    SNDFILE* open (const std::string& path, int mode);
    /** libsndfile's result, or -1 when nothing was open. */
    int close();
    bool isOpen() const noexcept { return handle != nullptr; }

    /** Sizes the buffer to bufferFrames (or the file's frames) x channels. */
    void allocate();
    /** Reads up to bufferFrames frames; returns the frames read. */
    sf_count_t readAll();

    /** Row c, column i = buffer[i * channels + c]; the array is sized by the caller. */
    void toRows (ArrayOfArrays<float>& rows) const noexcept;
    void toRows (float* const* rows, int frames) const noexcept;
    void fromRows (const ArrayOfArrays<float>& rows, int frames) noexcept;
    void fromRows (const float* const* rows, int frames) noexcept;

    /** Writes frames frames of the buffer (all of it when frames < 0). */
    sf_count_t write (int frames);
    /** Writes a caller's interleaved samples; its size counts frames. */
    sf_count_t write (const ArrayOf<float>& interleaved);
    int setString (int type, const std::string& text);
    /** Writing: samples beyond full scale become full scale in integer
        formats instead of wrapping around. */
    void enableClipping() noexcept;
    /** libsndfile's text for the last error of this file. */
    std::string lastError() const;
    /** Why the last open of path failed, in a user's words: "it is a folder",
        or libsndfile's reason without its "System error :" wording. */
    static std::string openFailure (const std::string& path);

    bool isMono() const noexcept { return info.channels == 1; }
    bool hasChannels (int n) const noexcept { return info.channels == n; }
    bool hasSampleRate (int rate) const noexcept { return info.samplerate == rate; }

    /** Container name, encoding name, "samples: " + frames, "Fs: " + rate, and
        "mono", "stereo" or the channel count + " channels". */
    std::vector<std::string> describe() const;

    /** libsndfile's own version text, read at run time. */
    static std::string libraryVersion();

    const std::string& getFileName() const noexcept { return fileName; }
    int getBufferFrames() const noexcept { return bufferFrames; }
    const ArrayOf<float>& getBuffer() const noexcept { return buffer; }
    float* getWritableBuffer() noexcept { return buffer.data; }
    void setBufferFrames (int frames) noexcept { bufferFrames = frames; }

    SF_INFO info;

private:
    SNDFILE* handle = nullptr;
    std::string fileName;
    ArrayOf<float> buffer;
    int bufferFrames = 0;
};

} // namespace MN
