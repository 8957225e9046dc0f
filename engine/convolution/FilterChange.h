#pragma once

namespace MN
{

class FilterEngine;

/** Runs silent blocks of blockSize through the engine until a published
    matrix change has been taken over and its crossfade is done, so that what
    follows is heard through the new matrix alone. For offline use only: the
    caller must be the only one calling process. False when the change is still
    pending after a generous number of blocks. */
bool settleFilterChange (FilterEngine& engine, int blockSize);

} // namespace MN
