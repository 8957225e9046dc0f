#include "editor/ArrayOfIrCellTargets.h"

#include "processor/MNAudioProcessor.h"

#include <cmath>

namespace MN
{

namespace
{
juce::String fileNamePart (const std::string& path)
{
    const auto text = juce::String::fromUTF8 (path.c_str());
    return text.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}
} // namespace

ArrayOfIrCellTargets::ArrayOfIrCellTargets (const juce::String& componentName, MNAudioProcessor* owner, int rows, int cols, int newGap)
    : juce::Component (componentName), processor (owner)
{
    createCells (rows, cols, newGap);
}

ArrayOfIrCellTargets::~ArrayOfIrCellTargets()
{
    deleteAllChildren();
}

void ArrayOfIrCellTargets::createCells (int rows, int cols, int newGap)
{
    numRows = std::max (0, rows);
    numCols = std::max (0, cols);
    gap = newGap;
    for (int row = 0; row < numRows; ++row)
        for (int col = 0; col < numCols; ++col)
        {
            auto* cell = new IrCellTarget (row, col, processor);
            addAndMakeVisible (cell);
            cell->setComponentID ("cell" + juce::String (row) + "," + juce::String (col));
        }
    setSize (getWidth() + sizeNudge, getHeight() + sizeNudge);
    sizeNudge = -sizeNudge;
}

void ArrayOfIrCellTargets::rebuild (int rows, int cols)
{
    deleteAllChildren();
    boundSerial = 0;
    createCells (rows, cols, 3);
}

IrCellTarget* ArrayOfIrCellTargets::cellAt (int row, int col) const
{
    // Children are created row by row, so the index finds the cell without
    // comparing thousands of component IDs.
    if (! juce::isPositiveAndBelow (row, numRows) || ! juce::isPositiveAndBelow (col, numCols))
        return nullptr;
    auto* cell = dynamic_cast<IrCellTarget*> (getChildComponent (row * numCols + col));
    return cell != nullptr && cell->row == row && cell->col == col ? cell : nullptr;
}

void ArrayOfIrCellTargets::clearAll()
{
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
    for (auto* child : getChildren())
        if (auto* cell = dynamic_cast<IrCellTarget*> (child))
            cell->selected = on && cell->row == cell->col;
}

bool ArrayOfIrCellTargets::refreshFromFilter (int serial)
{
    if (serial > 0)
        filterSerial = serial;
    if (processor == nullptr)
        return false;

    bool refreshed = false;
    processor->getFilterEngine().readFilter (filterSerial, [&] (const FilterMT& filter) {
        const IrMatrix& matrix = filter.getIrMatrix();
        if (! matrix.hasCells())
            return;
        const float peak = std::max (std::abs (matrix.maxSample), std::abs (matrix.minSample));
        const int rows = std::min (numRows, matrix.getRows());
        const int cols = std::min (numCols, matrix.getCols());
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col)
                if (auto* cell = cellAt (row, col))
                {
                    const IrMatrixCell& source = *matrix.cell (row, col);
                    cell->bound = true;
                    cell->label = fileNamePart (source.name);
                    // An empty cell keeps saying where it is instead of a blank.
                    if (source.samples.size == 0)
                    {
                        cell->label = "IR cell";
                        cell->appendCoordinates();
                    }
                    cell->view->update (cell->getWidth(), source.samples.data, source.samples.size, peak);
                }
        boundSerial = filter.getSerial();
        refreshed = true;
    });
    return refreshed;
}

void ArrayOfIrCellTargets::computeSpectrum (IrCellTarget& cell)
{
    if (processor == nullptr)
        return;
    const double rate = processor->getSampleRate();
    processor->getFilterEngine().readFilter (boundSerial, [&] (const FilterMT& filter) {
        if (const IrMatrixCell* source = filter.getIrMatrix().cell (cell.row, cell.col))
            cell.view->computeSpectrum (source->samples.data, source->samples.size, rate, plans);
    });
}

void ArrayOfIrCellTargets::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff808080));
    g.drawRect (getLocalBounds(), 1);
}

void ArrayOfIrCellTargets::resized()
{
    if (numCols <= 0 || numRows <= 0)
        return;
    const int w = getWidth();
    const int h = getHeight();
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
    for (int k = 0; k < getNumChildComponents(); ++k)
        if (auto* cell = dynamic_cast<IrCellTarget*> (getChildComponent (k)))
            cell->setBounds (left + (k % numCols) * stepX, top + (k / numCols) * stepY, std::max (0, cellW), std::max (0, cellH));
    if (shown)
        setVisible (true);
}

} // namespace MN
