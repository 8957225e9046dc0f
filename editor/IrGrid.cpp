/*
 * Draws the IR matrix as one component and turns mouse and drag gestures on it into cell edits
 * through the editor model. A flat, row-major vector of GridCell holds each cell's flags, label
 * and view. geometry() splits the component evenly, so cellRect and the point lookup agree on
 * where each cell lies. refreshFromFilter reads one filter's matrix through the model, binds the
 * cells and records that filter's serial, so that computeSpectrum later reads the same filter.
 * Hover, drop-target and pressed cells are kept as optional coordinates, and each change repaints
 * only the cells involved; the results of drops reach the owner through onCellEdited once the
 * model publishes them.
 */
#include "editor/IrGrid.h"

#include "processor/EditorModel.h"

#include <algorithm>

namespace MN
{

namespace
{
const juce::Colour irBlue (0xff42a2c8);
const juce::Colour selectedOrange (0xfff7a000);
const juce::Colour emptySlate (0xff253237);

// Keeps what follows the last slash of either kind, so both separators work: C:\irs\hall.wav and
// /irs/hall.wav both give hall.wav, and a path with neither comes back whole.
juce::String fileNamePart (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}

/** An empty cell says where it is instead of showing a blank. */
void labelAsEmpty (GridCell& cell)
{
    // Coordinates are shown counting from 1: cell (0,2) gets the label "IR cell" over "(1,3)" and
    // the view name "IR (1,3)".
    const auto coordinates = juce::String (cell.row + 1) + "," + juce::String (cell.col + 1);
    cell.label = "IR cell\n(" + coordinates + ")";
    cell.view->name = "IR (" + coordinates + ")";
}

/** A cell drag's description: its coordinates, typed. */
juce::var describeCellDrag (Cell cell)
{
    // The two coordinates travel as a var array, and draggedCell reads them back.
    return juce::Array<juce::var> { cell.row, cell.col };
}

std::optional<Cell> draggedCell (const juce::var& description)
{
    const auto* coordinates = description.getArray();
    // Anything but a two-element array yields no cell, and so does a file path's plain string.
    if (coordinates == nullptr || coordinates->size() != 2)
        return std::nullopt;
    return Cell { (int) (*coordinates)[0], (int) (*coordinates)[1] };
}
} // namespace

IrGrid::IrGrid (const juce::String& componentName, EditorModel* editorModel, int rows, int cols, int newGap)
    : juce::Component (componentName), model (editorModel), gap (newGap)
{
    rebuild (rows, cols);
}

void IrGrid::rebuild (int rows, int cols)
{
    // Negative sizes clamp to 0. With no columns or no rows the loop below never runs, so k /
    // numCols never divides by zero.
    numRows = std::max (0, rows);
    numCols = std::max (0, cols);
    // Clearing before resizing makes every cell anew, each with a fresh IrViewData from GridCell's
    // initialiser, so no old thumbnail survives.
    cells.clear();
    cells.resize ((size_t) (numRows * numCols));
    for (int k = 0; k < numRows * numCols; ++k)
    {
        auto& cell = cells[(size_t) k];
        // The order is row-major: with 3 columns, k = 7 is row 2, column 1, which matches cellAt's
        // row * numCols + col.
        cell.row = k / numCols;
        cell.col = k % numCols;
        labelAsEmpty (cell);
    }
    // Nothing is bound to the new cells yet, and the hover, drop and press states could name cells
    // that no longer exist. filterSerial is kept.
    boundSerial = 0;
    inputNames.clear();
    hoverCell.reset();
    dropTarget.reset();
    pressedCell.reset();
    repaint();
}

GridCell* IrGrid::cellAt (int row, int col)
{
    // Returns null outside the matrix. Callers looping within numRows and numCols can dereference
    // the result.
    if (! juce::isPositiveAndBelow (row, numRows) || ! juce::isPositiveAndBelow (col, numCols))
        return nullptr;
    return &cells[(size_t) (row * numCols + col)];
}

IrGrid::Geometry IrGrid::geometry() const noexcept
{
    Geometry g;
    if (numCols <= 0 || numRows <= 0)
        return g;
    const int w = getWidth();
    const int h = getHeight();
    // Each step is one cell plus one gap, with one more gap kept for the far edge. Example: width
    // 305, gap 5 and 3 columns give stepX 100, cellWidth 95 and left (305 - 10 - 285) / 2 = 5,
    // which leaves 5 px on the right as well.
    g.stepX = (w - gap) / numCols;
    g.stepY = (h - gap) / numRows;
    g.cellWidth = std::max (0, g.stepX - gap);
    g.cellHeight = std::max (0, g.stepY - gap);
    // The cells centred, the rounding spread over both edges.
    g.left = (w - gap * (numCols - 1) - (g.stepX - gap) * numCols) / 2;
    g.top = (h - gap * (numRows - 1) - (g.stepY - gap) * numRows) / 2;
    return g;
}

juce::Rectangle<int> IrGrid::cellRect (int row, int col) const
{
    if (! juce::isPositiveAndBelow (row, numRows) || ! juce::isPositiveAndBelow (col, numCols))
        return {};
    const auto g = geometry();
    return { g.left + col * g.stepX, g.top + row * g.stepY, g.cellWidth, g.cellHeight };
}

std::optional<Cell> IrGrid::cellAt (juce::Point<int> point) const
{
    const auto g = geometry();
    // Points left of or above the first cell are rejected here, because integer division would
    // otherwise fold them into row or column 0.
    if (g.stepX <= 0 || g.stepY <= 0 || point.x < g.left || point.y < g.top)
        return std::nullopt;
    // The division picks a candidate cell, and the rectangle test then rejects gaps and points
    // past the last row or column. With the geometry above, x = 102 gives column 0, whose
    // rectangle ends at 99, so there is no cell.
    const Cell cell { (point.y - g.top) / g.stepY, (point.x - g.left) / g.stepX };
    if (! cellRect (cell.row, cell.col).contains (point))
        return std::nullopt;
    return cell;
}

void IrGrid::setInputNames (const juce::StringArray& names)
{
    // An unchanged list skips the repaint.
    if (names == inputNames.get())
        return;
    inputNames.set (names);
    repaint();
}

void IrGrid::clearAll()
{
    inputNames.clear();
    // bound stays set. Only the view's hasIR flag and its spectrum go; its thumbnail points stay,
    // unused, until the next update.
    for (auto& cell : cells)
    {
        cell.view->hasIR = false;
        cell.view->releaseSpectrum();
        cell.dropped = false;
        cell.selected = false;
        labelAsEmpty (cell);
    }
}

void IrGrid::selectOnly (int row, int col)
{
    // A row or column outside the matrix leaves every cell unselected.
    for (auto& cell : cells)
        cell.selected = cell.row == row && cell.col == col;
    repaint();
}

void IrGrid::markDiagonal (bool on)
{
    // Unlike selectOnly, this does not repaint.
    for (auto& cell : cells)
        cell.selected = on && cell.row == cell.col;
}

bool IrGrid::refreshFromFilter (int serial)
{
    // A serial of 0 or less keeps the filter followed before.
    if (serial > 0)
        filterSerial = serial;
    if (model == nullptr)
        return false;

    // Thumbnails are built for the current cell width and keep it until the next refresh.
    const int width = geometry().cellWidth;
    return model->readMatrix (filterSerial, [&] (const MatrixReading& matrix) {
        // One peak for the whole matrix, so every thumbnail shares one scale and cells can be
        // compared by height.
        const float peak = matrix.getPeak();
        // Only the overlap of grid and matrix is touched; grid cells beyond a smaller matrix keep
        // their old state. Inside this range cellAt never returns null.
        const int rows = std::min (numRows, matrix.getRows());
        const int cols = std::min (numCols, matrix.getCols());
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col)
            {
                auto& cell = *cellAt (row, col);
                int numSamples = 0;
                const float* samples = matrix.getSamples (row, col, numSamples);
                cell.bound = true;
                // An empty matrix cell is still bound. It gets its coordinate label, and update
                // turns its hasIR off.
                if (numSamples == 0)
                    labelAsEmpty (cell);
                else
                    cell.label = fileNamePart (matrix.getSourcePath (row, col));
                cell.view->update (width, samples, numSamples, peak);
            }
        // The matrix's own serial is stored, so that even when filterSerial is 0, computeSpectrum
        // reads the filter these thumbnails came from.
        boundSerial = matrix.getSerial();
    });
}

