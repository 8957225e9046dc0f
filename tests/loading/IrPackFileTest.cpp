// Pack files: the matrix as one sound file, in each layout and format, never
// half written, and always from one matrix.

#include "engine/files/IrPackFile.h"

#include "tests/engine/TestSupport.h"
#include "tests/loading/SoundFileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace MN
{
namespace
{

/** Cell (o, i) of a test matrix: recognisable, below full scale. */
float cellSample (int o, int i, int n) { return static_cast<float> (o * 10 + i + 1) * 0.01f + static_cast<float> (n % 97) * 1e-4f; }

// Builds an outputs by inputs matrix at 48000 Hz in which sample n of cell (o, i) is cellSample
// (o, i, n), so any value read back shows its cell and position. For example, cell (1, 2) at
// sample 100 is 13 × 0.01 + 3 × 1e-4 = 0.1303. Even cell (3, 3) stays below 0.35.
PackMatrix markedMatrix (int outputs, int inputs, int length)
{
    PackMatrix matrix = PackMatrix::silent (outputs, inputs, length, 48000);
    for (int o = 0; o < outputs; ++o)
        for (int i = 0; i < inputs; ++i)
            for (int n = 0; n < length; ++n)
                matrix.cell (o, i).push_back (cellSample (o, i, n));
    return matrix;
}

// Everything a test checks in a written pack: the libsndfile header, all frames interleaved, the
// software and comment strings, and the pack record.
struct ReadBack
{
    SF_INFO info {};
    std::vector<float> interleaved;
    std::string software, comment;
    PackRecord record;

    // Interleaved index is frame × channels + channel. With 2 channels, channel 1 of frame 3 is
    // element 7.
    float at (int channel, int frame) const { return interleaved[(size_t) frame * (size_t) info.channels + (size_t) channel]; }
};

// If the open fails, the result stays default, with channels and frames at zero. Callers assert on
// those before any at() call.
ReadBack readBack (const std::string& path)
{
    ReadBack result;
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &result.info);
    if (file == nullptr)
        return result;
    // Sized for every frame of every channel, so one sf_readf_float call reads the whole file.
    result.interleaved.resize ((size_t) result.info.frames * (size_t) result.info.channels);
    sf_readf_float (file, result.interleaved.data(), result.info.frames);
    // sf_get_string gives null for a string the file lacks; the field then stays empty.
    if (const char* text = sf_get_string (file, SF_STR_SOFTWARE))
        result.software = text;
    if (const char* text = sf_get_string (file, SF_STR_COMMENT))
        result.comment = text;
    // The record is read from the still open handle, so this must come before sf_close.
    result.record = readPackRecord (file);
    sf_close (file);
    return result;
}

// The whole file as raw bytes, for byte-exact comparisons and header inspection; a missing file
// gives an empty vector.
std::vector<unsigned char> bytesOf (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), {} };
}

// Extensible WAVE with 32-bit float samples: values round-trip exactly, so tests compare with
// exact equality.
const int floatWav = SF_FORMAT_WAVEX | SF_FORMAT_FLOAT;

