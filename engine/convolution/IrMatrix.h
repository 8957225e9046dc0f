#pragma once

#include "engine/convolution/PartitionPlan.h"
#include "engine/kit/ArrayOf.h"
#include "engine/kit/Spectrum.h"

#include <memory>
#include <string>
#include <vector>

namespace MN
{

class RealFft;

/** One IR of the matrix: from input `col` to output `row`. */
class IrMatrixCell
{
public:
    IrMatrixCell (int rowIndex, int colIndex) noexcept : row (rowIndex), col (colIndex) {}

    /** Spectra exist only for loaded cells that the mode uses; any other cell
        is silent and costs no memory. */
    bool hasSpectra() const noexcept { return loaded && ! spectra.isEmpty(); }
    /** Spectra of level `level` of a non-uniform plan, with `count` partitions. */
    bool hasLevelSpectra (int level, int count) const noexcept
    {
        return loaded && level < static_cast<int> (levelSpectra.size()) && levelSpectra[static_cast<size_t> (level)]->getCount() >= count;
    }

    int row = 0;
    int col = 0;
    std::string name;            // UTF-8 path of the file the IR came from
    ArrayOf<float> samples;
    SpectrumArray spectra;       // the head's partition spectra (all P with a uniform plan)
    std::vector<std::unique_ptr<SpectrumArray>> levelSpectra; // each level's partition spectra
    int partitionCount = 1;
    int partitionLength = 0;
    bool loaded = false;
};

/** A filter's K x M matrix of IRs. Cell (o, i) holds the IR from input i to
    output o. Everything here runs on the loading or message thread; the output
    jobs only read the partition spectra. */
class IrMatrix
{
public:
    IrMatrix() = default;
    IrMatrix (const IrMatrix&) = delete;
    IrMatrix& operator= (const IrMatrix&) = delete;

    /** P(L) = max(1, ceil(L / partitionLength)). */
    static int partitionsFor (int irLength, int partitionLength) noexcept;

    /** Allocates rows x cols empty, unloaded cells. */
    void allocate (int numRows, int numCols, int irLength, int fftSize);
    void release() noexcept;

    /** Pads every shorter used, loaded cell with zeros to the longest such
        length L and returns L (0 when none is loaded). In diagonal-only mode
        (One-to-One) off-diagonal cells are not used. */
    int equaliseLengths (bool diagonalOnly = false);

    /** Cuts every used, loaded cell into P partitions of N/2 samples, scaled by
        gain, and stores their spectra. Other cells drop their spectra. In
        diagonal-only mode (One-to-One) off-diagonal cells are not used. */
    void transform (int irLength, const RealFft& fft, float newGain, bool diagonalOnly);
    /** As above, cut by a plan: the head's partitions of N/2 with fft, then each
        level's partitions with that level's transform (levelFfts[l], 2 * size). */
    void transform (int irLength, const RealFft& fft, float newGain, bool diagonalOnly,
                    const PartitionPlan& plan, const std::vector<const RealFft*>& levelFfts);

    void updateRange() noexcept;

    /** Copies samples, names and loaded marks of the cells both matrices have.
        Returns the first source cell's length. */
    int copyFrom (const IrMatrix& other);
    /** Hands this matrix's cells over to other; this one is left empty. */
    void moveTo (IrMatrix& other) noexcept;

    IrMatrixCell* cell (int row, int col) noexcept;
    const IrMatrixCell* cell (int row, int col) const noexcept;
    int getRows() const noexcept { return rows; }
    int getCols() const noexcept { return cols; }
    bool hasCells() const noexcept { return ! cells.empty(); }
    int countLoaded() const noexcept;
    /** Bytes of the cells' samples and spectra. */
    size_t dataBytes() const noexcept;

    float minSample = 0.0f;
    float maxSample = 0.0f;
    float gain = 1.0f;

private:
    std::vector<std::unique_ptr<IrMatrixCell>> cells;
    int rows = 0;
    int cols = 0;
};

} // namespace MN
