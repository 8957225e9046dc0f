#pragma once

#include <cstdint>
#include <optional>
#include <sndfile.h>
#include <string>
#include <vector>

namespace MN
{

class Filter;

/** How a pack file lays out the matrix. Multi: one channel per output, with
    its inputs' IRs one after another. One-to-One: one channel per output,
    holding the diagonal cell (o, o) only. */
enum class PackLayout { multi, oneToOne };

/** The container and sample type of a pack file, as libsndfile codes. */
struct PackFormat
{
    enum class Container { wav, w64, caf };
    enum class Depth { float32, int24, int16 };

    Container container = Container::wav;
    Depth depth = Depth::float32;

    /** The container bits ORed with the sample-type bits. WAV is the WAVE
        file with the extensible format header. */
    int sndfileFormat() const noexcept;
    /** ".wav", ".w64" or ".caf", from the container bits of a libsndfile code. */
    static const char* extensionFor (int sndfileFormat) noexcept;
};

/** A snapshot of the IRs to pack: outputs x inputs cells of up to irLength
    samples each (shorter cells are followed by zeros; empty cells are silent). */
struct PackMatrix
{
    int outputs = 0;
    int inputs = 0;
    int irLength = 0;
    int sampleRate = 0;
    std::vector<std::vector<float>> cells; // [o * inputs + i]

    /** Sized for outputs x inputs silent cells. */
    static PackMatrix silent (int outputs, int inputs, int irLength, int sampleRate);
    /** A copy of a filter's matrix and IR length; the caller keeps the
        filter from being edited meanwhile. */
    static PackMatrix fromFilter (const Filter& filter, int sampleRate);

    std::vector<float>& cell (int o, int i) { return cells[static_cast<size_t> (o * inputs + i)]; }
    const std::vector<float>& cell (int o, int i) const { return cells[static_cast<size_t> (o * inputs + i)]; }
};

struct PackResult
{
    bool written = false;
    /** The file written, after the extension rule. */
    std::string path;
    /** Why nothing was written; empty when written. */
    std::string error;
    /** Samples beyond full scale, written at full scale (integer formats only). */
    int64_t clippedSamples = 0;
    /** One-to-One diagonal cells (o, o) with o past the inputs, written as silence. */
    int missingDiagonalCells = 0;
};

/** What a pack file says of itself: its layout, and the inputs of its matrix
    in files written since the title records them. Other programs' files, and
    W64 files (which hold no strings), say nothing. */
struct PackRecord
{
    std::optional<PackLayout> layout;
    int inputs = 0; // 0: not recorded
};

/** The record of an open sound file. */
PackRecord readPackRecord (SNDFILE* file);

/** path unchanged when it contains the extension anywhere ("pack.wav.old"
    stays), else path + extension. */
std::string packPathWithExtension (const std::string& path, const std::string& extension);

/** Writes the pack file: channels = outputs; frames = inputs * irLength
    (Multi) or irLength (One-to-One); the software string "vevidove", the
    comment "MnMulti" or "Mn1To1" and the title "vevidove matrix, M inputs x
    K outputs", so a reader need not guess how a channel splits. The file is written under a temporary name
    beside the target and renamed over it only when complete, so a failure
    leaves no partial file and an existing file is replaced only by a whole new
    one. Integer formats clip rather than wrap. */
PackResult writeIrPack (const PackMatrix& matrix, PackLayout layout, int sndfileFormat, const std::string& path);

} // namespace MN