// Multi puts input 0's IR, then input 1's, then input 2's in each output channel, giving 3 × 1000
// = 3000 frames. One-to-one keeps only cell (o, o), giving 1000 frames.
TEST (IrPackFile, MultiHoldsEachOutputsInputsOneAfterAnotherAndOneToOneTheDiagonal)
{
    test::TemporaryFolder folder;
    const PackMatrix matrix = markedMatrix (2, 3, 1000);

    // The path has no extension, so ".wav" is appended to it.
    const auto multi = writeIrPack (matrix, PackLayout::multi, floatWav, (folder / "multi").string());
    ASSERT_TRUE (multi.written) << multi.error;
    EXPECT_EQ (multi.path, (folder / "multi.wav").string());
    const auto m = readBack (multi.path);
    ASSERT_EQ (m.info.channels, 2);
    ASSERT_EQ (m.info.frames, 3000);
    EXPECT_EQ (m.info.samplerate, 48000);
    // Cell (o, i) sample n sits at frame i × 1000 + n of channel o. For example, (1, 2, 5) is at
    // frame 2005.
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 3; ++i)
            for (int n = 0; n < 1000; ++n)
                ASSERT_EQ (m.at (o, i * 1000 + n), cellSample (o, i, n)) << o << "," << i << "," << n;
    // rfind starting at 0 succeeds only for a match at position 0, so this checks a prefix.
    EXPECT_EQ (m.software.rfind ("vevidove", 0), 0u) << m.software; // the library adds its own name
    EXPECT_EQ (m.comment, "MnMulti");
    // The record says how a channel splits: 3 inputs' IRs one after another.
    EXPECT_EQ (m.record.layout, PackLayout::multi);
    EXPECT_EQ (m.record.inputs, 3);

    // This path already holds ".wav", so the written path keeps it unchanged.
    const auto diagonal = writeIrPack (matrix, PackLayout::oneToOne, floatWav, (folder / "diagonal.wav").string());
    ASSERT_TRUE (diagonal.written) << diagonal.error;
    // With 2 outputs and 3 inputs, both diagonal cells (0, 0) and (1, 1) exist.
    EXPECT_EQ (diagonal.missingDiagonalCells, 0);
    const auto d = readBack (diagonal.path);
    ASSERT_EQ (d.info.channels, 2);
    ASSERT_EQ (d.info.frames, 1000);
    for (int o = 0; o < 2; ++o)
        for (int n = 0; n < 1000; ++n)
            ASSERT_EQ (d.at (o, n), cellSample (o, o, n));
    EXPECT_EQ (d.comment, "Mn1To1");
    EXPECT_EQ (d.record.layout, PackLayout::oneToOne);

    // W64 holds no strings: such a pack file says nothing of itself, nor does another program's file.
    const auto w64 = writeIrPack (matrix, PackLayout::multi, SF_FORMAT_W64 | SF_FORMAT_FLOAT, (folder / "multi.w64").string());
    ASSERT_TRUE (w64.written) << w64.error;
    EXPECT_FALSE (readBack (w64.path).record.layout.has_value());
    // A file written straight through libsndfile, with no pack strings, must also read back with
    // no layout.
    ASSERT_TRUE (test::writeSoundFile (folder / "plain.wav", { std::vector<float> (10, 0.1f) }, 48000, floatWav));
    EXPECT_FALSE (readBack ((folder / "plain.wav").string()).record.layout.has_value());
}

// More outputs than inputs: the missing diagonal cells are silent, and said so.
// Shorter cells are followed by zeros.
TEST (IrPackFile, MissingDiagonalCellsAndShortCellsAreSilence)
{
    test::TemporaryFolder folder;
    // With 3 outputs and 1 input, only (0, 0) lies on the diagonal, so (1, 1) and (2, 2) are
    // missing: 2. Cell (0, 0) is cut to 100 samples while the others keep 400, and the file takes
    // the longest length.
    PackMatrix matrix = markedMatrix (3, 1, 400);
    matrix.cell (0, 0).resize (100);

    const auto result = writeIrPack (matrix, PackLayout::oneToOne, floatWav, (folder / "wide.wav").string());
    ASSERT_TRUE (result.written) << result.error;
    EXPECT_EQ (result.missingDiagonalCells, 2);
    const auto r = readBack (result.path);
    ASSERT_EQ (r.info.channels, 3);
    ASSERT_EQ (r.info.frames, 400);
    for (int n = 0; n < 400; ++n)
    {
        // Channel 0 holds its 100 samples, then zeros for frames 100 to 399.
        ASSERT_EQ (r.at (0, n), n < 100 ? cellSample (0, 0, n) : 0.0f);
        // Cells (1, 0) and (2, 0) carry signal, but one-to-one ignores off-diagonal cells, so
        // these channels are silent.
        ASSERT_EQ (r.at (1, n), 0.0f);
        ASSERT_EQ (r.at (2, n), 0.0f);
    }
}

TEST (IrPackFile, EachFormatWritesItsContainerSampleTypeAndExtension)
{
    // The tolerance is one quantisation step: 1/2^23 for 24-bit, 1/2^15 for 16-bit, and 0 for
    // float, which is exact.
    struct Case { PackFormat format; int expectedFormat; const char* extension; float tolerance; };
    using C = PackFormat::Container;
    using D = PackFormat::Depth;
    const Case cases[] = {
        { { C::wav, D::float32 }, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, ".wav", 0.0f },
        { { C::wav, D::int24 }, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, ".wav", 1.0f / 8388608.0f },
        { { C::wav, D::int16 }, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, ".wav", 1.0f / 32768.0f },
        { { C::w64, D::float32 }, SF_FORMAT_W64 | SF_FORMAT_FLOAT, ".w64", 0.0f },
        { { C::caf, D::int24 }, SF_FORMAT_CAF | SF_FORMAT_PCM_24, ".caf", 1.0f / 8388608.0f },
    };
    test::TemporaryFolder folder;
    const PackMatrix matrix = markedMatrix (2, 2, 300);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.extension) + " " + std::to_string (c.expectedFormat));
        EXPECT_EQ (c.format.sndfileFormat(), c.expectedFormat);
        // The file name is the numeric format code with no extension, so each case writes its own
        // file and the written path shows the extension that was added.
        const auto result = writeIrPack (matrix, PackLayout::multi, c.format.sndfileFormat(), (folder / ("pack" + std::to_string (c.expectedFormat))).string());
        ASSERT_TRUE (result.written) << result.error;
        EXPECT_EQ (std::filesystem::path (result.path).extension().string(), c.extension);
        const auto r = readBack (result.path);
        EXPECT_EQ (r.info.format, c.expectedFormat);
        // 2 inputs × 300 samples = 600 frames per channel.
        ASSERT_EQ (r.info.frames, 600);
        for (int n = 0; n < 300; ++n)
            ASSERT_NEAR (r.at (1, 300 + n), cellSample (1, 1, n), c.tolerance);
    }
}

