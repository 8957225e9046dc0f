// The matrix grid and the zoom view in the editor's real window: the layout,
// thumbnails scaled to the matrix, drags made with the mouse through the
// window's peer (JUCE's drag-and-drop container then delivers them) and files
// dropped from outside, with the audio then checked against a direct
// convolution, and snapshots of a 4x4 grid and of a spectrum.

#include "editor/MNAudioProcessorEditor.h"
#include "processor/MNAudioProcessor.h"

#include "tests/engine/TestSupport.h"
#include "tests/loading/SoundFileWriter.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ProcessorFixture.h"
#include "tests/support/ProcessorRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>

namespace
{

using MN::Test::IrSet;
using MN::Test::Signal;

constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

/** The part of the window a user sees where the component is, as a PNG in the snapshot folder. */
juce::Image writeSnapshot (juce::Component& window, juce::Component& component, const juce::String& name)
{
    const juce::File folder (VEVIDOVE_SNAPSHOT_DIR);
    folder.createDirectory();
    const auto image = window.createComponentSnapshot (window.getLocalArea (&component, component.getLocalBounds()));
    juce::FileOutputStream out (folder.getChildFile (name));
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);
    return image;
}

/** Pixels of the image close to colour (the thumbnails' and the curve's blue). */
int countPixelsNear (const juce::Image& image, juce::Colour colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            count += std::abs (c.getRed() - colour.getRed()) <= tolerance && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                             && std::abs (c.getBlue() - colour.getBlue()) <= tolerance
                         ? 1
                         : 0;
        }
    return count;
}

std::vector<float> decayingSine (int length, double cyclesPerSample, float amplitude)
{
    std::vector<float> ir ((size_t) length);
    for (int n = 0; n < length; ++n)
        ir[(size_t) n] = amplitude * (float) (std::sin (2.0 * 3.14159265358979 * cyclesPerSample * n) * std::exp (-4.0 * n / length));
    return ir;
}

/** Until the window that holds component has done the edits and loads it asked for. */
void waitForRequests (juce::Component& component)
{
    if (auto* window = component.findParentComponentOfClass<MNAudioProcessorEditor>())
    {
        EXPECT_TRUE (MN::test::waitFor ([window] { return ! window->hasPendingUpdates(); }));
    }
}

/** A mouse drag as the display delivers it to the window's peer: a press at a
    point of from, moves in steps to a point of to, and the release there.
    JUCE's drag-and-drop container does the rest. */
void dragWithMouse (juce::Component& from, juce::Point<int> fromPoint, juce::Component& to, juce::Point<int> toPoint,
                    const std::function<void()>& beforeRelease = {})
{
    auto* peer = from.getPeer();
    ASSERT_NE (peer, nullptr);
    auto& window = peer->getComponent();
    const auto start = window.getLocalPoint (&from, fromPoint).toFloat();
    const auto end = window.getLocalPoint (&to, toPoint).toFloat();
    static juce::int64 time = juce::Time::currentTimeMillis();
    auto send = [&] (juce::Point<float> position, bool down) {
        time += 40;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        MN::test::pumpMessages();
    };
    send (start, false);
    send (start, true);
    for (int step = 1; step <= 10; ++step)
        send (start + (end - start) * ((float) step / 10.0f), true);
    if (beforeRelease)
        beforeRelease();
    send (end, false);
    MN::test::pumpFor (50);
    waitForRequests (to);
}

/** Files dragged in from another program and released at where over on, as
    the window system hands them to the window's peer. true when a target
    under the point took them. */
bool dropFilesThroughWindow (juce::Component& on, juce::Point<int> where, const juce::StringArray& files)
{
    auto* peer = on.getPeer();
    if (peer == nullptr)
        return false;
    juce::ComponentPeer::DragInfo info;
    info.files = files;
    info.position = peer->getComponent().getLocalPoint (&on, where);
    const bool accepted = peer->handleDragMove (info);
    if (accepted)
        peer->handleDragDrop (info);
    else
        peer->handleDragExit (info);
    MN::test::pumpFor (50); // the drop arrives as a message
    waitForRequests (on);
    return accepted;
}

