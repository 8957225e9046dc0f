/*
 * Holds a filter's IR cells in row-major order (index row * cols + col) and turns their samples
 * into partition spectra. allocate builds empty cells, and equaliseLengths pads the heard cells to
 * a common length. transform then cuts each used cell into head and level partitions in parallel
 * and drops the spectra of every cell the mode does not use.
 */
#include "engine/convolution/IrMatrix.h"

#include "engine/kit/ParallelFor.h"
#include "engine/kit/RealFft.h"
#include "engine/kit/VectorOps.h"

#include <algorithm>

namespace MN
{

int IrMatrix::partitionsFor (int irLength, int partitionLength) noexcept
{
    // A zero or negative partition length counts as one partition instead of being divided by.
    if (partitionLength <= 0)
        return 1;
    // Ceiling division: irLength 1000 with partitions of 256 gives (1000 + 255) / 256 = 4, and an
    // empty IR still gets 1.
    return std::max (1, (irLength + partitionLength - 1) / partitionLength);
}

void IrMatrix::allocate (int numRows, int numCols, int irLength, int fftSize)
{
    // Old cells go first, and negative counts become an empty matrix.
    release();
    rows = std::max (0, numRows);
    cols = std::max (0, numCols);
    cells.reserve (static_cast<size_t> (rows * cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
        {
            auto fresh = std::make_unique<IrMatrixCell> (r, c);
            if (irLength != 0)
            {
                fresh->partitionLength = fftSize / 2;
                fresh->partitionCount = partitionsFor (irLength, fresh->partitionLength);
            }
            cells.push_back (std::move (fresh));
        }
    gain = 1.0f;
}

void IrMatrix::release() noexcept
{
    cells.clear();
    rows = cols = 0;
}

int IrMatrix::equaliseLengths (bool diagonalOnly)
{
    // Unloaded cells are silent whatever their length; padding them would only
    // cost memory (a One-to-One matrix leaves all but K cells unloaded). In
    // One-to-One mode cells off the diagonal are silent too, even loaded ones
    // a Multi matrix left behind.
    const auto heard = [this, diagonalOnly] (int index) {
        // With row-major storage, index / cols is the row and index % cols the column, so equal
        // values mean a diagonal cell.
        return cells[static_cast<size_t> (index)]->loaded && (! diagonalOnly || index / cols == index % cols);
    };
    int longest = 0;
    for (int index = 0; index < static_cast<int> (cells.size()); ++index)
        if (heard (index))
            longest = std::max (longest, cells[static_cast<size_t> (index)]->samples.size);
    // When no heard cell has samples, every cell is left as it was.
    if (longest == 0)
        return 0;
    for (int index = 0; index < static_cast<int> (cells.size()); ++index)
        if (heard (index) && cells[static_cast<size_t> (index)]->samples.size < longest)
            cells[static_cast<size_t> (index)]->samples.resizeKeep (longest);
    return longest;
}

namespace
{
/** count partitions of `length` samples from `offset`, each zero-padded to its
    transform's size, into spectra. */
void transformPartitions (const ArrayOf<float>& samples, int available, int offset, int length, int count,
                          float gain, const RealFft& fft, ArrayOf<float>& window, SpectrumArray& spectra)
{
    spectra.resize (count, length);
    for (int k = 0; k < count; ++k)
    {
        // Example: available 1000, length 256, k = 3 gives start 768 and n = 232, and the rest of
        // the window up to fft.getSize() is zeroed. Partitions past the IR's end become all-zero
        // spectra.
        const int start = offset + k * length;
        const int n = std::clamp (available - start, 0, length);
        if (n > 0)
        {
            if (gain == 1.0f)
                Vec::copy (samples.data + start, window.data, n);
            else
                Vec::mulC (samples.data + start, gain, window.data, n);
        }
        // The window is reused for every partition, so its tail must be zeroed each time.
        Vec::zero (window.data + n, fft.getSize() - n);
        fft.forward (window.data, spectra.item (k));
    }
}
} // namespace

void IrMatrix::transform (int irLength, const RealFft& fft, float newGain, bool diagonalOnly)
{
    // The uniform plan uses partitions of N/2 and no levels, so only head spectra are made.
    transform (irLength, fft, newGain, diagonalOnly, PartitionPlan::uniform (irLength, fft.getSize() / 2), {});
}

void IrMatrix::transform (int irLength, const RealFft& fft, float newGain, bool diagonalOnly,
                          const PartitionPlan& plan, const std::vector<const RealFft*>& levelFfts)
{
    gain = newGain;
    const int fftSize = fft.getSize();
    const int half = fftSize / 2;
    // One window serves every transform size, so it is sized to the largest.
    int largest = fftSize;
    for (const RealFft* levelFft : levelFfts)
        largest = std::max (largest, levelFft->getSize());
    std::vector<IrMatrixCell*> used;
    for (auto& c : cells)
    {
        if (irLength != 0)
        {
            c->partitionLength = half;
            c->partitionCount = partitionsFor (irLength, half);
        }
        if (c->loaded && (! diagonalOnly || c->row == c->col) && fftSize != 0)
        {
            used.push_back (c.get());
            continue;
        }
        // Cells that are unloaded, off the diagonal in diagonal-only mode, or met with a zero
        // transform size lose all their spectra, which makes hasSpectra false.
        c->spectra.release();
        c->levelSpectra.clear();
    }

    // Cells transform independently: a long matrix loads on every core.
    const int cellCount = static_cast<int> (used.size());
    // Each worker thread gets one window, indexed by the thread argument, so cells in parallel
    // never share one.
    std::vector<ArrayOf<float>> windows (static_cast<size_t> (parallelThreadsFor (cellCount)));
    for (auto& window : windows)
        window.resize (largest);
    parallelFor (cellCount, [&] (int k, int thread) {
        ArrayOf<float>& window = windows[static_cast<size_t> (thread)];
        IrMatrixCell* c = used[static_cast<size_t> (k)];
        // Samples beyond irLength are ignored, and a shorter cell is zero-padded by
        // transformPartitions.
        const int available = std::min (irLength, c->samples.size);
        // A non-uniform plan keeps only its head partitions in spectra; the rest go to the levels.
        const int headCount = plan.isUniform() ? c->partitionCount : plan.headPartitions;
        transformPartitions (c->samples, available, 0, half, headCount, gain, fft, window, c->spectra);
        // Only levels that have both a plan entry and a transform are made, and existing level
        // arrays are reused.
        c->levelSpectra.resize (std::min (plan.levels.size(), levelFfts.size()));
        for (size_t l = 0; l < c->levelSpectra.size(); ++l)
        {
            const PartitionLevel& level = plan.levels[l];
            if (c->levelSpectra[l] == nullptr)
                c->levelSpectra[l] = std::make_unique<SpectrumArray>();
            transformPartitions (c->samples, available, level.offset, level.size, level.count, gain, *levelFfts[l], window,
                                 *c->levelSpectra[l]);
        }
    });
}

void IrMatrix::updateRange() noexcept
{
    // These are sentinels: when no cell holds samples, max stays -1e12 and min stays 1e12.
    maxSample = -1e12f;
    minSample = 1e12f;
    for (auto& c : cells)
        if (c->samples.size > 0)
        {
            maxSample = std::max (maxSample, c->samples.computeMax());
            minSample = std::min (minSample, c->samples.computeMin());
        }
}

int IrMatrix::copyFrom (const IrMatrix& other)
{
    // Only the overlap of the two shapes is copied, and the other target cells keep their
    // contents. Spectra are not touched.
    const int commonRows = std::min (rows, other.rows);
    const int commonCols = std::min (cols, other.cols);
    for (int r = 0; r < commonRows; ++r)
        for (int c = 0; c < commonCols; ++c)
        {
            const IrMatrixCell& source = *other.cell (r, c);
            IrMatrixCell& target = *cell (r, c);
            if (target.samples.size != source.samples.size)
                target.samples.resize (source.samples.size);
            target.samples.copyFrom (source.samples);
            target.name = source.name;
            target.loaded = source.loaded;
        }
    gain = other.gain;
    return other.cells.empty() ? 0 : other.cells.front()->samples.size;
}

void IrMatrix::moveTo (IrMatrix& other) noexcept
{
    // Move assignment destroys other's previous cells. The clear afterwards puts this matrix in a
    // defined empty state, since a moved-from vector is only guaranteed valid.
    other.cells = std::move (cells);
    other.rows = rows;
    other.cols = cols;
    other.minSample = minSample;
    other.maxSample = maxSample;
    other.gain = gain;
    cells.clear();
    rows = cols = 0;
}

IrMatrixCell* IrMatrix::cell (int row, int col) noexcept
{
    if (row < 0 || col < 0 || row >= rows || col >= cols)
        return nullptr;
    return cells[static_cast<size_t> (row * cols + col)].get();
}

const IrMatrixCell* IrMatrix::cell (int row, int col) const noexcept
{
    if (row < 0 || col < 0 || row >= rows || col >= cols)
        return nullptr;
    return cells[static_cast<size_t> (row * cols + col)].get();
}

size_t IrMatrix::dataBytes() const noexcept
{
    size_t bytes = 0;
    for (const auto& c : cells)
    {
        bytes += sizeof (float) * static_cast<size_t> (c->samples.size) + c->spectra.dataBytes();
        for (const auto& level : c->levelSpectra)
            bytes += level->dataBytes();
    }
    return bytes;
}

int IrMatrix::countLoaded() const noexcept
{
    return static_cast<int> (std::count_if (cells.begin(), cells.end(), [] (const auto& c) { return c->loaded; }));
}

} // namespace MN
