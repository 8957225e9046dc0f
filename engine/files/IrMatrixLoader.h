#pragma once

#include "engine/convolution/LoadResult.h"

#include <string>

namespace MN
{

class FilterEngine;
class IrMatrix;

/** Reads one sound file into the cells of an IR matrix.

    Multi layout: channel k holds output k's IRs one after the other, L = F / inputs
    frames each (trailing frames ignored). One-to-One: channel k is cell (k, k)
    whole, or a mono file holds the diagonal IRs one after the other. Cells the
    file does not reach keep their contents. Message or loading thread; allocates.


    Negative inputs or outputs mean the matrix's own column or row count. A file
    that lacks channels or frames the layout needs is refused whole, with a
    reason that names it. A loaded result carries the IR length and serial 0. */
LoadResult loadMatrixFromFile (IrMatrix& matrix, const std::string& path, bool multiLayout, int inputs, int outputs);

/** Loads a file as the whole matrix of the engine's standby filter, transforms it
    and marks it ready for the audio thread. Refusals are logged with their reason. */
LoadResult loadNewMatrix (FilterEngine& engine, const std::string& path, int inputs, int outputs);

} // namespace MN