/** The item offered to the target under a point of the grid, as the drag
    container does; true when it was interested and got the drop. */
bool offerItem (MNAudioProcessorEditor& editor, juce::Point<int> inGrid, const juce::var& description, juce::Component* source)
{
    const auto point = editor.getLocalPoint (&editor.getGrid(), inGrid);
    for (auto* c = editor.getComponentAt (point); c != nullptr; c = c->getParentComponent())
        if (auto* target = dynamic_cast<juce::DragAndDropTarget*> (c))
        {
            const juce::DragAndDropTarget::SourceDetails details (description, source, c->getLocalPoint (&editor, point));
            if (! target->isInterestedInDragSource (details))
                continue;
            target->itemDragEnter (details);
            target->itemDropped (details);
            return true;
        }
    return false;
}

class IrGridTest : public MN::test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display";
    }

    void TearDown() override
    {
        editor.reset();
        ProcessorFixture::TearDown();
    }

    /** The processor prepared for inputs x outputs in mode, and its editor on screen at its design size. */
    void openEditor (int inputs, int outputs, int mode)
    {
        setPlain (properties().getInsParameter(), (float) inputs);
        setPlain (properties().getOutsParameter(), (float) outputs);
        setPlain (properties().getModeParameter(), (float) mode);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        editor.reset (dynamic_cast<MNAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        editor->setSize (1024, 850);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        // The editor's first timer tick takes over the setup made before it opened.
        ASSERT_TRUE (MN::test::waitFor ([this] { return ! editor->hasPendingUpdates(); }));
        MN::test::pumpFor (50);
        channels = std::max (inputs, outputs);
    }

    MN::IrGrid& grid() { return editor->getGrid(); }
    MN::GridCell& cell (int row, int col)
    {
        auto* found = grid().cellAt (row, col);
        if (found == nullptr)
            throw std::runtime_error ("no cell");
        return *found;
    }
    juce::Point<int> centreOf (int row, int col) { return grid().cellRect (row, col).getCentre(); }
    int cellWidth (int row, int col) { return grid().cellRect (row, col).getWidth(); }

    /** A cell dragged with the mouse onto another (or within itself, by offset). */
    void dragCell (MN::Cell from, MN::Cell to, juce::Point<int> offset = {}, const std::function<void()>& beforeRelease = {})
    {
        dragWithMouse (grid(), centreOf (from.row, from.col), grid(), centreOf (to.row, to.col) + offset, beforeRelease);
    }

    /** The editor lists dir's files. */
    void scan (const std::filesystem::path& dir)
    {
        editor->scanDirectory (juce::File (dir.string()));
        EXPECT_TRUE (MN::test::waitFor ([this] { return ! editor->hasPendingUpdates(); }));
    }

    /** Loads a whole-matrix file through the editor and waits until the grid shows it. */
    bool loadThroughEditor (const std::filesystem::path& path)
    {
        editor->loadFilterFile (juce::File (path.string()));
        return MN::test::waitFor ([this] {
            return grid().filterSerial != 0 && grid().getBoundSerial() == grid().filterSerial && cell (0, 0).view->hasIR;
        });
    }

    /** The serial of the filter heard now, or next when a change waits for the audio thread. */
    int heardNextSerial()
    {
        auto& engine = processor->getFilterEngine();
        int serial = 0;
        engine.readPlayingFilter ([&] (const MN::FilterMT& active) {
            serial = engine.getNewFilterReady() != 0 ? engine.standbyFilter()->getSerial() : active.getSerial();
        });
        return serial;
    }

    /** Waits until the grid is bound to the filter heard now or next (the editor's timer). */
    bool waitForGridToFollow()
    {
        return MN::test::waitFor ([this] {
            const int serial = heardNextSerial();
            return serial != 0 && grid().getBoundSerial() == serial;
        });
    }

    Signal render (const Signal& input)
    {
        return MN::test::renderThroughProcessor (*processor, input, channels, blockSize);
    }

    /** Silent blocks until the published change is heard and the old tail is gone. */
    void settle()
    {
        for (int i = 0; i < 16 && processor->getFilterEngine().isChangePending(); ++i)
            render (MN::Test::makeSilence (channels, blockSize));
        render (MN::Test::makeSilence (channels, 8 * blockSize));
    }

    /** Relative error of noise through the processor against a double-precision direct convolution. */
    double errorAgainst (const IrSet& irs)
    {
        settle();
        const auto input = MN::Test::makeNoise (channels, 8 * blockSize, 17);
        const auto output = render (input);
        const int delay = processor->getFilterEngine().getFftSize() / 2;
        return MN::Test::relativeError (output, MN::Test::referenceConvolution (input, irs, channels, delay, false));
    }

    /** The samples of a cell of the matrix heard now (serial 0) or of the filter with that serial. */
    std::vector<float> cellSamples (int row, int col, int serial = 0)
    {
        std::vector<float> samples;
        processor->getFilterEngine().readFilter (serial, [&] (const MN::FilterMT& filter) {
            if (const auto* source = filter.getIrMatrix().cell (row, col))
                samples.assign (source->samples.data, source->samples.data + source->samples.size);
        });
        return samples;
    }

    bool changePending() { return processor->getFilterEngine().isChangePending(); }

    juce::String irSizeText()
    {
        std::function<juce::Component* (juce::Component&)> search = [&search] (juce::Component& within) -> juce::Component* {
            for (auto* child : within.getChildren())
                if (auto* found = child->getComponentID() == "UserIrSamples" ? child : search (*child))
                    return found;
            return nullptr;
        };
        auto* text = dynamic_cast<juce::TextEditor*> (search (*editor));
        return text != nullptr ? text->getText() : juce::String ("(none)");
    }

    MN::test::TemporaryFolder folder;
    std::unique_ptr<MNAudioProcessorEditor> editor;
    int channels = 2;
};

