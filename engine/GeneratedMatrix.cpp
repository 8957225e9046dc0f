/*
 * Fills the standby filter's matrix with decaying random noise and publishes it. The engine is
 * then driven with silent blocks until the change has been taken over and crossfaded. The return
 * value says whether the change finished within the block limit.
 */
#include "engine/GeneratedMatrix.h"

#include "engine/ArrayOfArrays.h"
#include "engine/FilterEngine.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace MN
{

bool loadGeneratedMatrix (FilterEngine& engine, int irLength, int blockSize, uint32_t seed)
{
    if (irLength <= 0 || blockSize <= 0)
        return false;
    {
        StandbyEdit edit = engine.beginStandbyEdit();
        if (! edit)
            return false;
        FilterMT& standby = *edit.getFilter();
        IrMatrix& matrix = standby.getIrMatrix();
        const bool diagonalOnly = standby.getMode() == PropertiesBase::oneToOne;
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        for (int o = 0; o < matrix.getRows(); ++o)
            for (int i = 0; i < matrix.getCols(); ++i)
            {
                IrMatrixCell& cell = *matrix.cell (o, i);
                // In one-to-one mode, off-diagonal cells are marked unloaded and left empty.
                if (diagonalOnly && o != i)
                {
                    cell.loaded = false;
                    continue;
                }
                cell.samples.resize (irLength);
                for (int n = 0; n < irLength; ++n)
                    cell.samples[n] = 0.1f * uniform (random) * std::exp (-5.0f * static_cast<float> (n) / static_cast<float> (irLength));
                cell.name = "generated";
                cell.loaded = true;
            }
        matrix.updateRange();
        standby.updateIR (1.0f);
        edit.commit();
    }

    const FilterMT* active = engine.activeFilter();
    const int channels = std::max (active->getNumInputs(), active->getNumOutputs());
    ArrayOfArrays<float> silence;
    silence.resize (channels, blockSize);
    std::vector<float*> rows;
    for (int c = 0; c < channels; ++c)
        rows.push_back (silence.row (c));
    // The change is taken at a period boundary and then crossfaded over one block.
    const int maxBlocks = 4 * (engine.getFftSize() / blockSize + 2);
    for (int b = 0; b < maxBlocks && engine.isChangePending(); ++b)
    {
        // Output is written back over the same rows, so they are cleared before each call to keep
        // the input silent.
        silence.clear();
        engine.process (rows.data(), active->getNumInputs(), rows.data(), active->getNumOutputs(), blockSize);
    }
    return ! engine.isChangePending();
}

} // namespace MN
