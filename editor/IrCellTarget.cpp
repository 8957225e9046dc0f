/*
 * A matrix cell that shows its IR's waveform and label and is both drag source and drop target. A
 * press on a cell with an IR selects it through the parent grid, a drag starts once per press with
 * the text dragDescription gives, and release selects it in the host window. Drops from the file
 * list, from another cell or from outside hand the work to the model; its completion callback
 * checks a SafePointer, since the cell may be gone by then, and on a published edit tells the host
 * the IR length and that the matrix changed. The mouseOver, dragOver and dropped flags decide how
 * paint draws.
 */
#include "editor/IrCellTarget.h"

#include "editor/ArrayOfIrCellTargets.h"
#include "processor/EditorModel.h"

namespace MN
{

namespace
{
const juce::Colour irBlue (0xff42a2c8);
const juce::Colour selectedOrange (0xfff7a000);
const juce::Colour emptySlate (0xff253237);
} // namespace

IrCellTarget::IrCellTarget (int rowIndex, int colIndex, EditorModel* editorModel)
    : Cell { rowIndex, colIndex }, model (editorModel), view (std::make_unique<IrViewData>())
{
}

juce::String IrCellTarget::dragDescription (Cell cell)
{
    return "waveform " + juce::String (cell.row) + " " + juce::String (cell.col);
}

void IrCellTarget::appendCoordinates()
{
    // One-based: row 0, column 2 gives "1,3", a second label line "(1,3)" and the name "IR (1,3)".
    const auto coordinates = juce::String (row + 1) + "," + juce::String (col + 1);
    label << "\n(" << coordinates << ")";
    view->name = "IR (" + coordinates + ")";
}

ArrayOfIrCellTargets* IrCellTarget::grid() const
{
    // Null when the parent is not the grid; each caller checks.
    return dynamic_cast<ArrayOfIrCellTargets*> (getParentComponent());
}

CellHost* IrCellTarget::host() const
{
    return findParentComponentOfClass<CellHost>();
}

bool IrCellTarget::acceptsDrops() const
{
    return model != nullptr && model->acceptsCellEdits();
}

void IrCellTarget::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const auto area = getLocalBounds().toFloat();

    g.drawRect (area, 1.0f);
    // Half-transparent fill: a disabled cell's colour wins over the selected one.
    const juce::Colour background = ! isEnabled() ? juce::Colours::floralwhite : (selected ? selectedOrange : emptySlate);
    g.setColour (background.withAlpha (0.5f));
    g.fillRect (area);

    // A cell just dropped on takes this layout too, even before its view has an IR.
    if (! dragOver && (dropped || view->hasIR))
    {
        g.setColour (irBlue);
        // The waveform only when the view is bound and holds an IR.
        if (bound && view->hasIR)
            view->paintWaveform (g, area);
        if (w > 100)
            g.drawFittedText (label, 10, 0, w - 10, h, juce::Justification::topLeft, 1, 0.0f);
        if (mouseOver)
        {
            g.setColour (juce::Colours::lightblue);
            g.drawRect (area, 2.0f);
        }
        return;
    }

    if (dragOver)
    {
        g.setColour (juce::Colours::lightgreen);
        g.drawRect (area, 3.0f);
    }
    g.setColour (irBlue);
    g.setFont (w >= 100 ? 12.0f : 6.0f);
    g.drawFittedText (label, 10, 0, w, h, juce::Justification::centred, 1, 0.0f);
}

void IrCellTarget::mouseEnter (const juce::MouseEvent&)
{
    mouseOver = true;
    repaint();
}

void IrCellTarget::mouseExit (const juce::MouseEvent&)
{
    mouseOver = false;
    repaint();
}

void IrCellTarget::mouseDown (const juce::MouseEvent&)
{
    if (! selected && view->hasIR)
        if (auto* parent = grid())
            parent->selectOnly (row, col);
}

void IrCellTarget::mouseDrag (const juce::MouseEvent&)
{
    // dragStarted stays set until mouseUp, so one press tries at most one drag, even from a cell
    // without an IR.
    if (dragStarted)
        return;
    if (view->hasIR)
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
            container->startDragging (dragDescription (*this), this, juce::ScaledImage(), false, nullptr);
    dragStarted = true;
}

void IrCellTarget::mouseUp (const juce::MouseEvent&)
{
    dragStarted = false;
    // A release selects the cell in the host even after dragging it.
    if (view->hasIR)
        if (auto* window = host())
            window->selectCell (*this);
}

bool IrCellTarget::isInterestedInDragSource (const SourceDetails&)
{
    return acceptsDrops();
}

void IrCellTarget::itemDragEnter (const SourceDetails&)
{
    dragOver = true;
    // Clearing dropped lets the green drag frame show.
    dropped = false;
    repaint();
}

void IrCellTarget::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    repaint();
}

void IrCellTarget::itemDropped (const SourceDetails& details)
{
    // Told apart by where the drag began: a file's path may hold any text.
    if (auto* sourceCell = dynamic_cast<IrCellTarget*> (details.sourceComponent.get()))
        copyDroppedCell (*sourceCell);
    else
        loadDroppedFile (details.description.toString());
    dragOver = false;
    dropped = true;
    repaint();
}

bool IrCellTarget::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Only the first dragged file is checked and later loaded.
    return ! files.isEmpty() && acceptsDrops() && model->isMonoSoundFile (files[0]);
}

void IrCellTarget::filesDropped (const juce::StringArray& files, int, int)
{
    // Checked again: the mode may have changed while the file was dragged.
    if (isInterestedInFileDrag (files))
    {
        loadDroppedFile (files[0]);
        dropped = true;
    }
    repaint();
}

void IrCellTarget::loadDroppedFile (const juce::String& path)
{
    if (model == nullptr)
        return;
    // The view learns the cell's width before loading, but only when the cell has a positive
    // width.
    if (getWidth() > 0)
        view->setWidth (getWidth());
    juce::Component::SafePointer<IrCellTarget> self (this);
    model->loadCell (path, row, col, [self] (const CellEdit& edit) {
        // An unpublished edit changes nothing on screen.
        if (self != nullptr && edit.published)
            if (auto* window = self->host())
            {
                window->showIrLength (edit.irLength);
                window->matrixEdited();
            }
    });
}

void IrCellTarget::copyDroppedCell (Cell source)
{
    // A cell dropped onto itself does nothing.
    if (model == nullptr || source == *this)
        return;
    juce::Component::SafePointer<IrCellTarget> self (this);
    model->copyCell (source.row, source.col, row, col, [self] (const CellEdit& edit) {
        if (self == nullptr || ! edit.published)
            return;
        if (auto* window = self->host())
        {
            window->showIrLength (edit.irLength);
            window->matrixEdited();
        }
        // After a copy the target becomes the grid's only selected cell.
        if (auto* parent = self->grid())
            parent->selectOnly (self->row, self->col);
    });
}

} // namespace MN