// Layout and hit testing need no processor and no window.
TEST (IrGridLayout, CellsAreLaidOutEvenlyAndFoundByTheirPoints)
{
    MN::IrGrid grid ("Matrix", nullptr, 2, 3, 3);
    grid.setSize (100, 100);
    EXPECT_EQ (grid.getNumChildComponents(), 0) << "the cells are drawn, not child components";
    for (int k = 0; k < 6; ++k)
    {
        const int row = k / 3;
        const int col = k % 3;
        const juce::Rectangle<int> expected (3 + col * 32, 3 + row * 48, 29, 45);
        EXPECT_EQ (grid.cellRect (row, col), expected) << row << "," << col;
        auto* cell = grid.cellAt (row, col);
        ASSERT_NE (cell, nullptr);
        EXPECT_EQ (cell->row, row);
        EXPECT_EQ (cell->col, col);
        EXPECT_EQ (cell->label, "IR cell\n(" + juce::String (row + 1) + "," + juce::String (col + 1) + ")");
        for (const auto point : { expected.getCentre(), expected.getTopLeft(), expected.getBottomRight() - juce::Point<int> (1, 1) })
            EXPECT_TRUE (grid.cellAt (point) == (std::optional<MN::Cell> (MN::Cell { row, col }))) << row << "," << col;
    }
    // The gaps, the margin and the outside belong to no cell.
    for (const auto point : { juce::Point<int> (33, 10), juce::Point<int> (10, 49), juce::Point<int> (1, 1), juce::Point<int> (99, 99),
                              juce::Point<int> (-5, 10), juce::Point<int> (10, 200) })
        EXPECT_FALSE (grid.cellAt (point).has_value()) << point.toString();
    EXPECT_EQ (grid.cellAt (2, 0), nullptr);
    EXPECT_EQ (grid.cellAt (0, 3), nullptr);
    EXPECT_EQ (grid.cellAt (-1, 0), nullptr);
    EXPECT_TRUE (grid.cellRect (2, 0).isEmpty());
    EXPECT_FALSE (grid.refreshFromFilter (0)); // no processor, nothing to bind

    // A rebuild lays out the new cells at once, at the same size.
    grid.rebuild (1, 4);
    ASSERT_NE (grid.cellAt (0, 3), nullptr);
    EXPECT_GT (grid.cellRect (0, 3).getWidth(), 0);
    EXPECT_LE (grid.cellRect (0, 3).getRight(), grid.getWidth());
    EXPECT_EQ (grid.cellAt (1, 0), nullptr);
}

