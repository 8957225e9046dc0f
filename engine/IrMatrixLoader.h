#pragma once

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
*/
struct IrMatrixLoad
{
    /** The IR length, or 0 when nothing was loaded. */
    int irLength = 0;
    /** Why nothing was loaded, for the log; empty when the file was loaded. */
    std::string problem;
};

/** Negative inputs or outputs mean the matrix's own column or row count. A file
    that lacks channels or frames the layout needs is refused whole. */
IrMatrixLoad loadMatrixFromFile (IrMatrix& matrix, const std::string& path, bool multiLayout, int inputs, int outputs);

/** Loads a file as the whole matrix of the engine's standby filter, transforms it
    and marks it ready for the audio thread. Returns the standby's serial, 0 when
    the file is not loaded (logged with its reason), -1 while a change is in flight. */
int loadNewMatrix (FilterEngine& engine, const std::string& path, int inputs, int outputs);

} // namespace MN
