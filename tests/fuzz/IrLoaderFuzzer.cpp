// Loads mutated sound files into an IR matrix. Input: a mode byte (0 Mono,
// 1 Multi, 2 One-to-One), an inputs byte and an outputs byte (1..8; the high
// bit asks for the matrix's own count), then the file's bytes.
//
// With bit 0x40 of the mode byte the rest describes a SOFA file instead, which
// is written through the netCDF library (so the loader's own checks of
// conventions, dimensions, delays, rates and selections are what is fuzzed,
// not HDF5's parser) and optionally cut short: see SofaRecipe.

#include "engine/convolution/IrMatrix.h"
#include "engine/files/IrMatrixLoader.h"
#include "tests/files/SofaWriter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

void check (bool condition)
{
    if (! condition)
        std::abort();
}

/** A file in RAM, removed with its folder at exit. */
struct ScratchFile
{
    ScratchFile()
    {
        const fs::path shm ("/dev/shm");
        std::error_code error;
        folder = (fs::is_directory (shm, error) ? shm : fs::temp_directory_path())
               / ("vevidove-fuzz-ir-" + std::to_string (getpid()));
        fs::create_directories (folder);
        path = (folder / "matrix").string();
    }

    ~ScratchFile()
    {
        std::error_code ignored;
        fs::remove_all (folder, ignored);
    }

    bool write (const uint8_t* data, size_t size) const
    {
        FILE* file = std::fopen (path.c_str(), "wb");
        if (file == nullptr)
            return false;
        const bool written = std::fwrite (data, 1, size, file) == size;
        return std::fclose (file) == 0 && written;
    }

    fs::path folder;
    std::string path;
};

/** Reads the bytes after the header as a SOFA file's recipe; missing bytes read as 0. */
class SofaRecipe
{
public:
    SofaRecipe (const uint8_t* bytes, size_t count) : data (bytes), size (count) {}

    MN::test::SofaContent content()
    {
        static const char* const conventions[] = { "GeneralFIR", "SimpleFreeFieldHRIR", "SingleRoomMIMOSRIR", "FreeFieldHRTF" };
        MN::test::SofaContent c;
        c.convention = conventions[next() % 4];
        const bool emitters = c.convention == std::string ("SingleRoomMIMOSRIR");
        c.dataType = emitters ? "FIR-E" : "FIR";
        const uint8_t mByte = next();
        const size_t m = (mByte & 0x80) != 0 ? 62 + mByte % 6 : 1 + mByte % 9; // around the 64-input limit too
        const size_t r = 1 + next() % 4;
        const size_t e = emitters ? 1 + next() % 4 : 1;
        const size_t n = 1 + next() % 64;
        switch (next() % 4)
        {
            case 0: c.irDimensions = emitters ? MN::test::SofaDimensions { { "M", m }, { "R", r }, { "E", e }, { "N", n } }
                                              : MN::test::SofaDimensions { { "M", m }, { "R", r }, { "N", n } }; break;
            case 1: c.irDimensions = { { "M", m }, { "R", r }, { "N", n }, { "E", e } }; break;
            case 2: c.irDimensions = { { "R", r }, { "M", m }, { "N", n } }; break;
            default: c.irDimensions = { { "M", m }, { "R", r }, { "E", e }, { "N", n } }; break;
        }
        size_t irCount = 1;
        for (const auto& dimension : c.irDimensions)
            irCount *= dimension.second;
        c.ir.resize (irCount);
        for (double& x : c.ir)
            x = ((double) next() - 128.0) / 128.0;

        const MN::test::SofaDimensions delayShapes[] = {
            {}, { { "I", 1 }, { "R", r } }, { { "M", m }, { "R", r } }, { { "I", 1 }, { "R", r }, { "E", e } },
            { { "M", m }, { "R", r }, { "E", e } }, { { "R", r }, { "M", m } },
        };
        c.delayDimensions = delayShapes[next() % 6];
        size_t delayCount = c.delayDimensions.empty() ? 0 : 1;
        for (const auto& dimension : c.delayDimensions)
            delayCount *= dimension.second;
        c.delay.resize (delayCount);
        for (double& d : c.delay)
            d = ((double) next() - 16.0) / 2.0; // negative, fractional and whole

        switch (next() % 4)
        {
            case 0: break;
            case 1: c.sampleRate = { 44100.0 }; break;
            case 2: c.sampleRate = { 44100.5 }; break;
            default:
                c.rateDimensions = { { "M", m } };
                c.sampleRate.assign (m, 48000.0);
                c.sampleRate.back() = 96000.0 / (double) m;
                break;
        }
        return c;
    }

