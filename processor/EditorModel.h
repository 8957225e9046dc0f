#pragma once

#include "processor/EditorNotifier.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace MN
{

class PluginLog;
class Properties;

/** The IR files a folder offers: the containers libsndfile reads that hold float or wide PCM IRs, and SOFA. */
inline constexpr const char* irFileWildcard = "*.wav;*.w64;*.caf;*.flac;*.rf64;*.sofa";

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
    /** One per input when the file names them (a SOFA measurement chosen by
        direction: "L 30/0"); otherwise empty. */
    juce::StringArray inputNames;
};

/** What became of a cell edit. */
struct CellEdit
{
    bool published = false;
    /** Samples of the edited cell's IR, when published. */
    int irLength = 0;
};

/** What became of a whole-matrix load. */
struct MatrixLoad
{
    enum class Status { loaded, refused, busy };
    Status status = Status::refused;
    /** The filter that received the matrix, when loaded. */
    int serial = 0;
    int irLength = 0;

    bool isLoaded() const noexcept { return status == Status::loaded; }
    bool isBusy() const noexcept { return status == Status::busy; }
};

/** The files of a folder that the instance can load in its mode, channel
    counts and rate, in the order the folder gave them. */
struct FolderListing
{
    juce::File folder;
    juce::Array<juce::File> files;
    /** One per file: shown after its name (its rate when it plays resampled), or empty. */
    juce::StringArray notes;
    /** When no file suits: what files would, for the user; empty otherwise. */
    juce::String noneSuitable;
};

/** What a choice of directions comes to in a SOFA file. */
struct DirectionPreview
{
    /** It can be loaded: every direction has a measurement near enough. */
    bool accepted = false;
    /** One per input: its direction asked for, the measurement taken, its direction and the angle between. */
    juce::StringArray lines;
    /** Why it cannot be loaded; empty when it can. */
    juce::String problem;
};

/** What choosing a SOFA file's measurements by direction offers. */
struct SofaDirectionsOffer
{
    /** The measurements become the inputs by direction: a GeneralFIR or
        SimpleFreeFieldHRIR file whose measurements are not the inputs as
        they stand. Otherwise the file loads as it is. */
    bool asksForDirections = false;
    juce::String fileName;
    /** "SOFA SimpleFreeFieldHRIR, 710 measurements x 2 receivers x 512 samples". */
    juce::String description;
    /** The inputs (INS): one direction each. */
    int inputs = 0;
    /** The named layouts of that many speakers: name, speakers ("L R C Ls Rs"), and directions as a list. */
    juce::StringArray layouts;
    juce::StringArray layoutSpeakers;
    juce::StringArray layoutDirections;
    /** What to start from: the directions the file was last loaded with, else the first layout, else nothing. */
    juce::String initialChoice;
    /** What a choice (a layout's name or a direction list) comes to; message thread. */
    std::function<DirectionPreview (const juce::String& choice)> preview;
};

/** The matrix that plays, to be written as one sound file. */
struct PackRequest
{
    enum class Container { wav, w64, caf };
    enum class Depth { float32, int24, int16 };
    bool oneToOne = false;
    Container container = Container::wav;
    Depth depth = Depth::float32;
    /** The file to write; the container's extension is added unless the path has it. */
    juce::String path;
};

/** What writing the matrix that plays as one sound file came to. */
struct PackWrite
{
    bool written = false;
    /** The file written, its extension added. */
    juce::String path;
    juce::String extension;
    juce::String errorMessage;
};

/** A warning the instance kept for the user. */
struct UserWarning
{
    juce::String title;
    juce::String message;
};

/** What one plug-in instance offers its editor: the matrix heard now or
    next, loads and cell edits, what files are, and its notices. The editor
    needs nothing of the engine beyond this.

    Threading: message thread. The requests that read files (loads, edits,
    folder listings) return at once; their work runs in order on one
    background thread of the model and done is called on the message thread
    afterwards, only while the model exists. A caller that may go first (a
    window) checks in done that it still exists. */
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
    /** The troubles of the filter heard now (its status word's busy and
        long-block bits) that arose since the last call, each told once. */
    virtual int takeStatusNews() = 0;
    /** Cells take files and other cells only while the matrix that plays is in Mono mode. */
    virtual bool acceptsCellEdits() = 0;
    /** The first channel of a sound file into cell (row, col). */
    virtual void loadCell (const juce::String& path, int row, int col, std::function<void (const CellEdit&)> done) = 0;
    virtual void copyCell (int sourceRow, int sourceCol, int row, int col, std::function<void (const CellEdit&)> done) = 0;
    /** One file as the whole matrix, in the layout of the current mode. A
        refusal is kept as the instance's warning, with its reason. */
    virtual void loadMatrix (const juce::String& path, std::function<void (const MatrixLoad&)> done) = 0;
    /** As loadMatrix, a SOFA file's measurements chosen by direction (a layout's name or a direction list). */
    virtual void loadMatrix (const juce::String& path, const juce::String& sofaDirections, std::function<void (const MatrixLoad&)> done) = 0;
    /** What choosing the measurements of the SOFA file at path by direction offers, read on the worker. */
    virtual void offerSofaDirections (const juce::String& path, std::function<void (const SofaDirectionsOffer&)> done) = 0;
    /** The files of folder that suit the current set-up; when folder is not a
        directory, those of candidates instead. Refusals are logged. */
    virtual void listFolder (const juce::File& folder, const juce::Array<juce::File>& candidates,
                             std::function<void (const FolderListing&)> done) = 0;
    /** Requests made and not yet done. */
    virtual int getPendingRequests() const noexcept = 0;

    /** Any thread: a sound file that opens and has one channel. */
    virtual bool isMonoSoundFile (const juce::String& path) const = 0;
    /** Any thread: the IR info's lines for a file: kind, shape, length, rate,
        channels; none when it cannot be read. */
    virtual juce::StringArray describeForInfo (const juce::String& path) const = 0;
    /** Writes the matrix that plays; the file is written beside and renamed when whole. */
    virtual PackWrite writePack (const PackRequest& request) = 0;
    /** The libraries the engine uses and their versions, for the credits. */
    virtual juce::String getLibraryVersions() const = 0;
    /** The mode of the matrix heard now (PropertiesBase's modes). */
    virtual int getPlayingMode() = 0;
    virtual double getHostSampleRate() const = 0;
    virtual EditorNotifier& getNotifier() noexcept = 0;

    /** The instance's parameters and saved settings. */
    virtual Properties& getProperties() noexcept = 0;
    virtual std::shared_ptr<PluginLog> getLog() const = 0;
    /** Reloads the matrix file at path whenever it changes, until stopped. */
    virtual void startReloader (const juce::String& path) = 0;
    virtual void stopReloader() = 0;
    /** Tells the host the filters' delay, or 0. */
    virtual void setReportLatency (bool report) = 0;
    /** The benchmark runs while the instance's processing is suspended. */
    virtual void suspendProcessing (bool suspend) = 0;
    virtual bool isProcessingSuspended() const noexcept = 0;
    /** The instance's last warning when no editor has shown it yet; each is taken once. */
    virtual bool takeUnshownWarning (UserWarning& warning) = 0;
};

} // namespace MN
