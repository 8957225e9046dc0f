#pragma once

#include "editor/FftPlanCache.h"
#include "editor/IrCellTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace MN
{

class EditorModel;

/** The IR matrix as a grid of cells: one row per output, one column per
    input. The cells read the matrices only through the instance's editor
    model, and keep nothing of them but their thumbnail points; the spectrum
    of the cell shown in the zoom view is computed when it is shown.
    Message thread. */
class ArrayOfIrCellTargets : public juce::Component
{
public:
    ArrayOfIrCellTargets (const juce::String& componentName, EditorModel* model, int rows, int cols, int gap);
    /** The cells are children this grid owns (JUCE deletes no child). */
    ~ArrayOfIrCellTargets() override;

    /** rows x cols new cells; the size is nudged by a pixel so they are laid out. */
    void createCells (int rows, int cols, int newGap);
    /** Deletes every cell (and its view) and creates rows x cols new ones. */
    void rebuild (int rows, int cols);

    IrCellTarget* cellAt (int row, int col) const;
    IrCellTarget* cellAt (Cell cell) const { return cellAt (cell.row, cell.col); }

    /** Every cell back to empty: no IR, not dropped, not selected, labelled
        with its coordinates. Does not repaint. */
    void clearAll();
    /** Only (row, col) selected; repaints. */
    void selectOnly (int row, int col);
    /** With on, exactly the diagonal cells selected; else none. */
    void markDiagonal (bool on);

    /** Binds the cells to the filter with this serial (stored when > 0; a
        stored 0 means the filter heard now): labels and thumbnails for the
        cells' widths. false, changing nothing, when there is no such filter
        or its matrix has no cells. */
    bool refreshFromFilter (int serial);
    /** The serial of the filter the cells were last bound to (0: none yet). */
    int getBoundSerial() const noexcept { return boundSerial; }
    /** Computes the spectrum of cell's IR from the bound filter at the host's rate. */
    void computeSpectrum (IrCellTarget& cell);

    void paint (juce::Graphics& g) override;
    void resized() override;

    EditorModel* model = nullptr;
    int numCols = 0;
    int numRows = 0;
    int gap = 0;
    int filterSerial = 0;
    int sizeNudge = 1;

private:
    int boundSerial = 0;
    FftPlanCache plans;
};

} // namespace MN