TEST_F (IrGridTest, ThumbnailsAreScaledToTheWholeMatrixAndFollowTheCellWidth)
{
    openEditor (2, 2, MN::PropertiesBase::multi);
    // The matrix's largest magnitude is a negative sample in cell (0, 1).
    IrSet irs = { { decayingSine (600, 0.01, 0.3f), decayingSine (600, 0.02, 0.8f) },
                  { decayingSine (600, 0.005, 0.5f), std::vector<float> (600, 0.0f) } };
    irs[0][1][10] = -2.0f;
    const float cell10Peak = *std::max_element (irs[1][0].begin(), irs[1][0].end());
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (folder / "matrix.wav", irs));
    ASSERT_TRUE (loadThroughEditor (folder / "matrix.wav"));

    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col)
        {
            const auto& view = *cell (row, col).view;
            EXPECT_TRUE (view.hasIR);
            EXPECT_TRUE (view.thumb.ready);
            EXPECT_EQ (view.thumb.size(), cellWidth (row, col));
            EXPECT_EQ (cell (row, col).label, "matrix.wav");
        }
    EXPECT_FLOAT_EQ (cell (0, 1).view->thumb.minSample, -0.9f);
    EXPECT_NEAR (cell (1, 0).view->thumb.maxSample, 0.9f * cell10Peak / 2.0f, 1e-6f);
    EXPECT_FLOAT_EQ (cell (1, 1).view->thumb.maxSample, 0.0f);
    EXPECT_FLOAT_EQ (cell (1, 1).view->thumb.minSample, 0.0f);

    // Only the cell shown in the zoom view keeps a spectrum.
    editor->selectCell ({ 1, 0 });
    EXPECT_EQ (editor->getZoomView().viewData, cell (1, 0).view.get());
    EXPECT_TRUE (cell (1, 0).view->hasSpectrum());
    EXPECT_EQ (cell (1, 0).view->fftSize, 1024);
    editor->selectCell ({ 0, 1 });
    EXPECT_EQ (editor->getZoomView().viewData, cell (0, 1).view.get());
    int withSpectrum = 0;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col)
            withSpectrum += cell (row, col).view->hasSpectrum() ? 1 : 0;
    EXPECT_EQ (withSpectrum, 1);
    EXPECT_TRUE (cell (0, 1).selected);
    EXPECT_FALSE (cell (1, 0).selected);

    // A new window size: the cells change width and their points are rebuilt at once.
    const int oldWidth = cellWidth (0, 0);
    editor->setSize (1300, 1000);
    ASSERT_NE (cellWidth (0, 0), oldWidth);
    EXPECT_TRUE (grid().isShowing());
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col)
        {
            const auto& view = *cell (row, col).view;
            EXPECT_EQ (view.thumb.size(), cellWidth (row, col));
            EXPECT_TRUE (view.thumb.ready);
        }
    EXPECT_FLOAT_EQ (cell (0, 1).view->thumb.minSample, -0.9f);
}

