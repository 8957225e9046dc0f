/*
 * Fills every cell that the engine's standby filter uses with seeded, decaying random noise, then
 * calls settleFilterChange so the new matrix becomes active. The same seed gives the same IRs on
 * every run.
 */
#include "engine/files/GeneratedMatrix.h"

#include "engine/convolution/FilterChange.h"
#include "engine/convolution/FilterEngine.h"

#include <cmath>
#include <random>

namespace MN
{

bool loadGeneratedMatrix (FilterEngine& engine, int irLength, int blockSize, uint32_t seed)
{
    // Non-positive sizes are refused before the engine is touched.
    if (irLength <= 0 || blockSize <= 0)
        return false;
    const LoadResult result = engine.editStandby ([&] (FilterMT& standby) {
        IrMatrix& matrix = standby.getIrMatrix();
        const bool diagonalOnly = standby.getMode() == PropertiesBase::oneToOne;
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        for (int o = 0; o < matrix.getRows(); ++o)
            for (int i = 0; i < matrix.getCols(); ++i)
            {
                IrMatrixCell& cell = *matrix.cell (o, i);
                if (diagonalOnly && o != i)
                {
                    // In One-to-One mode, off-diagonal cells are marked unloaded instead of
                    // filled.
                    cell.loaded = false;
                    continue;
                }
                cell.samples.resize (irLength);
                for (int n = 0; n < irLength; ++n)
                    cell.samples[n] = 0.1f * uniform (random) * std::exp (-5.0f * static_cast<float> (n) / static_cast<float> (irLength));
                cell.name = "generated";
                cell.loaded = true;
            }
        return LoadResult::loaded (0, irLength);
    });
    if (! result.isLoaded())
        return false;

    // Only after the edit is accepted does the engine run blocks until the change settles; that
    // result is returned.
    return settleFilterChange (engine, blockSize);
}

} // namespace MN
