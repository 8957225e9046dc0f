#pragma once

#include "tests/support/TemporaryFolder.h"

#include <sndfile.h>

#include <filesystem>
#include <string>
#include <vector>

namespace MN::test
{

/** Writes channels (all the same length) in a libsndfile format with libsndfile. */
inline bool writeSoundFile (const std::filesystem::path& path, const std::vector<std::vector<float>>& channels, int sampleRate, int format)
{
    SF_INFO info {};
    info.channels = (int) channels.size();
    info.samplerate = sampleRate;
    info.format = format;
    SNDFILE* file = sf_open (path.string().c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;

    const size_t frames = channels.empty() ? 0 : channels[0].size();
    std::vector<float> interleaved (frames * channels.size());
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels.size(); ++c)
            interleaved[f * channels.size() + c] = channels[c][f];

    const auto written = sf_writef_float (file, interleaved.data(), (sf_count_t) frames);
    return sf_close (file) == 0 && written == (sf_count_t) frames;
}

/** Writes channels (all the same length) as a 32-bit float WAV file. */
inline bool writeFloatWav (const std::filesystem::path& path, const std::vector<std::vector<float>>& channels, int sampleRate = 48000)
{
    return writeSoundFile (path, channels, sampleRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

/** A Multi matrix file: channel o holds output o's IRs ([output][input][sample]) one after the other. */
inline bool writeMultiMatrixFile (const std::filesystem::path& path, const std::vector<std::vector<std::vector<float>>>& irs)
{
    std::vector<std::vector<float>> channels (irs.size());
    for (size_t o = 0; o < irs.size(); ++o)
        for (const auto& ir : irs[o])
            channels[o].insert (channels[o].end(), ir.begin(), ir.end());
    return writeFloatWav (path, channels);
}

/** Channel c, frame f of a recognisable test signal. */
inline float marker (int channel, int frame) { return (float) (channel * 100000 + frame + 1) * 1e-6f; }

inline std::vector<std::vector<float>> markedChannels (int channels, int frames)
{
    std::vector<std::vector<float>> data ((size_t) channels, std::vector<float> ((size_t) frames));
    for (int c = 0; c < channels; ++c)
        for (int f = 0; f < frames; ++f)
            data[(size_t) c][(size_t) f] = marker (c, f);
    return data;
}

} // namespace MN::test