    MN::MatrixLoadOptions options()
    {
        MN::MatrixLoadOptions o;
        const uint8_t flags = next();
        o.resample = (flags & 1) != 0;
        o.targetRate = (flags & 2) != 0 ? 48000 : 0;
        o.sofa.measurement = flags >> 4;
        if ((flags & 4) != 0)
            for (int k = 0, count = next() % 9; k < count; ++k)
                o.sofa.measurements.push_back (next() % 70);
        return o;
    }

    /** 0: keep the file whole; otherwise cut it to a length it reads. */
    size_t cut (size_t fileSize)
    {
        const unsigned value = next() | (unsigned) next() << 8;
        return value == 0 ? 0 : 1 + (value * 97u) % fileSize;
    }

private:
    uint8_t next() noexcept { return at < size ? data[at++] : 0; }

    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    constexpr size_t headerBytes = 3;
    if (size < headerBytes)
        return 0;

    static const ScratchFile scratch;
    const bool sofa = (data[0] & 0x40) != 0;
    MN::MatrixLoadOptions options;
    if (sofa)
    {
        SofaRecipe recipe (data + headerBytes, size - headerBytes);
        const MN::test::SofaContent content = recipe.content();
        options = recipe.options();
        if (! MN::test::writeSofaFile (scratch.path, content))
            return 0;
        std::error_code ignored;
        if (const size_t cut = recipe.cut (fs::file_size (scratch.path, ignored)); cut > 0)
            fs::resize_file (scratch.path, cut, ignored);
    }
    else
    {
        // Raw bytes that open like HDF5 would test HDF5's own parser, not our checks.
        static const uint8_t hdf5Signature[] = { 0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n' };
        if (size - headerBytes >= sizeof (hdf5Signature) && std::memcmp (data + headerBytes, hdf5Signature, sizeof (hdf5Signature)) == 0)
            return 0;
        if (! scratch.write (data + headerBytes, size - headerBytes))
            return 0;
    }

    const bool multiLayout = (data[0] & 0x3f) % 3 == 1;
    const int cols = 1 + (data[1] & 7);
    const int rows = 1 + (data[2] & 7);
    const int inputs = (data[1] & 0x80) != 0 ? -1 : cols;
    const int outputs = (data[2] & 0x80) != 0 ? -1 : rows;

    MN::IrMatrix matrix;
    matrix.allocate (rows, cols, 1024, 2048);
    const MN::LoadResult load = MN::loadMatrixFromFile (matrix, scratch.path, multiLayout, inputs, outputs, options);
    if (! load.isLoaded())
    {
        // One line naming the file.
        check (load.reason.rfind (scratch.path + ": ", 0) == 0 && load.reason.find ('\n') == std::string::npos);
        return 0;
    }

    // Every cell the layout names holds one IR of the reported length.
    check (load.irLength >= 1);
    for (int o = 0; o < rows; ++o)
        for (int i = 0; i < cols; ++i)
            if (multiLayout || o == i)
            {
                const auto* cell = matrix.cell (o, i);
                check (cell->loaded && cell->samples.size == load.irLength && cell->name == scratch.path);
            }
    return 0;
}
