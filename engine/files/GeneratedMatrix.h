#pragma once

#include <cstdint>

namespace MN
{

class FilterEngine;

/** Gives every cell the engine's mode uses (all of them in Multi, the diagonal
    in One-to-One) its own decaying-noise IR of irLength samples, and runs
    silent blocks of blockSize through the engine until the new matrix is the
    active one, so that later blocks time the convolution and not the change.
    Off the audio thread, with no one else calling process; allocates.
    False when the engine has no filters or refuses the edit. */
bool loadGeneratedMatrix (FilterEngine& engine, int irLength, int blockSize, uint32_t seed = 1);

} // namespace MN