// WAVE files carry the extensible format header, also with one or two channels.
TEST (IrPackFile, WaveFilesCarryTheExtensibleHeaderForAnyChannelCount)
{
    test::TemporaryFolder folder;
    // One and two channels are included because those counts could be written without the
    // extensible header.
    for (int channels : { 1, 2, 6 })
    {
        const auto result = writeIrPack (markedMatrix (channels, 1, 64), PackLayout::multi, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16,
                                         (folder / ("c" + std::to_string (channels) + ".wav")).string());
        ASSERT_TRUE (result.written) << result.error;
        const auto bytes = bytesOf (result.path);
        // More than a canonical 44-byte header, so the fixed offsets below lie inside the file.
        ASSERT_GT (bytes.size(), 44u);
        EXPECT_EQ (std::string (bytes.begin(), bytes.begin() + 4), "RIFF");
        EXPECT_EQ (std::string (bytes.begin() + 8, bytes.begin() + 12), "WAVE");
        const std::string text (bytes.begin(), bytes.end());
        // Offsets from the "fmt " id are little-endian. The chunk size is at +4, the format tag at
        // +8 (after the id and size) and the channel count at +10.
        const auto fmt = text.find ("fmt ");
        ASSERT_NE (fmt, std::string::npos);
        const unsigned formatTag = bytes[fmt + 8] | (bytes[fmt + 9] << 8);
        const unsigned fmtSize = bytes[fmt + 4] | (bytes[fmt + 5] << 8);
        // 0xFFFE is the extensible format tag, whose fmt chunk body is 40 bytes.
        EXPECT_EQ (formatTag, 0xFFFEu) << channels << " channels";
        EXPECT_EQ (fmtSize, 40u);
        // Only the low byte of the channel count is compared, which is enough for these counts.
        EXPECT_EQ (bytes[fmt + 10], channels);
    }
}

TEST (IrPackFile, AnExtensionIsAddedUnlessThePathContainsIt)
{
    // ".wav" is appended only when the path does not contain it anywhere. So "pack.wav.old" stays
    // as it is, while "pack.wav" with ".w64" gains a second extension.
    EXPECT_EQ (packPathWithExtension ("pack", ".wav"), "pack.wav");
    EXPECT_EQ (packPathWithExtension ("pack.wav", ".wav"), "pack.wav");
    EXPECT_EQ (packPathWithExtension ("pack.wav.old", ".wav"), "pack.wav.old");
    EXPECT_EQ (packPathWithExtension ("pack.wav", ".w64"), "pack.wav.w64");
    // The extension follows the container alone; the sample type does not change it.
    EXPECT_STREQ (PackFormat::extensionFor (SF_FORMAT_W64 | SF_FORMAT_PCM_16), ".w64");
    EXPECT_STREQ (PackFormat::extensionFor (SF_FORMAT_CAF | SF_FORMAT_FLOAT), ".caf");
    EXPECT_STREQ (PackFormat::extensionFor (SF_FORMAT_WAVEX | SF_FORMAT_FLOAT), ".wav");
}

