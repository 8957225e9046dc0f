/*
 * Lays out the IR matrix as a grid of IrCellTarget children created row by row, so the child at
 * index row * numCols + col is cell (row, col); cellAt, clearAll, selectOnly and resized all rely
 * on that order. refreshFromFilter reads a filter's matrix through the editor model, labels each
 * cell with its IR's file name and redraws its thumbnail, then records that filter's serial in
 * boundSerial. computeSpectrum later reads the same filter by that serial, so a cell's spectrum
 * matches its thumbnail. rebuild deletes every cell, forgets the bound serial and creates a new
 * grid.
 */
#include "editor/ArrayOfIrCellTargets.h"

#include "processor/EditorModel.h"

#include <cmath>

namespace MN
{

namespace
{
// Cuts at both kinds of separator, so "C:\irs\a.wav" and "irs/a.wav" both give "a.wav"; a path
// without a separator comes back whole.
juce::String fileNamePart (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}
} // namespace

ArrayOfIrCellTargets::ArrayOfIrCellTargets (const juce::String& componentName, EditorModel* editorModel, int rows, int cols, int newGap)
    : juce::Component (componentName), model (editorModel)
{
    createCells (rows, cols, newGap);
}

ArrayOfIrCellTargets::~ArrayOfIrCellTargets()
{
    // The cells were created with new in createCells and are owned only through the child list, so
    // they are deleted here.
    deleteAllChildren();
}

void ArrayOfIrCellTargets::createCells (int rows, int cols, int newGap)
{
    // Negative counts give an empty grid rather than a negative loop bound.
    numRows = std::max (0, rows);
    numCols = std::max (0, cols);
    gap = newGap;
    // Row-major creation order is what makes row * numCols + col the child index of a cell.
    for (int row = 0; row < numRows; ++row)
        for (int col = 0; col < numCols; ++col)
        {
            auto* cell = new IrCellTarget (row, col, model);
            addAndMakeVisible (cell);
            // The ID reads "cell2,3" for row 2, column 3.
            cell->setComponentID ("cell" + juce::String (row) + "," + juce::String (col));
        }
    // setSize with an unchanged size would not call resized(), so the size moves by one pixel; the
    // sign flips each time, so two calls in a row leave the size where it was.
    setSize (getWidth() + sizeNudge, getHeight() + sizeNudge);
    sizeNudge = -sizeNudge;
}

void ArrayOfIrCellTargets::rebuild (int rows, int cols)
{
    deleteAllChildren();
    // 0 means no filter is bound yet, so computeSpectrum on the new cells reads nothing stale
    // under an old serial.
    boundSerial = 0;
    // A rebuilt grid always gets a gap of 3 pixels, whatever the constructor was given.
    createCells (rows, cols, 3);
}

IrCellTarget* ArrayOfIrCellTargets::cellAt (int row, int col) const
{
    // Children are created row by row, so the index finds the cell without
    // comparing thousands of component IDs.
    if (! juce::isPositiveAndBelow (row, numRows) || ! juce::isPositiveAndBelow (col, numCols))
        return nullptr;
    // The check on row and col returns null rather than a wrong cell when the child at that index
    // is not the expected cell.
    auto* cell = dynamic_cast<IrCellTarget*> (getChildComponent (row * numCols + col));
    return cell != nullptr && cell->row == row && cell->col == col ? cell : nullptr;
}

void ArrayOfIrCellTargets::clearAll()
{
    // Only the first numRows * numCols children are visited; no repaint is done here.
    for (int k = 0; k < numRows * numCols; ++k)
        if (auto* cell = dynamic_cast<IrCellTarget*> (getChildComponent (k)))
        {
            cell->view->hasIR = false;
            cell->view->releaseSpectrum();
            cell->dropped = false;
            cell->selected = false;
            cell->label = "IR cell";
            cell->appendCoordinates();
        }
}

void ArrayOfIrCellTargets::selectOnly (int row, int col)
{
    // With 4 columns, (1, 2) gives index 6, and every other cell is deselected.
    const int chosen = row * numCols + col;
    for (int k = 0; k < getNumChildComponents(); ++k)
        if (auto* cell = dynamic_cast<IrCellTarget*> (getChildComponent (k)))
        {
            cell->selected = k == chosen;
            cell->repaint();
        }
}

void ArrayOfIrCellTargets::markDiagonal (bool on)
{
    // Sets the flags only; whoever calls this repaints.
    for (auto* child : getChildren())
        if (auto* cell = dynamic_cast<IrCellTarget*> (child))
            cell->selected = on && cell->row == cell->col;
}

bool ArrayOfIrCellTargets::refreshFromFilter (int serial)
{
    // A serial of 0 or less keeps the stored one, and a stored 0 means the filter heard now.
    if (serial > 0)
        filterSerial = serial;
    if (model == nullptr)
        return false;

    // The result is readMatrix's, and the binding happens in the lambda it runs with the matrix.
    return model->readMatrix (filterSerial, [&] (const MatrixReading& matrix) {
        // One peak for the whole matrix puts every thumbnail on the same scale.
        const float peak = matrix.getPeak();
        // Only the overlap is bound: a 4 x 4 grid and a 2 x 8 matrix give rows 2 and cols 4, and
        // the other cells keep what they had.
        const int rows = std::min (numRows, matrix.getRows());
        const int cols = std::min (numCols, matrix.getCols());
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col)
                if (auto* cell = cellAt (row, col))
                {
                    int numSamples = 0;
                    const float* samples = matrix.getSamples (row, col, numSamples);
                    cell->bound = true;
                    cell->label = fileNamePart (matrix.getSourcePath (row, col));
                    // An empty cell keeps saying where it is instead of a blank.
                    if (numSamples == 0)
                    {
                        cell->label = "IR cell";
                        cell->appendCoordinates();
                    }
                    // The thumbnail is built for the cell's current width, so it is only as fine
                    // as the last layout.
                    cell->view->update (cell->getWidth(), samples, numSamples, peak);
                }
        // Stored from the matrix itself, so even when filterSerial was 0 the serial names the
        // filter actually read.
        boundSerial = matrix.getSerial();
    });
}

