/*
 * Writes a snapshot of an IR matrix to a sound file through libsndfile, and reads back the tags
 * such a file carries. writeIrPack writes under a temporary name, sets the software, comment and
 * title strings, interleaves the cells into a zeroed buffer, writes and closes, and only then
 * renames over the target. readPackRecord reverses the tagging: the comment gives the layout, the
 * title the input count.
 */
#include "engine/files/IrPackFile.h"
#include "engine/files/FileReplacement.h"

#include "engine/convolution/Filter.h"
#include "engine/kit/SoundFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace MN
{

int PackFormat::sndfileFormat() const noexcept
{
    // Any container other than w64 and caf, wav included, keeps the extensible WAVE code.
    int format = SF_FORMAT_WAVEX;
    if (container == Container::w64)
        format = SF_FORMAT_W64;
    else if (container == Container::caf)
        format = SF_FORMAT_CAF;

    if (depth == Depth::int24)
        return format | SF_FORMAT_PCM_24;
    if (depth == Depth::int16)
        return format | SF_FORMAT_PCM_16;
    return format | SF_FORMAT_FLOAT;
}

const char* PackFormat::extensionFor (int sndfileFormat) noexcept
{
    // Only the container bits count, so the sample type never changes the extension; WAVEX and any
    // other container get ".wav".
    switch (sndfileFormat & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_W64: return ".w64";
        case SF_FORMAT_CAF: return ".caf";
        default: return ".wav";
    }
}

PackMatrix PackMatrix::silent (int outputs, int inputs, int irLength, int sampleRate)
{
    PackMatrix matrix;
    matrix.outputs = std::max (0, outputs);
    matrix.inputs = std::max (0, inputs);
    matrix.irLength = std::max (0, irLength);
    matrix.sampleRate = sampleRate;
    matrix.cells.resize (static_cast<size_t> (matrix.outputs) * static_cast<size_t> (matrix.inputs));
    return matrix;
}

PackMatrix PackMatrix::fromFilter (const Filter& filter, int sampleRate)
{
    const IrMatrix& irs = filter.getIrMatrix();
    // Rows become outputs and columns inputs; null or empty cells stay empty and are written as
    // silence.
    PackMatrix matrix = silent (irs.getRows(), irs.getCols(), filter.getIrLength(), sampleRate);
    for (int o = 0; o < matrix.outputs; ++o)
        for (int i = 0; i < matrix.inputs; ++i)
            if (const IrMatrixCell* source = irs.cell (o, i); source != nullptr && source->samples.size > 0)
                matrix.cell (o, i).assign (source->samples.data, source->samples.data + source->samples.size);
    return matrix;
}

namespace
{
const char* const softwareName = "vevidove";
const char* const multiComment = "MnMulti";
const char* const oneToOneComment = "Mn1To1";
const char* const titleFormat = "vevidove matrix, %d inputs x %d outputs";
} // namespace

PackRecord readPackRecord (SNDFILE* file)
{
    PackRecord record;
    const char* software = sf_get_string (file, SF_STR_SOFTWARE);
    const char* comment = sf_get_string (file, SF_STR_COMMENT);
    // libsndfile may add its own name after ours.
    if (software == nullptr || comment == nullptr || std::strncmp (software, softwareName, std::strlen (softwareName)) != 0)
        return record;
    if (std::strcmp (comment, multiComment) == 0)
        record.layout = PackLayout::multi;
    else if (std::strcmp (comment, oneToOneComment) == 0)
        record.layout = PackLayout::oneToOne;
    int inputs = 0;
    int outputs = 0;
    // The title is read only when the comment gave a layout; the output count is parsed but not
    // kept, and inputs below 1 stay 0.
    if (const char* title = sf_get_string (file, SF_STR_TITLE);
        record.layout && title != nullptr && std::sscanf (title, titleFormat, &inputs, &outputs) == 2 && inputs > 0)
        record.inputs = inputs;
    return record;
}

std::string packPathWithExtension (const std::string& path, const std::string& extension)
{
    // Example: "pack" with ".wav" gives "pack.wav", while "pack.wav.old" is returned unchanged.
    return path.find (extension) != std::string::npos ? path : path + extension;
}

namespace
{

bool isIntegerFormat (int sndfileFormat) noexcept
{
    const int subtype = sndfileFormat & SF_FORMAT_SUBMASK;
    return subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE;
}

/** Fills the zeroed interleaved buffer from the layout; returns the samples past full scale. */
int64_t interleave (const PackMatrix& matrix, PackLayout layout, float* interleaved)
{
    const int channels = matrix.outputs;
    const int blocks = layout == PackLayout::multi ? matrix.inputs : 1;
    int64_t beyondFullScale = 0;
    for (int o = 0; o < channels; ++o)
        for (int b = 0; b < blocks; ++b)
        {
            // In One-to-One, channel o holds cell (o, o); an output beyond the inputs has no
            // diagonal cell and stays zero.
            const int i = layout == PackLayout::multi ? b : o;
            if (i >= matrix.inputs)
                continue; // no such cell: silence
            const auto& samples = matrix.cell (o, i);
            // Longer cells are cut at irLength; shorter ones leave the zeros of the buffer after
            // them.
            const int count = std::min (static_cast<int> (samples.size()), matrix.irLength);
            for (int n = 0; n < count; ++n)
            {
                const float value = samples[static_cast<size_t> (n)];
                beyondFullScale += (value > 1.0f || value < -1.0f) ? 1 : 0;
                // Frame b * irLength + n of channel o. Example: 2 outputs, 2 inputs, irLength 3,
                // Multi: sample 2 of cell (1, 1) is frame 5, index 5 * 2 + 1 = 11.
                interleaved[static_cast<size_t> (b * matrix.irLength + n) * static_cast<size_t> (channels) + static_cast<size_t> (o)] = value;
            }
        }
    return beyondFullScale;
}

} // namespace

PackResult writeIrPack (const PackMatrix& matrix, PackLayout layout, int sndfileFormat, const std::string& path)
{
    PackResult result;
    result.path = packPathWithExtension (path, PackFormat::extensionFor (sndfileFormat));
    if (matrix.outputs <= 0 || matrix.inputs <= 0 || matrix.irLength <= 0)
    {
        result.error = "the IR matrix is empty";
        return result;
    }
    if (layout == PackLayout::oneToOne)
        result.missingDiagonalCells = std::max (0, matrix.outputs - matrix.inputs);

    const int frames = layout == PackLayout::multi ? matrix.inputs * matrix.irLength : matrix.irLength;
    // Until commit the target is untouched, so every early return below leaves any existing file
    // as it was.
    FileReplacement replacement { fs::path (result.path) };
    if (! replacement.isReady())
    {
        result.error = replacement.error();
        return result;
    }
    const fs::path& partial = replacement.temporaryPath();
    {
        SoundFile file;
        file.info.samplerate = matrix.sampleRate;
        file.info.channels = matrix.outputs;
        file.info.format = sndfileFormat;
        errno = 0;
        if (file.open (partial.string(), SFM_WRITE) == nullptr)
        {
            // The system's reason (a missing folder, no permission), not the library's.
            result.error = errno != 0 ? std::strerror (errno) : sf_strerror (nullptr);
            return result;
        }
        file.setString (SF_STR_SOFTWARE, softwareName);
        file.setString (SF_STR_COMMENT, layout == PackLayout::multi ? multiComment : oneToOneComment);
        char title[64];
        std::snprintf (title, sizeof (title), titleFormat, matrix.inputs, matrix.outputs);
        file.setString (SF_STR_TITLE, title);
        // With clipping on, integer formats write out-of-range samples at full scale instead of
        // wrapping, matching clippedSamples.
        file.enableClipping();

        file.setBufferFrames (frames);
        file.allocate(); // zeroed
        // Taken in 64 bits so the product cannot overflow int.
        if (static_cast<int64_t> (file.getBuffer().size) < static_cast<int64_t> (frames) * matrix.outputs)
        {
            result.error = "not enough memory for " + std::to_string (frames) + " frames";
            file.close();
            return result;
        }
        const int64_t beyondFullScale = interleave (matrix, layout, file.getWritableBuffer());
        // Float formats keep values beyond full scale, so nothing counts as clipped there.
        result.clippedSamples = isIntegerFormat (sndfileFormat) ? beyondFullScale : 0;

        errno = 0;
        const sf_count_t written = file.write (frames);
        if (written != frames)
        {
            const std::string reason = errno != 0 ? std::strerror (errno) : file.lastError();
            result.error = "only " + std::to_string (written) + " of " + std::to_string (frames) + " frames written (" + reason + ")";
            file.close();
            return result;
        }
        if (const int closed = file.close(); closed != 0)
        {
            result.error = std::string ("the file could not be completed (") + sf_error_number (closed) + ")";
            return result;
        }
    }

    // The rename runs only after the SoundFile's scope has ended and the file is closed; a failed
    // commit reports the replacement's reason.
    result.written = replacement.commit();
    if (! result.written)
        result.error = replacement.error();
    return result;
}

} // namespace MN