// Integer formats clip at full scale instead of wrapping around; the count is reported.
TEST (IrPackFile, IntegerFormatsClipAndCountTheClippedSamples)
{
    test::TemporaryFolder folder;
    PackMatrix matrix = PackMatrix::silent (1, 1, 4, 48000);
    // 1.5 and -2.0 lie outside [-1, 1], while 0.5 and 1.0 lie inside, so 2 samples count as
    // clipped.
    matrix.cell (0, 0) = { 1.5f, -2.0f, 0.5f, 1.0f };

    const auto clipped = writeIrPack (matrix, PackLayout::multi, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, (folder / "int16.wav").string());
    ASSERT_TRUE (clipped.written) << clipped.error;
    EXPECT_EQ (clipped.clippedSamples, 2);
    SF_INFO info {};
    SNDFILE* file = sf_open (clipped.path.c_str(), SFM_READ, &info);
    ASSERT_NE (file, nullptr);
    short samples[4] {};
    sf_readf_short (file, samples, 4);
    sf_close (file);
    // 1.0 reads back as 32767 without being counted as clipped, and 0.5 reads back as 16384, half
    // of 32768.
    EXPECT_EQ (samples[0], 32767);
    EXPECT_EQ (samples[1], -32768);
    EXPECT_EQ (samples[2], 16384);
    EXPECT_EQ (samples[3], 32767);

    // Float keeps out-of-range values, so nothing is clipped and -2.0 reads back exactly.
    const auto asFloat = writeIrPack (matrix, PackLayout::multi, floatWav, (folder / "float.wav").string());
    ASSERT_TRUE (asFloat.written);
    EXPECT_EQ (asFloat.clippedSamples, 0);
    EXPECT_EQ (readBack (asFloat.path).at (0, 1), -2.0f);
}

// A write that cannot finish leaves no partial file, and an existing file is
// replaced only by a complete new one.
TEST (IrPackFile, AFailedWriteLeavesNothingBehindAndTheOldFileAlone)
{
    test::TemporaryFolder folder;
    // The parent folder does not exist, and the error is the system's text for that case.
    const auto missingFolder = writeIrPack (markedMatrix (1, 1, 10), PackLayout::multi, floatWav, (folder / "no" / "pack.wav").string());
    EXPECT_FALSE (missingFolder.written);
    EXPECT_EQ (missingFolder.error, "No such file or directory");
    // A folder nobody may write to, whoever runs the test.
    const auto unwritable = writeIrPack (markedMatrix (1, 1, 10), PackLayout::multi, floatWav, "/proc/self/pack.wav");
    EXPECT_FALSE (unwritable.written);
    EXPECT_FALSE (unwritable.error.empty());
    EXPECT_FALSE (std::filesystem::exists ("/proc/self/pack.wav"));
    // Only a regular file is ever replaced.
    std::filesystem::create_directory (folder / "folder.wav");
    const auto notAFile = writeIrPack (markedMatrix (1, 1, 10), PackLayout::multi, floatWav, (folder / "folder.wav").string());
    EXPECT_FALSE (notAFile.written);
    EXPECT_EQ (notAFile.error, "not a regular file");
    std::filesystem::remove (folder / "folder.wav");

    const auto target = folder / "pack.wav";
    // An existing target whose bytes must survive the failed write unchanged.
    ASSERT_TRUE (test::writeFloatWav (target, { { 0.25f, 0.5f } }));
    const auto before = bytesOf (target);

    // A file-size limit stands in for a full disk.
    rlimit saved {};
    getrlimit (RLIMIT_FSIZE, &saved);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the test
    // process.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 64 KiB, while the 4 by 4 matrix of 48000 samples needs 4 channels × 192000 frames × 4 bytes,
    // about 3 MB.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
    const auto full = writeIrPack (markedMatrix (4, 4, 48000), PackLayout::multi, floatWav, target.string());
    // The limit and handler are restored right after the write, before any assertion, so later
    // writes in this process are unaffected.
    setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (full.written);
    EXPECT_FALSE (full.error.empty());
    EXPECT_EQ (bytesOf (target), before);
    // The folder must hold exactly the original pack.wav; any other entry was left by the failed
    // write.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator (folder.getPath()))
        ++entries;
    EXPECT_EQ (entries, 1) << "a partial file was left behind";
}

