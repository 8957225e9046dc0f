// Reading, writing and describing sound files.

#include "engine/kit/SoundFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

namespace MN::Test
{
namespace
{

std::string tempPath (const std::string& name)
{
    // The process id keeps concurrent runs from writing to the same file.
    return ::testing::TempDir() + std::to_string (getpid()) + "_" + name;
}

/** Writes channels x frames of a ramp-and-noise signal in the given format. */
std::vector<std::vector<float>> writeFile (const std::string& path, int format, int channels, int frames, int rate = 48000)
{
    // Seeding from the shape makes the data repeatable: 3 channels of 500 frames always use seed
    // 3500.
    std::mt19937 random (static_cast<uint32_t> (channels * 1000 + frames));
    // The noise stays within half of full scale, so the integer formats never clip it.
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<std::vector<float>> rows (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (frames)));
    std::vector<const float*> pointers;
    for (auto& row : rows)
    {
        for (auto& x : row)
            x = uniform (random);
        pointers.push_back (row.data());
    }

    SoundFile file;
    file.info.samplerate = rate;
    file.info.channels = channels;
    file.info.format = format;
    EXPECT_NE (file.open (path, SFM_WRITE), nullptr) << path;
    // The buffer holds the whole signal at once, so the single write below is expected to store
    // every frame.
    file.setBufferFrames (frames);
    file.allocate();
    file.fromRows (pointers.data(), frames);
    EXPECT_EQ (file.write (-1), frames);
    EXPECT_EQ (file.close(), 0);
    return rows;
}

TEST (SoundFile, DescribesAStereo16BitWave)
{
    const std::string path = tempPath ("describe.wav");
    writeFile (path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1000);
    SoundFile file;
    ASSERT_NE (file.open (path, SFM_READ), nullptr);
    // describe returns container, encoding, frame count, sample rate and channel layout in that
    // order, and the later tests index into it by position.
    const std::vector<std::string> expected { "WAV (Microsoft)", "Signed 16 bit PCM", "samples: 1000", "Fs: 48000", "stereo" };
    EXPECT_EQ (file.describe(), expected);
    EXPECT_EQ (file.getFileName(), path);
    std::remove (path.c_str());
}

TEST (SoundFile, NamesACompressedEncoding)
{
    const std::string path = tempPath ("alaw.wav");
    // Three channels makes the last line a count rather than the word mono or stereo.
    writeFile (path, SF_FORMAT_WAV | SF_FORMAT_ALAW, 3, 10, 8000);
    SoundFile file;
    ASSERT_NE (file.open (path, SFM_READ), nullptr);
    const auto lines = file.describe();
    EXPECT_EQ (lines[1], "A-Law");
    EXPECT_EQ (lines[4], "3 channels");
    std::remove (path.c_str());
}

TEST (SoundFile, AnEmptyFileReadsNothingAndAllocatesNothing)
{
    const std::string path = tempPath ("empty.wav");
    {
        SoundFile file;
        // The fields follow libsndfile's SF_INFO order: frames, samplerate, channels, format,
        // sections, seekable.
        file.info = { 0, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 0 };
        ASSERT_NE (file.open (path, SFM_WRITE), nullptr);
    } // closed by the destructor
    SoundFile file;
    ASSERT_NE (file.open (path, SFM_READ), nullptr);
    EXPECT_EQ (file.info.frames, 0);
    EXPECT_EQ (file.readAll(), 0);
    // Reading zero frames must leave the buffer at size zero rather than allocating.
    EXPECT_EQ (file.getBuffer().size, 0);
    EXPECT_TRUE (file.isMono());
    EXPECT_EQ (file.describe()[4], "mono");
    EXPECT_EQ (file.close(), 0);
    // A second close must fail with -1, since the file is already closed.
    EXPECT_EQ (file.close(), -1);
    std::remove (path.c_str());
}

TEST (SoundFile, OpensUtf8PathsAndRefusesMissingFiles)
{
    // The escaped bytes give the name non-ASCII characters, which checks that open passes the path
    // through intact.
    const std::string path = tempPath ("Tür_\xE2\x82\xAC_\xE6\xB7\xB7\xE9\x9F\xBF.wav");
    const auto rows = writeFile (path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 64);
    SoundFile file;
    ASSERT_NE (file.open (path, SFM_READ), nullptr);
    EXPECT_EQ (file.readAll(), 64);
    // Float storage is exact, so the last sample must match bit for bit.
    EXPECT_EQ (file.getBuffer()[63], rows[0][63]);
    std::remove (path.c_str());

    SoundFile missing;
    EXPECT_EQ (missing.open (tempPath ("does-not-exist.wav"), SFM_READ), nullptr);
    EXPECT_FALSE (missing.isOpen());
}

struct FormatCase
{
    const char* name;
    int format;
    // This is the largest per-sample difference allowed after the round trip.
    float tolerance;
};

void PrintTo (const FormatCase& c, std::ostream* os) { *os << c.name; }

class SoundFileFormats : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P (SoundFileFormats, WritesAndReadsBack)
{
    const FormatCase& c = GetParam();
    const std::string path = tempPath (std::string ("roundtrip_") + c.name);
    const auto rows = writeFile (path, c.format, 3, 500, 44100);

    SoundFile file;
    ASSERT_NE (file.open (path, SFM_READ), nullptr);
    EXPECT_TRUE (file.hasChannels (3));
    EXPECT_TRUE (file.hasSampleRate (44100));
    // The exact container and encoding flags must survive the round trip.
    EXPECT_EQ (file.info.format, c.format);
    EXPECT_EQ (file.readAll(), 500);
    ArrayOfArrays<float> read;
    read.resize (3, 500);
    // Copies the read frames into one row per channel for comparison with the written rows.
    file.toRows (read);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 500; ++i)
            ASSERT_NEAR (read.row (ch)[i], rows[static_cast<size_t> (ch)][static_cast<size_t> (i)], c.tolerance) << ch << "/" << i;
    std::remove (path.c_str());
}

// 1/8388608 is 2^-23, one step of 24-bit PCM on the ±1 scale, and 1/32768 is 2^-15 for 16-bit;
// float formats must match exactly.
INSTANTIATE_TEST_SUITE_P (
    Formats, SoundFileFormats,
    ::testing::Values (FormatCase { "WavexFloat", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 0.0f },
                       FormatCase { "Wavex24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 1.0f / 8388608.0f },
                       FormatCase { "Wavex16", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 1.0f / 32768.0f },
                       FormatCase { "W64Float", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 0.0f },
                       FormatCase { "W6424", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 1.0f / 8388608.0f },
                       FormatCase { "W6416", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 1.0f / 32768.0f },
                       FormatCase { "CafFloat", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 0.0f },
                       FormatCase { "Caf24", SF_FORMAT_CAF | SF_FORMAT_PCM_24, 1.0f / 8388608.0f },
                       FormatCase { "Caf16", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 1.0f / 32768.0f }),
    [] (const ::testing::TestParamInfo<FormatCase>& info) { return std::string (info.param.name); });

} // namespace
} // namespace MN::Test