void IrGrid::computeSpectrum (GridCell& cell)
{
    if (model == nullptr)
        return;
    const double rate = model->getHostSampleRate();
    // Reads the bound filter rather than filterSerial, so the spectrum matches the thumbnail on
    // screen. A cell outside that matrix is left unchanged.
    model->readMatrix (boundSerial, [&] (const MatrixReading& matrix) {
        if (cell.row >= matrix.getRows() || cell.col >= matrix.getCols())
            return;
        int numSamples = 0;
        const float* samples = matrix.getSamples (cell.row, cell.col, numSamples);
        cell.view->computeSpectrum (samples, numSamples, rate, spectra);
    });
}

//==============================================================================
void IrGrid::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff808080));
    g.drawRect (getLocalBounds(), 1);

    // Only the cells a repaint reaches: a hover or a drop redraws one or two.
    // The thumbnails are stroked as one path: thousands of small strokes cost
    // more in set-up than in drawing.
    const auto clip = g.getClipBounds();
    juce::Path waveforms;
    // paintCell appends each bound thumbnail to waveforms instead of stroking it, and the single
    // stroke follows the loop.
    for (const auto& cell : cells)
        if (const auto bounds = cellRect (cell.row, cell.col); bounds.intersects (clip))
            paintCell (g, cell, bounds, waveforms);
    g.setColour (irBlue);
    g.strokePath (waveforms, juce::PathStrokeType (1.0f));
    // Input names are drawn over the first row's cells after the thumbnails, so they appear on
    // top.
    for (int col = 0; col < numCols; ++col)
        inputNames.paint (g, col, cellRect (0, col));

    // The hover outline goes only on a cell that holds an IR, and not on the drop target, which
    // already has its green outline.
    if (auto* hovered = hoverCell ? cellAt (*hoverCell) : nullptr)
        if (hovered->view->hasIR && dropTarget != hoverCell)
        {
            g.setColour (juce::Colours::lightblue);
            g.drawRect (cellRect (hovered->row, hovered->col).toFloat(), 2.0f);
        }
}

