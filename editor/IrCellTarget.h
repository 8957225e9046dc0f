#pragma once

#include "editor/IrViewData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace MN
{

class ArrayOfIrCellTargets;
class EditorModel;

/** A cell's coordinates: row = output, col = input, from 0. */
struct Cell
{
    int row = 0;
    int col = 0;
    bool operator== (const Cell& other) const noexcept { return row == other.row && col == other.col; }
    bool operator!= (const Cell& other) const noexcept { return ! operator== (other); }
};

/** What a cell asks of the window that holds the grid. */
class CellHost
{
public:
    virtual ~CellHost() = default;
    /** A cell was loaded or copied into: its IR length. */
    virtual void showIrLength (int samples) = 0;
    /** The user clicked a cell that holds an IR: show it. */
    virtual void selectCell (Cell cell) = 0;
    /** A cell edit was published: show the edited matrix now, whether or not
        the edit gave it a new filter (edits made while no audio runs build on
        the change still waiting, in the same filter). */
    virtual void matrixEdited() = 0;
};

/** One cell of the matrix grid: the IR from input col to output row, drawn
    as its state colour, thumbnail and label. In Mono mode a file (a list row,
    or a mono sound file from outside) or another cell can be dropped on it.
    Message thread. */
class IrCellTarget : public juce::Component,
                     public juce::DragAndDropTarget,
                     public juce::FileDragAndDropTarget,
                     public Cell
{
public:
    IrCellTarget (int row, int col, EditorModel* model);

    /** Adds "\n(row,col)" (from 1) to the label and names the view after it. */
    void appendCoordinates();

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Loads the first channel of the file at path into this engine cell. */
    void loadDroppedFile (const juce::String& path);
    /** Copies the IR of the source cell onto this one. */
    void copyDroppedCell (Cell source);

    /** The drag description of a cell: "waveform <row> <col>", from 0. */
    static juce::String dragDescription (Cell cell);

    EditorModel* model = nullptr;
    /** Bound to a filter's matrix cell by the grid's refresh. */
    bool bound = false;
    bool dragOver = false;
    bool dragStarted = false;
    bool dropped = false;
    bool mouseOver = false;
    bool selected = false;
    juce::String label { "IR cell" };
    std::unique_ptr<IrViewData> view;

private:
    ArrayOfIrCellTargets* grid() const;
    CellHost* host() const;
    bool acceptsDrops() const;
};

} // namespace MN
