#pragma once

#include "processor/SpectrumAnalyser.h"
#include "editor/InputNameLabels.h"
#include "editor/IrViewData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace MN
{

class EditorModel;

/** A cell's coordinates: row = output, col = input, from 0. */
struct Cell
{
    int row = 0;
    int col = 0;
    bool operator== (const Cell& other) const noexcept { return row == other.row && col == other.col; }
    bool operator!= (const Cell& other) const noexcept { return ! operator== (other); }
};

/** What the grid shows of one cell: its state and the pictures of its IR. */
struct GridCell : Cell
{
    /** Bound to a filter's matrix cell by the grid's refresh. */
    bool bound = false;
    /** Something was dropped on it since the last clear. */
    bool dropped = false;
    bool selected = false;
    juce::String label;
    /** Owned here; the zoom view points at the shown cell's. */
    std::unique_ptr<IrViewData> view = std::make_unique<IrViewData>();
};

/** The IR matrix as one component: one row per output, one column per
    input, every cell drawn from its state and thumbnail. The cells read the
    matrices only through the instance's editor model and keep nothing of
    them but their thumbnail points; the spectrum of the cell shown in the
    zoom view is computed when it is shown.

    In Mono mode a list row (or a mono sound file from outside) dropped on a
    cell loads into it, and a cell dragged onto another is copied there. A
    cell drag is told by its source, this grid, never by its text. Message
    thread. */
class IrGrid final : public juce::Component,
                     public juce::DragAndDropTarget,
                     public juce::FileDragAndDropTarget
{
public:
    IrGrid (const juce::String& componentName, EditorModel* model, int rows, int cols, int gap);

    /** rows x cols new empty cells (views dropped); nothing bound. */
    void rebuild (int rows, int cols);
    int getNumRows() const noexcept { return numRows; }
    int getNumCols() const noexcept { return numCols; }

    GridCell* cellAt (int row, int col);
    GridCell* cellAt (Cell cell) { return cellAt (cell.row, cell.col); }
    /** The cell under a point of this component; none in the gaps and outside. */
    std::optional<Cell> cellAt (juce::Point<int> point) const;
    /** Where cell (row, col) is drawn; empty outside the matrix. */
    juce::Rectangle<int> cellRect (int row, int col) const;

    /** Every cell back to empty: no IR, not dropped, not selected, labelled
        with its coordinates; the inputs without names. Does not repaint. */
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
    /** Names the inputs (none: empty), drawn at the bottom of the first row; repaints. */
    void setInputNames (const juce::StringArray& names);
    const juce::StringArray& getInputNames() const noexcept { return inputNames.get(); }
    /** Computes the spectrum of cell's IR from the bound filter at the host's rate. */
    void computeSpectrum (GridCell& cell);

    /** The cell under the mouse, and the cell a drag is over. */
    std::optional<Cell> getHoverCell() const noexcept { return hoverCell; }
    std::optional<Cell> getDropTarget() const noexcept { return dropTarget; }

    /** The first channel of the file at path into cell; answered when the model has done it. */
    void loadDroppedFile (const juce::String& path, Cell cell);
    /** The IR of source copied onto target; onto itself changes nothing. */
    void copyDroppedCell (Cell source, Cell target);

    /** The user chose a cell that holds an IR: show it. */
    std::function<void (Cell)> onCellChosen;
    /** A cell edit was published (irLength: the edited IR's samples). Edits
        made while no audio runs build on the change still waiting, in the
        same filter: show the edited matrix now, whatever its serial. */
    std::function<void (int irLength)> onCellEdited;

    void paint (juce::Graphics& g) override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** The filter the cells follow (0: the one heard now). */
    int filterSerial = 0;

private:
    struct Geometry
    {
        int left = 0;
        int top = 0;
        int stepX = 0;
        int stepY = 0;
        int cellWidth = 0;
        int cellHeight = 0;
    };
    Geometry geometry() const noexcept;
    bool acceptsDrops() const;
    void setHover (std::optional<Cell> cell);
    void setDropTarget (std::optional<Cell> cell);
    void repaintCell (std::optional<Cell> cell);
    void paintCell (juce::Graphics& g, const GridCell& cell, juce::Rectangle<int> bounds, juce::Path& waveforms) const;

    EditorModel* model = nullptr;
    int numRows = 0;
    int numCols = 0;
    int gap = 0;
    int boundSerial = 0;
    std::vector<GridCell> cells;
    InputNameLabels inputNames;
    std::optional<Cell> hoverCell;
    std::optional<Cell> dropTarget;
    std::optional<Cell> pressedCell;
    bool dragStarted = false;
    SpectrumAnalyser spectra;
};

} // namespace MN