// A pack replaces its target the way an editor saves: a name near the file
// system's limit still works, a symbolic link stays a link and the file it
// names gets the new contents, the old file's permissions stay, and nothing
// is left beside it.
TEST (IrPackFile, ReplacingATargetKeepsItsLinkItsModeAndWorksNearTheNameLimit)
{
    namespace fs = std::filesystem;
    // umask can only be read by setting it, so it is set and restored at once. The mode of a new
    // file is 0666 without the mask bits; a mask of 022 gives 0644.
    const auto newFileMode = [] {
        const mode_t mask = ::umask (022);
        ::umask (mask);
        return static_cast<fs::perms> (0666 & ~mask);
    }();
    // Each case names its target, says whether the target is a link into the library folder,
    // whether the file already exists, and the mode that file is given beforehand. The 246 n's
    // plus ".wav" make a 250-byte name, 5 below the common 255-byte limit.
    const struct
    {
        const char* name;
        std::string fileName;
        bool throughLink;
        bool existing;
        fs::perms oldMode;
    } cases[] {
        { "a new file", "pack.wav", false, false, fs::perms::none },
        { "a name of 250 bytes", std::string (246, 'n') + ".wav", false, true, fs::perms (0644) },
        { "an old file of mode 640", "library.wav", false, true, fs::perms (0640) },
        { "a link to a file in another folder", "link.wav", true, true, fs::perms (0600) },
        { "a link to a file not yet there", "dangling.wav", true, false, fs::perms::none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TemporaryFolder folder;
        fs::create_directory (folder / "work");
        fs::create_directory (folder / "library");
        const fs::path target = folder / "work" / c.fileName;
        // Through a link, the real file is "real-" plus the name in the library folder; otherwise
        // it is the target itself.
        const fs::path file = c.throughLink ? folder / "library" / ("real-" + c.fileName) : target;
        if (c.existing)
        {
            ASSERT_TRUE (test::writeFloatWav (file, { { 0.25f, 0.5f } }));
            fs::permissions (file, c.oldMode);
        }
        if (c.throughLink)
            fs::create_symlink (fs::path ("..") / "library" / file.filename(), target);

        const auto result = writeIrPack (markedMatrix (2, 2, 64), PackLayout::multi, floatWav, target.string());
        ASSERT_TRUE (result.written) << result.error;
        // The target must still be a link exactly when it was created as one.
        EXPECT_EQ (fs::is_symlink (target), c.throughLink);
        // Reading the real file, not the link, shows the contents went through to it.
        const auto back = readBack (file.string());
        ASSERT_EQ (back.info.channels, 2);
        // Channel 1 frame 64 + 3 is cell (1, 1) sample 3.
        EXPECT_FLOAT_EQ (back.at (1, 64 + 3), cellSample (1, 1, 3));
        // An existing file keeps its old mode; a created file gets the mode the umask allows.
        EXPECT_EQ (fs::status (file).permissions(), c.existing ? c.oldMode : newFileMode);
        // Both folders may hold only the target and the real file; for a plain target these are
        // the same path.
        for (const auto& folderName : { "work", "library" })
            for (const auto& entry : fs::directory_iterator (folder / folderName))
                EXPECT_TRUE (entry.path() == target || entry.path() == file) << "left behind: " << entry.path();
    }
}

// The pack is taken from one matrix even while the audio thread swaps to new
// ones and a loader keeps writing the standby.
TEST (IrPackFile, ASnapshotOfThePlayingFilterNeverMixesTwoMatrices)
{
    using namespace MN::Test;
    EngineRig rig (2, 2, 1024, 512);
    // The first loaded set is 2 by 2 with 300-sample cells.
    rig.load (makeIrSet (2, 2, 300, 1));

    std::atomic<bool> stop { false };
    // Each round fills every standby cell with the round number, so a snapshot taken from one
    // matrix has all samples equal.
    std::thread loader ([&] {
        for (int version = 1; ! stop; ++version)
            rig.engine.editStandby ([version] (FilterMT& standby) {
                for (int o = 0; o < 2; ++o)
                    for (int i = 0; i < 2; ++i)
                    {
                        IrMatrixCell& cell = *standby.getIrMatrix().cell (o, i);
                        cell.samples.resize (300);
                        for (int n = 0; n < 300; ++n)
                            cell.samples[n] = static_cast<float> (version);
                        cell.loaded = true;
                    }
                return LoadResult::loaded (0, 300);
            });
    });
    // Keeps running blocks so the engine swaps matrices while snapshots are taken.
    std::thread audio ([&] {
        const auto input = makeNoise (2, 512, 3);
        while (! stop)
            rig.run (input, { 512 });
    });

    int mixed = 0;
    for (int snapshot = 0; snapshot < 200; ++snapshot)
    {
        PackMatrix matrix;
        // The copy is made inside the callback, while the playing filter is the one passed in.
        rig.engine.readPlayingFilter ([&] (const FilterMT& playing) { matrix = PackMatrix::fromFilter (playing, 48000); });
        const float first = matrix.cell (0, 0).front();
        for (int o = 0; o < 2; ++o)
            for (int i = 0; i < 2; ++i)
                for (float value : matrix.cell (o, i))
                    mixed += value != first && first >= 1.0f ? 1 : 0;
    }
    // The atomic flag ends both loops; the joins then wait for the threads to leave them.
    stop = true;
    loader.join();
    audio.join();
    EXPECT_EQ (mixed, 0);
}

} // namespace
} // namespace MN