TEST_F (IrGridTest, ASilentMatrixGivesFlatThumbnailsAndACurveOnTheFloor)
{
    openEditor (2, 2, MN::PropertiesBase::multi);
    const IrSet silent (2, std::vector<std::vector<float>> (2, std::vector<float> (500, 0.0f)));
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (folder / "silent.wav", silent));
    ASSERT_TRUE (loadThroughEditor (folder / "silent.wav"));

    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col)
        {
            const auto& thumb = cell (row, col).view->thumb;
            ASSERT_GT (thumb.size(), 0);
            for (int i = 0; i < thumb.size(); ++i)
                ASSERT_EQ (thumb[i], 0.0f);
        }
    editor->selectCell ({ 1, 1 });
    const auto& view = *cell (1, 1).view;
    ASSERT_TRUE (view.hasSpectrum());
    const juce::Rectangle<int> plot (14, 14, editor->getZoomView().getWidth() - 28, editor->getZoomView().getHeight() - 28);
    const auto curve = view.spectrumPath (plot, sampleRate);
    ASSERT_FALSE (curve.isEmpty());
    const auto bounds = curve.getBounds();
    EXPECT_TRUE (std::isfinite (bounds.getX()) && std::isfinite (bounds.getWidth()));
    EXPECT_GE (bounds.getY(), 14.0f + 96.0f - 1e-3f); // nothing above the floor
    // Painting the grid and the view does not trip over the silent matrix.
    EXPECT_TRUE (grid().createComponentSnapshot (grid().getLocalBounds()).isValid());
    EXPECT_TRUE (editor->getZoomView().createComponentSnapshot (editor->getZoomView().getLocalBounds()).isValid());
}

TEST_F (IrGridTest, AListRowDroppedOnACellInMonoModeLoadsItAndTheAudioFollows)
{
    openEditor (2, 2, MN::PropertiesBase::mono);
    const auto ir = MN::Test::makeIr (700, 5);
    ASSERT_TRUE (MN::test::writeFloatWav (folder / "room.wav", { ir }));
    ASSERT_TRUE (MN::test::writeFloatWav (folder / "stereo.wav", { ir, ir }));
    scan (folder.getPath());

    auto& list = editor->getFileList();
    ASSERT_EQ (list.files.size(), 1); // the stereo file does not suit Mono
    const juce::File room ((folder / "room.wav").string());
    const int row = list.indexOf (room);
    ASSERT_EQ (row, 0);
    juce::SparseSet<int> rows;
    rows.addRange ({ row, row + 1 });
    EXPECT_EQ (list.getDragSourceDescription (rows).toString(), room.getFullPathName());
    dragWithMouse (list, list.getRowPosition (row, true).getCentre(), grid(), centreOf (1, 0));
    EXPECT_TRUE (changePending());
    EXPECT_EQ (cellSamples (1, 0, heardNextSerial()), ir);
    EXPECT_TRUE (cell (1, 0).dropped);
    EXPECT_FALSE (grid().getDropTarget().has_value());
    EXPECT_EQ (irSizeText(), "700");
    EXPECT_EQ (list.fileInfo[4], "mono"); // pressing the row chose it

    // Once the change is heard the grid shows what plays.
    ASSERT_TRUE (waitForGridToFollow());
    EXPECT_TRUE (cell (1, 0).view->hasIR);
    EXPECT_EQ (cell (1, 0).label, "room.wav");
    EXPECT_GT (cell (1, 0).view->thumb.maxSample - cell (1, 0).view->thumb.minSample, 0.5f);
    EXPECT_FALSE (cell (0, 0).view->hasIR);

    const IrSet expected = { { {}, {} }, { ir, {} } };
    EXPECT_LT (errorAgainst (expected), 1e-5);
    EXPECT_EQ (cellSamples (1, 0), ir);
    ASSERT_TRUE (waitForGridToFollow());
    EXPECT_TRUE (cell (1, 0).view->hasIR);
}