void ArrayOfIrCellTargets::computeSpectrum (IrCellTarget& cell)
{
    if (model == nullptr)
        return;
    // The host's rate gives the spectrum its frequency axis.
    const double rate = model->getHostSampleRate();
    model->readMatrix (boundSerial, [&] (const MatrixReading& matrix) {
        // The grid can be larger than the matrix; a cell outside it gets no spectrum.
        if (cell.row >= matrix.getRows() || cell.col >= matrix.getCols())
            return;
        int numSamples = 0;
        const float* samples = matrix.getSamples (cell.row, cell.col, numSamples);
        // One plan cache is shared by every cell's spectrum.
        cell.view->computeSpectrum (samples, numSamples, rate, plans);
    });
}

void ArrayOfIrCellTargets::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff808080));
    g.drawRect (getLocalBounds(), 1);
}

void ArrayOfIrCellTargets::resized()
{
    // An empty grid is not laid out, which also keeps the divisions below from dividing by zero.
    if (numCols <= 0 || numRows <= 0)
        return;
    const int w = getWidth();
    const int h = getHeight();
    // Worked example: width 403, gap 3, 4 columns give stepX 100, cellW 97 and left (403 - 9 -
    // 388) / 2 = 3, so the cells start at 3, 103, 203 and 303 and the last one ends at 400.
    const int stepX = (w - gap) / numCols;
    const int stepY = (h - gap) / numRows;
    const int cellW = stepX - gap;
    const int cellH = stepY - gap;
    const int left = (w - gap * (numCols - 1) - cellW * numCols) / 2;
    const int top = (h - gap * (numRows - 1) - cellH * numRows) / 2;
    // Moving a showing cell asks the window system whether the window is
    // minimised, a round trip to the X server for each of thousands of cells:
    // laid out hidden, the grid is shown again with one repaint.
    const bool shown = isVisible();
    if (shown)
        setVisible (false);
    // Child k sits in column k % numCols and row k / numCols, which holds because of the creation
    // order.
    for (int k = 0; k < getNumChildComponents(); ++k)
        if (auto* cell = dynamic_cast<IrCellTarget*> (getChildComponent (k)))
            cell->setBounds (left + (k % numCols) * stepX, top + (k / numCols) * stepY, std::max (0, cellW), std::max (0, cellH));
    if (shown)
        setVisible (true);
}

} // namespace MN