void IrGrid::paintCell (juce::Graphics& g, const GridCell& cell, juce::Rectangle<int> bounds, juce::Path& waveforms) const
{
    const int w = bounds.getWidth();
    const int h = bounds.getHeight();
    const auto area = bounds.toFloat();
    // The cell a drag is over is drawn as if empty, with a green outline, hiding its thumbnail and
    // its dropped state.
    const bool dragOver = dropTarget == std::optional<Cell> (cell);

    g.setColour (juce::Colours::black);
    g.drawRect (area, 1.0f);
    // When the grid is disabled, every cell gets a light background. Otherwise orange marks the
    // selection.
    const juce::Colour background = ! isEnabled() ? juce::Colours::floralwhite : (cell.selected ? selectedOrange : emptySlate);
    g.setColour (background.withAlpha (0.5f));
    g.fillRect (area);

    // A cell holding an IR, or just dropped on, shows its label top-left, but only when wider than
    // 100 px. The thumbnail also needs the cell to be bound.
    if (! dragOver && (cell.dropped || cell.view->hasIR))
    {
        if (cell.bound && cell.view->hasIR)
            waveforms.addPath (cell.view->waveformPath (area));
        g.setColour (irBlue);
        if (w > 100)
            g.drawFittedText (cell.label, bounds.getX() + 10, bounds.getY(), w - 10, h, juce::Justification::topLeft, 1, 0.0f);
        return;
    }

    if (dragOver)
    {
        g.setColour (juce::Colours::lightgreen);
        g.drawRect (area, 3.0f);
    }
    // The label starts 10 px in: a narrower cell shows none of it.
    if (w <= 10)
        return;
    // The label box runs 10 px past the right edge, so it is clipped to the cell. Cells narrower
    // than 100 px get the small font.
    const juce::Graphics::ScopedSaveState clipped (g);
    g.reduceClipRegion (bounds);
    g.setColour (irBlue);
    g.setFont (w >= 100 ? 12.0f : 6.0f);
    g.drawFittedText (cell.label, bounds.getX() + 10, bounds.getY(), w, h, juce::Justification::centred, 1, 0.0f);
}

void IrGrid::repaintCell (std::optional<Cell> cell)
{
    if (cell)
        repaint (cellRect (cell->row, cell->col));
}

void IrGrid::setHover (std::optional<Cell> cell)
{
    // Only the old and new cells repaint, and setting the same cell twice does nothing.
    if (cell == hoverCell)
        return;
    repaintCell (hoverCell);
    hoverCell = cell;
    repaintCell (hoverCell);
}

void IrGrid::setDropTarget (std::optional<Cell> cell)
{
    if (cell == dropTarget)
        return;
    repaintCell (dropTarget);
    dropTarget = cell;
    // Entering a cell clears its dropped mark, so only a drop sets it again.
    if (auto* target = cell ? cellAt (*cell) : nullptr)
        target->dropped = false;
    repaintCell (dropTarget);
}

//==============================================================================
void IrGrid::mouseMove (const juce::MouseEvent& event)
{
    setHover (cellAt (event.getPosition()));
}

void IrGrid::mouseEnter (const juce::MouseEvent& event)
{
    setHover (cellAt (event.getPosition()));
}

void IrGrid::mouseExit (const juce::MouseEvent&)
{
    setHover (std::nullopt);
}

void IrGrid::mouseDown (const juce::MouseEvent& event)
{
    // A press outside every cell leaves pressedCell empty, which turns the drag and the choice
    // below into no-ops.
    pressedCell = cellAt (event.getPosition());
    dragStarted = false;
    // An already selected cell is not selected again, which spares selectOnly's full repaint. An
    // empty cell is never selected.
    if (auto* cell = pressedCell ? cellAt (*pressedCell) : nullptr)
        if (! cell->selected && cell->view->hasIR)
            selectOnly (cell->row, cell->col);
}