TEST_F (IrGridTest, EveryCellEditShowsAtOnceWhileNoAudioRuns)
{
    // The host is stopped: no block is processed, so each edit builds on the
    // change still waiting for the audio thread.
    openEditor (2, 2, MN::PropertiesBase::mono);
    const auto near = MN::Test::makeIr (600, 2);
    const auto far = MN::Test::makeIr (900, 4);
    ASSERT_TRUE (MN::test::writeFloatWav (folder / "near.wav", { near }));
    ASSERT_TRUE (MN::test::writeFloatWav (folder / "far.wav", { far }));
    scan (folder.getPath());
    auto& list = editor->getFileList();
    ASSERT_EQ (list.files.size(), 2);
    auto rowOf = [&list, this] (const char* name) { return list.indexOf (juce::File ((folder / name).string())); };

    struct Edit
    {
        const char* what;
        std::function<void()> make;
        int row, col;
        const char* label;
    };
    const Edit edits[] = {
        { "a list row", [&] { dragWithMouse (list, list.getRowPosition (rowOf ("near.wav"), true).getCentre(), grid(), centreOf (0, 0)); }, 0, 0, "near.wav" },
        { "a second list row", [&] { dragWithMouse (list, list.getRowPosition (rowOf ("far.wav"), true).getCentre(), grid(), centreOf (1, 1)); }, 1, 1, "far.wav" },
        { "a cell copy", [&] { dragCell ({ 0, 0 }, { 0, 1 }); }, 0, 1, "near.wav" },
        { "a file from outside", [&] { dropFilesThroughWindow (grid(), centreOf (1, 0), { juce::String ((folder / "far.wav").string()) }); }, 1, 0, "far.wav" },
    };
    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.what);
        MN::test::pumpFor (300); // the drag before has let go of its source
        edit.make();
        MN::test::pumpFor (50);
        EXPECT_TRUE (cell (edit.row, edit.col).view->hasIR);
        EXPECT_EQ (cell (edit.row, edit.col).label, edit.label);
    }
    EXPECT_EQ (cellSamples (1, 1, heardNextSerial()), far);
    // Every earlier edit still shows too.
    for (const auto& edit : edits)
        EXPECT_TRUE (cell (edit.row, edit.col).view->hasIR) << edit.what;
}

TEST_F (IrGridTest, AListFileWhosePathSaysWaveformIsLoadedNotTakenForACell)
{
    openEditor (2, 2, MN::PropertiesBase::mono);
    const auto hall = MN::Test::makeIr (500, 8);
    const auto room = MN::Test::makeIr (700, 5);
    ASSERT_TRUE (MN::test::writeFloatWav (folder / "hall.wav", { hall }));
    ASSERT_NE (processor->getFilterEngine().loadCell ((folder / "hall.wav").string(), 1, 1), nullptr);
    settle();
    ASSERT_TRUE (waitForGridToFollow());

    // Names a cell copy would be read from: "waveform <row> <col>".
    const auto odd = folder / "waveform 1 1";
    std::filesystem::create_directories (odd);
    ASSERT_TRUE (MN::test::writeFloatWav (odd / "waveform 1 1.wav", { room }));
    scan (odd);
    auto& list = editor->getFileList();
    ASSERT_EQ (list.getNumRows(), 1);

    dragWithMouse (list, list.getRowPosition (0, true).getCentre(), grid(), centreOf (0, 1));
    EXPECT_EQ (cellSamples (0, 1, heardNextSerial()), room) << "the file was taken for a cell";
    EXPECT_EQ (cell (0, 1).label, "waveform 1 1.wav");

    // A real cell drag still copies, whatever the list holds.
    dragCell ({ 1, 1 }, { 1, 0 });
    auto copied = cellSamples (1, 0, heardNextSerial());
    ASSERT_GE (copied.size(), hall.size());
    EXPECT_EQ (std::vector<float> (copied.begin(), copied.begin() + (long) hall.size()), hall);
}

