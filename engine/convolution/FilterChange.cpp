/*
 * Feeds silent blocks through the engine until a pending filter change has been taken over and
 * crossfaded, and reports whether that happened within a bounded number of blocks.
 */
#include "engine/convolution/FilterChange.h"

#include "engine/kit/ArrayOfArrays.h"
#include "engine/convolution/FilterEngine.h"

#include <algorithm>
#include <vector>

namespace MN
{

bool settleFilterChange (FilterEngine& engine, int blockSize)
{
    const FilterMT* active = engine.activeFilter();
    if (active == nullptr || blockSize <= 0)
        return false;
    const int numInputs = active->getNumInputs();
    const int numOutputs = active->getNumOutputs();
    ArrayOfArrays<float> silence;
    // The rows are sized for the larger channel count so one pointer array can serve as both the
    // inputs and the outputs of process.
    silence.resize (std::max (numInputs, numOutputs), blockSize);
    std::vector<float*> rows;
    for (int c = 0; c < silence.getRows(); ++c)
        rows.push_back (silence.row (c));

    // Taken at the next period boundary, then crossfaded over one block.
    const int maxBlocks = 4 * (engine.getFftSize() / blockSize + 2);
    // With an FFT size of 2048 and blocks of 512, at most 4 * (4 + 2) = 24 blocks run.
    for (int b = 0; b < maxBlocks && engine.isChangePending(); ++b)
    {
        // process writes its output into these same rows, so they are zeroed again before each
        // block is fed back in as input.
        silence.clear();
        engine.process (rows.data(), numInputs, rows.data(), numOutputs, blockSize);
    }
    return ! engine.isChangePending();
}

} // namespace MN
