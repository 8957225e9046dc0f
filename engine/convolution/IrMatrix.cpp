#include "engine/convolution/IrMatrix.h"

#include "engine/kit/RealFft.h"
#include "engine/kit/VectorOps.h"

#include <algorithm>

namespace MN
{

int IrMatrix::partitionsFor (int irLength, int partitionLength) noexcept
{
    if (partitionLength <= 0)
        return 1;
    return std::max (1, (irLength + partitionLength - 1) / partitionLength);
}

void IrMatrix::allocate (int numRows, int numCols, int irLength, int fftSize)
{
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

int IrMatrix::equaliseLengths()
{
    // Unloaded cells are silent whatever their length; padding them would only
    // cost memory (a One-to-One matrix leaves all but K cells unloaded).
    int longest = 0;
    for (const auto& c : cells)
        if (c->loaded)
            longest = std::max (longest, c->samples.size);
    if (longest == 0)
        return 0;
    for (auto& c : cells)
        if (c->loaded && c->samples.size < longest)
            c->samples.resizeKeep (longest);
    return longest;
}

void IrMatrix::transform (int irLength, const RealFft& fft, float newGain, bool diagonalOnly)
{
    gain = newGain;
    const int fftSize = fft.getSize();
    const int half = fftSize / 2;
    ArrayOf<float> window (fftSize);

    for (auto& c : cells)
    {
        if (irLength != 0)
        {
            c->partitionLength = half;
            c->partitionCount = partitionsFor (irLength, half);
        }
        const bool used = c->loaded && (! diagonalOnly || c->row == c->col);
        if (! used || fftSize == 0)
        {
            c->spectra.release();
            continue;
        }

        c->spectra.resize (c->partitionCount, half);
        const int available = std::min (irLength, c->samples.size);
        for (int k = 0; k < c->partitionCount; ++k)
        {
            window.zero();
            const int start = k * half;
            const int count = std::clamp (available - start, 0, half);
            if (count > 0)
            {
                if (gain == 1.0f)
                    Vec::copy (c->samples.data + start, window.data, count);
                else
                    Vec::mulC (c->samples.data + start, gain, window.data, count);
            }
            fft.forward (window.data, c->spectra.item (k));
        }
    }
}

void IrMatrix::updateRange() noexcept
{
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

int IrMatrix::countLoaded() const noexcept
{
    return static_cast<int> (std::count_if (cells.begin(), cells.end(), [] (const auto& c) { return c->loaded; }));
}

} // namespace MN