TEST_F (IrGridTest, ACellDroppedOnAnotherCopiesItAndOntoItselfChangesNothing)
{
    openEditor (2, 2, MN::PropertiesBase::mono);
    const auto ir = MN::Test::makeIr (500, 8);
    ASSERT_TRUE (MN::test::writeFloatWav (folder / "hall.wav", { ir }));
    ASSERT_NE (processor->getFilterEngine().loadCell ((folder / "hall.wav").string(), 0, 0), nullptr);
    settle();
    ASSERT_TRUE (waitForGridToFollow());
    ASSERT_TRUE (cell (0, 0).view->hasIR);

    // While it is dragged, the picture under the mouse is the cell's, not the whole grid's.
    juce::Rectangle<int> picture;
    dragCell ({ 0, 0 }, { 1, 1 }, {}, [&] {
        for (auto* child : editor->getChildren())
            if (child->getComponentID().isEmpty() && child->isVisible())
                picture = child->getBounds();
    });
    EXPECT_EQ (picture.getWidth(), grid().cellRect (0, 0).getWidth());
    EXPECT_EQ (picture.getHeight(), grid().cellRect (0, 0).getHeight());
    EXPECT_TRUE (picture.contains (editor->getLocalPoint (&grid(), centreOf (1, 1)))) << "the picture follows the mouse";
    EXPECT_TRUE (changePending());
    EXPECT_EQ (irSizeText(), "500");
    EXPECT_TRUE (cell (1, 1).selected);
    EXPECT_FALSE (cell (0, 0).selected);
    EXPECT_FALSE (cell (0, 1).selected);

    const IrSet expected = { { ir, {} }, { {}, ir } };
    EXPECT_LT (errorAgainst (expected), 1e-5);
    ASSERT_TRUE (waitForGridToFollow());
    EXPECT_TRUE (cell (1, 1).view->hasIR);
    EXPECT_EQ (cell (1, 1).label, "hall.wav");

    ASSERT_FALSE (changePending());
    dragCell ({ 1, 1 }, { 1, 1 }, { 30, 20 });
    EXPECT_TRUE (cell (1, 1).dropped);
    EXPECT_FALSE (changePending());
}

TEST_F (IrGridTest, AnExternalMonoFileDroppedOnACellLoadsAndAStereoOneIsRefused)
{
    openEditor (2, 2, MN::PropertiesBase::mono);
    const auto ir = MN::Test::makeIr (300, 11);
    ASSERT_TRUE (MN::test::writeFloatWav (folder / "mono.wav", { ir }));
    ASSERT_TRUE (MN::test::writeFloatWav (folder / "stereo.wav", { ir, ir }));
    const juce::String mono ((folder / "mono.wav").string());
    const juce::String stereo ((folder / "stereo.wav").string());

    EXPECT_FALSE (dropFilesThroughWindow (grid(), centreOf (0, 1), { stereo }));
    grid().filesDropped ({ stereo }, centreOf (0, 1).x, centreOf (0, 1).y); // even if it arrived, nothing is loaded
    EXPECT_FALSE (changePending());
    EXPECT_TRUE (cellSamples (0, 1).empty());
    EXPECT_FALSE (cell (0, 1).dropped);

    ASSERT_TRUE (dropFilesThroughWindow (grid(), centreOf (0, 1), { mono }));
    EXPECT_TRUE (changePending());
    EXPECT_EQ (cellSamples (0, 1, heardNextSerial()), ir);
    EXPECT_TRUE (cell (0, 1).dropped);
    EXPECT_EQ (irSizeText(), "300");
    const IrSet expected = { { {}, ir }, { {}, {} } };
    EXPECT_LT (errorAgainst (expected), 1e-5);
    ASSERT_TRUE (waitForGridToFollow());
    EXPECT_TRUE (cell (0, 1).view->hasIR);
    EXPECT_EQ (cell (0, 1).label, "mono.wav");
}

TEST_F (IrGridTest, OutsideMonoModeNoDropIsAccepted)
{
    const auto ir = MN::Test::makeIr (400, 3);
    for (const int mode : { MN::PropertiesBase::multi, MN::PropertiesBase::oneToOne })
    {
        SCOPED_TRACE (mode);
        editor.reset();
        processor = std::make_unique<MNAudioProcessor>();
        openEditor (2, 2, mode);
        ASSERT_EQ (properties().getMode(), mode);
        const IrSet irs = MN::Test::makeIrSet (2, 2, 400, 21);
        ASSERT_TRUE (MN::test::writeMultiMatrixFile (folder / "matrix.wav", irs));
        ASSERT_TRUE (MN::test::writeFloatWav (folder / "mono.wav", { ir }));
        ASSERT_TRUE (loadThroughEditor (folder / "matrix.wav"));
        settle();
        ASSERT_FALSE (changePending());
        const auto heard = cellSamples (1, 0);

        // A cell dragged with the mouse, a list row's description and a file from outside.
        dragCell ({ 0, 0 }, { 1, 0 });
        const juce::String mono ((folder / "mono.wav").string());
        EXPECT_FALSE (offerItem (*editor, centreOf (1, 0), mono, &editor->getFileList()));
        EXPECT_FALSE (dropFilesThroughWindow (grid(), centreOf (1, 0), { mono }));
        grid().filesDropped ({ mono }, centreOf (1, 0).x, centreOf (1, 0).y); // the mode is checked again at the drop

        EXPECT_FALSE (changePending());
        EXPECT_EQ (cellSamples (1, 0), heard);
        EXPECT_FALSE (cell (1, 0).dropped);
    }
}

