#pragma once

#include "engine/convolution/LoadResult.h"
#include "engine/files/MatrixLoadOptions.h"

#include <functional>
#include <string>

namespace MN
{

class FilterEngine;
class IrMatrix;

/** Reads one sound file or SOFA file into the cells of an IR matrix.

    Multi layout: channel k holds output k's IRs one after the other, L = F / inputs
    frames each (trailing frames ignored). One-to-One: channel k is cell (k, k)
    whole, or a mono file holds the diagonal IRs one after the other (or, with
    options.monoIrOnEveryInput, its one IR on every diagonal cell). Cells the
    file does not reach keep their contents. Message or loading thread; allocates.

    A SOFA file (a ".sofa" name or HDF5's signature) fills a Multi matrix only:
    measurements (or, in SingleRoomMIMOSRIR, one measurement's emitters) are the
    inputs and receivers the outputs, with Data.Delay as leading zeros; its
    matrix must have exactly inputs x outputs cells. With options.sofa.directions
    the inputs are the measurements nearest to them, and the result names each
    input by its direction.

    A file at another rate than options.targetRate is resampled to it when
    options.resample allows, otherwise refused with both rates.

    Negative inputs or outputs mean the matrix's own column or row count. A file
    that lacks channels or frames the layout needs is refused whole, with a
    reason that names it. A loaded result carries the IR length, serial 0, the
    file's and the playing rate, and for SOFA what was taken from it. */
LoadResult loadMatrixFromFile (IrMatrix& matrix, const std::string& path, bool multiLayout, int inputs, int outputs,
                               const MatrixLoadOptions& options = {});

/** Loads a file as the whole matrix of the engine's standby filter, transforms it
    and marks it ready for the audio thread. Refusals are logged with their
    reason, and a resampled file with "resampled from A Hz to B Hz". */
LoadResult loadNewMatrix (FilterEngine& engine, const std::string& path, int inputs, int outputs, const MatrixLoadOptions& options = {});

/** As above, for a request that may be overtaken: when isStillWanted says no
    as the standby comes free, nothing is read or changed and the result is
    refused. Cells the file does not reach are emptied: the matrix is the file's alone. */
LoadResult loadNewMatrix (FilterEngine& engine, const std::string& path, int inputs, int outputs, const MatrixLoadOptions& options,
                          const std::function<bool()>& isStillWanted);

/** The first channel of a sound file as the IR of cell (row, col) of the
    engine's matrix, at the rate a whole matrix would be read at (resampled
    or refused as options say). The file is read and resampled before the
    standby is claimed. A loaded result carries the file's and the playing rate. */
LoadResult loadCellFromFile (FilterEngine& engine, const std::string& path, int row, int col, const MatrixLoadOptions& options = {});

} // namespace MN