void IrGrid::mouseDrag (const juce::MouseEvent& event)
{
    if (dragStarted)
        return;
    // Set before the checks, so one press starts at most one drag, even when this attempt fails.
    dragStarted = true;
    auto* cell = pressedCell ? cellAt (*pressedCell) : nullptr;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (cell == nullptr || ! cell->view->hasIR || container == nullptr)
        return;
    // The picture under the mouse is the cell's: by default it would be the whole grid's.
    const auto bounds = cellRect (cell->row, cell->col);
    auto picture = createComponentSnapshot (bounds, true).convertedToFormat (juce::Image::ARGB);
    picture.multiplyAllAlphas (0.6f);
    // Keeps the picture where the cell sits relative to the pointer: a press 20 px right of the
    // cell's left edge gives an x offset of -20.
    const auto offsetFromMouse = bounds.getTopLeft() - event.getMouseDownPosition();
    // The description is the coordinate array and the source is this grid; itemDropped relies on
    // the source.
    container->startDragging (describeCellDrag (*cell), this, juce::ScaledImage (picture), false, &offsetFromMouse);
}

void IrGrid::mouseUp (const juce::MouseEvent&)
{
    dragStarted = false;
    // The cell pressed is the one chosen, wherever the button comes up.
    if (auto* cell = pressedCell ? cellAt (*pressedCell) : nullptr)
        if (cell->view->hasIR && onCellChosen)
            onCellChosen (*cell);
    // Clearing the press stops a later drag without a new press from starting anything.
    pressedCell.reset();
}

//==============================================================================
bool IrGrid::acceptsDrops() const
{
    return model != nullptr && model->acceptsCellEdits();
}

bool IrGrid::isInterestedInDragSource (const SourceDetails&)
{
    return acceptsDrops();
}

void IrGrid::itemDragEnter (const SourceDetails& details)
{
    setDropTarget (cellAt (details.localPosition));
}

void IrGrid::itemDragMove (const SourceDetails& details)
{
    setDropTarget (cellAt (details.localPosition));
}

void IrGrid::itemDragExit (const SourceDetails&)
{
    setDropTarget (std::nullopt);
}

void IrGrid::itemDropped (const SourceDetails& details)
{
    // The highlight goes first, so the target repaints without the green outline whatever the drop
    // does.
    setDropTarget (std::nullopt);
    const auto target = cellAt (details.localPosition);
    if (! target)
        return;
    // Told apart by where the drag began: a file's path may hold any text.
    if (details.sourceComponent.get() == this)
    {
        if (const auto source = draggedCell (details.description))
            copyDroppedCell (*source, *target);
    }
    else
    {
        loadDroppedFile (details.description.toString(), *target);
    }
    // The dropped mark is set right away. The edit's result arrives later, through the model's
    // callback.
    cellAt (*target)->dropped = true;
    repaintCell (target);
}

bool IrGrid::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Only the first file counts, and the model's test must find it a mono sound file.
    return ! files.isEmpty() && acceptsDrops() && model->isMonoSoundFile (files[0]);
}

void IrGrid::filesDropped (const juce::StringArray& files, int x, int y)
{
    const auto target = cellAt (juce::Point<int> (x, y));
    // Checked again: the mode may have changed while the file was dragged.
    if (! target || ! isInterestedInFileDrag (files))
        return;
    // Any other files in the drop are ignored.
    loadDroppedFile (files[0], *target);
    cellAt (*target)->dropped = true;
    repaintCell (target);
}

void IrGrid::loadDroppedFile (const juce::String& path, Cell cell)
{
    if (model == nullptr)
        return;
    // The answer may come after the grid is gone. The SafePointer is then null, and the callback
    // does nothing.
    juce::Component::SafePointer<IrGrid> self (this);
    model->loadCell (path, cell.row, cell.col, [self] (const CellEdit& edit) {
        // Edits that were not published are not reported.
        if (self != nullptr && edit.published && self->onCellEdited)
            self->onCellEdited (edit.irLength);
    });
}

void IrGrid::copyDroppedCell (Cell source, Cell target)
{
    if (model == nullptr || source == target)
        return;
    juce::Component::SafePointer<IrGrid> self (this);
    model->copyCell (source.row, source.col, target.row, target.col, [self, target] (const CellEdit& edit) {
        if (self == nullptr || ! edit.published)
            return;
        if (self->onCellEdited)
            self->onCellEdited (edit.irLength);
        // After a published copy, the target becomes the only selected cell, and the grid
        // repaints.
        self->selectOnly (target.row, target.col);
    });
}

} // namespace MN