TEST_F (IrGridTest, ResizingTheWindowKeepsTheZoomViewsCurve)
{
    openEditor (2, 2, MN::PropertiesBase::multi);
    const IrSet irs = MN::Test::makeIrSet (2, 2, 1500, 9);
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (folder / "matrix.wav", irs));
    ASSERT_TRUE (loadThroughEditor (folder / "matrix.wav"));
    editor->selectCell ({ 1, 0 });
    auto& view = editor->getZoomView();
    const juce::Colour blue (0xff42a2c8);
    auto curvePixels = [&] {
        MN::test::pumpFor (50);
        return countPixelsNear (editor->createComponentSnapshot (view.getBounds()), blue, 60);
    };
    const int shown = curvePixels();
    ASSERT_GT (shown, 500);

    for (const auto& [width, height] : { std::pair { 1400, 1100 }, std::pair { 819, 680 }, std::pair { 2457, 2040 }, std::pair { 1024, 850 } })
    {
        SCOPED_TRACE (juce::String (width) + " x " + juce::String (height));
        editor->setSize (width, height);
        ASSERT_EQ (view.viewData, cell (1, 0).view.get());
        EXPECT_TRUE (view.viewData->hasSpectrum());
        EXPECT_GT (curvePixels(), shown / 2);
    }
    EXPECT_TRUE (editor->getSelectedCell() == (MN::Cell { 1, 0 }));
}

TEST_F (IrGridTest, SnapshotsOfAFourByFourGridAndTheZoomView)
{
    openEditor (4, 4, MN::PropertiesBase::multi);
    IrSet irs (4, std::vector<std::vector<float>> (4));
    for (int o = 0; o < 4; ++o)
        for (int i = 0; i < 4; ++i)
            irs[(size_t) o][(size_t) i] = (o + i) % 2 == 0 ? MN::Test::makeIr (2000, (uint32_t) (o * 4 + i))
                                                           : decayingSine (2000, 0.002 * (1 + o + 2 * i), 0.3f + 0.15f * (float) o);
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (folder / "four.wav", irs));
    ASSERT_TRUE (loadThroughEditor (folder / "four.wav"));
    editor->selectCell ({ 1, 2 });
    ASSERT_TRUE (cell (1, 2).view->hasSpectrum());
    // The pointer away from the window, so that no cell shows its hover outline.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        juce::Desktop::setMousePosition (display->totalArea.getBottomRight() - juce::Point<int> (2, 2));
    MN::test::waitFor ([this] { return ! grid().getHoverCell().has_value(); }, 1000);
    MN::test::pumpFor (100);

    auto& view = editor->getZoomView();
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (170, 710, 839, 125));
    const auto gridImage = writeSnapshot (*editor, grid(), "grid-4x4.png");
    const auto viewImage = writeSnapshot (*editor, view, "zoom-view.png");

    // The thumbnails and the curve are drawn in the editor's blue.
    const juce::Colour blue (0xff42a2c8);
    EXPECT_GT (countPixelsNear (gridImage, blue, 40), 16 * 100);
    view.viewData = nullptr;
    const auto withoutCurve = editor->createComponentSnapshot (view.getBounds());
    EXPECT_GT (countPixelsNear (viewImage, blue, 60), countPixelsNear (withoutCurve, blue, 60) + 5000);
}

} // namespace
