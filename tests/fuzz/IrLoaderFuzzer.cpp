// Loads mutated sound files into an IR matrix. Input: a mode byte (0 Mono,
// 1 Multi, 2 One-to-One), an inputs byte and an outputs byte (1..8; the high
// bit asks for the matrix's own count), then the file's bytes.

#include "engine/convolution/IrMatrix.h"
#include "engine/files/IrMatrixLoader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    constexpr size_t headerBytes = 3;
    if (size < headerBytes)
        return 0;

    static const ScratchFile scratch;
    if (! scratch.write (data + headerBytes, size - headerBytes))
        return 0;

    const bool multiLayout = data[0] % 3 == 1;
    const int cols = 1 + (data[1] & 7);
    const int rows = 1 + (data[2] & 7);
    const int inputs = (data[1] & 0x80) != 0 ? -1 : cols;
    const int outputs = (data[2] & 0x80) != 0 ? -1 : rows;

    MN::IrMatrix matrix;
    matrix.allocate (rows, cols, 1024, 2048);
    const MN::LoadResult load = MN::loadMatrixFromFile (matrix, scratch.path, multiLayout, inputs, outputs);
    if (! load.isLoaded())
    {
        check (! load.reason.empty());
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
