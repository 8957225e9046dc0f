#pragma once

#include "processor/EditorNotifier.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace MN
{

/** The IRs of one matrix as the editor draws them. Valid only while the
    reader it was given to runs: the matrix is held still meanwhile. */
class MatrixReading
{
public:
    virtual ~MatrixReading() = default;
    virtual int getRows() const noexcept = 0;
    virtual int getCols() const noexcept = 0;
    /** The largest magnitude of any sample of the matrix. */
    virtual float getPeak() const noexcept = 0;
    /** The filter that holds the matrix. */
    virtual int getSerial() const noexcept = 0;
    /** Samples of cell (row, col); null and 0 when empty or outside the matrix. */
    virtual const float* getSamples (int row, int col, int& numSamples) const noexcept = 0;
    /** The path of the file the cell's IR came from; empty when none. */
    virtual juce::String getSourcePath (int row, int col) const = 0;
};

/** What the editor says of one filter of the pair. */
struct FilterSummary
{
    /** Samples per IR. */
    int irLength = 0;
    /** The mode the filter's matrix was laid out for (PropertiesBase's modes). */
    int mode = 0;
    /** The file it was loaded from; empty after cell edits only. */
    juce::String filePath;
};

/** What became of a cell edit. */
struct CellEdit
{
    bool published = false;
    /** Samples of the edited cell's IR, when published. */
    int irLength = 0;
};

/** What one plug-in instance offers its editor's grid and cells: the matrix
    heard now or next, cell edits, and its notices. The grid needs nothing
    else of the processor or the engine. Message thread. */
class EditorModel
{
public:
    virtual ~EditorModel() = default;

    /** Runs reader with the matrix of the filter with that serial (0: the one
        heard now); false, without calling it, when there is no such filter
        or its matrix has no cells. */
    virtual bool readMatrix (int serial, const std::function<void (const MatrixReading&)>& reader) = 0;
    /** The matrix heard next: a change waiting for the audio thread is as good as heard. */
    virtual int getHeardSerial() = 0;
    /** The filter with that serial (0: heard now); false when there is none. */
    virtual bool summarize (int serial, FilterSummary& summary) = 0;
    /** The status word of the filter heard now (busy and long-block bits). */
    virtual int getPlayingStatus() const noexcept = 0;
    /** Cells take files and other cells only while the matrix that plays is in Mono mode. */
    virtual bool acceptsCellEdits() = 0;
    /** The first channel of a sound file into cell (row, col). */
    virtual CellEdit loadCell (const juce::String& path, int row, int col) = 0;
    virtual CellEdit copyCell (int sourceRow, int sourceCol, int row, int col) = 0;
    /** A sound file that opens and has one channel. */
    virtual bool isMonoSoundFile (const juce::String& path) const = 0;
    virtual double getHostSampleRate() const = 0;
    virtual EditorNotifier& getNotifier() noexcept = 0;
};

} // namespace MN
