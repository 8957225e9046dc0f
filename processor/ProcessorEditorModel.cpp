/*
 * Connects the editor to the processor and its filter engine. Quick reads of a filter go through
 * the engine's reader callbacks, which pass the filter only for the length of the call. Slow work
 * is posted to a background job queue whose second function receives the result: loading or
 * copying a cell, loading a matrix, scanning a folder, or preparing a SOFA direction offer. Matrix
 * loads carry a numbered request from the processor, and when finishLoad returns false the load
 * counts as overtaken. Folder scans check file headers against rules captured beforehand, and
 * their refusals are logged once the scan completes.
 */
#include "processor/ProcessorEditorModel.h"

#include "engine/files/DirectionRequest.h"
#include "engine/files/IrFileInfo.h"
#include "engine/files/IrMatrixLoader.h"
#include "engine/files/IrPackFile.h"
#include "engine/files/SofaReader.h"
#include "engine/files/SpeakerLayout.h"
#include "engine/kit/RealFft.h"
#include "engine/kit/SoundFile.h"
#include "processor/IrPackWriter.h"
#include "processor/MNAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace MN
{

namespace
{
// Presents a filter's IR matrix through the MatrixReading interface. It holds only references, so
// it must not outlive the readFilter callback that supplies the filter.
class FilterMatrixReading final : public MatrixReading
{
public:
    explicit FilterMatrixReading (const FilterMT& readFilter) noexcept : filter (readFilter), matrix (readFilter.getIrMatrix()) {}

    int getRows() const noexcept override { return matrix.getRows(); }
    int getCols() const noexcept override { return matrix.getCols(); }
    // Peak magnitude over both extremes: with maxSample 0.5 and minSample -0.8 the peak is 0.8.
    float getPeak() const noexcept override { return std::max (std::abs (matrix.maxSample), std::abs (matrix.minSample)); }
    int getSerial() const noexcept override { return filter.getSerial(); }

    const float* getSamples (int row, int col, int& numSamples) const noexcept override
    {
        const IrMatrixCell* cell = matrix.cell (row, col);
        // A missing cell reads as zero samples and a null pointer, and so does a cell with no
        // samples.
        numSamples = cell != nullptr ? cell->samples.size : 0;
        return numSamples > 0 ? cell->samples.data : nullptr;
    }

    juce::String getSourcePath (int row, int col) const override
    {
        const IrMatrixCell* cell = matrix.cell (row, col);
        return cell != nullptr ? juce::String::fromUTF8 (cell->name.c_str()) : juce::String();
    }

private:
    const FilterMT& filter;
    const IrMatrix& matrix;
};

CellEdit editOf (const IrMatrixCell* cell)
{
    // A present cell is reported as edited, with its sample count; a null cell gives the default
    // CellEdit.
    return cell != nullptr ? CellEdit { true, cell->samples.size } : CellEdit {};
}

/** The set-up a folder's files are checked against, taken on the message thread. */
struct FolderRules
{
    int mode = PropertiesBase::mono;
    /** The set-up's channel counts (a SOFA file's shape must match them). */
    int inputs = 0;
    int outputs = 0;
    /** The outputs the engine plays: the channels a file must have. */
    int playedOutputs = 0;
    int hostRate = 0;
    bool resample = false;
};

/** Whether a SOFA file's inputs are its measurements, which may be chosen by
    direction, rather than one measurement's emitters. */
bool hasMeasurementInputs (const IrFileInfo& info)
{
    // Only the SingleRoomMIMOSRIR convention is excluded; every other SOFA convention counts as
    // having measurement inputs.
    return info.isSofa() && info.convention != "SingleRoomMIMOSRIR";
}

/** A file the folder offers and the mode takes: its channels or its SOFA
    shape (any number of measurements: they are chosen by direction). */
bool suitsMode (const IrFileInfo& info, const FolderRules& rules)
{
    if (! info.isReadable())
        return false;
    if (info.isSofa())
        return rules.mode == PropertiesBase::multi && info.outputs == rules.outputs && (hasMeasurementInputs (info) || info.inputs == rules.inputs);
    switch (rules.mode)
    {
        case PropertiesBase::mono:     return info.channels == 1;
        case PropertiesBase::multi:    return info.channels == rules.outputs;
        // One-to-one accepts either one channel per output or a single mono channel.
        case PropertiesBase::oneToOne: return info.channels == rules.outputs || info.channels == 1;
        default:                       return false;
    }
}

struct ScannedFolder
{
    FolderListing listing;
    juce::StringArray refusals;
};

/** Each file's header is read once; runs on the model's worker. */
ScannedFolder scanFolder (const juce::File& folder, const juce::Array<juce::File>& candidates, const FolderRules& rules,
                          const BackgroundJobs& jobs)
{
    ScannedFolder scanned;
    scanned.listing.folder = folder;
    const int c = rules.playedOutputs;
    juce::Array<int> allowed;
    const juce::String rateText = juce::String (rules.hostRate) + " Hz.\n";
    juce::String noneSuitable;
    // allowed stays empty for an unknown mode. Every file is then listed unchecked, and
    // noneSuitable is never set.
    switch (rules.mode)
    {
        case PropertiesBase::mono:
            allowed = { 1 };
            noneSuitable = "No suitable mono files found.\nAudio files must be mono and fs = " + rateText;
            break;
        case PropertiesBase::multi:
            allowed = { c };
            noneSuitable = "No suitable multichannel files found.\nAudio files must have " + juce::String (c) + " channels and fs = " + rateText;
            break;
        case PropertiesBase::oneToOne:
            allowed = { c, 1 };
            noneSuitable = "No suitable files found.\nAudio files must have one or " + juce::String (c) + " channels and fs = " + rateText;
            break;
        default:
            break;
    }

    // A folder is listed in full and filtered by suitsMode; otherwise the given candidates are
    // checked as they stand, without suitsMode.
    const bool wholeFolder = folder.isDirectory();
    juce::Array<juce::File> files;
    if (wholeFolder)
    {
        const juce::WildcardFileFilter filter (irFileWildcard, juce::String(), "audio files");
        // Not recursive: only the files directly inside the folder are considered, matched against
        // irFileWildcard.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            if (filter.isFileSuitable (entry.getFile()))
                files.add (entry.getFile());
    }
    else
    {
        files = candidates;
    }

    for (const auto& file : files)
    {
        // A stop request ends the scan early and returns what was gathered so far.
        if (jobs.isStopping())
            break;
        const IrFileInfo info = describeIrFile (file.getFullPathName().toStdString());
        // A folder file that does not suit the mode is dropped silently, with no refusal recorded.
        if (wholeFolder && ! suitsMode (info, rules))
            continue;
        if (allowed.isEmpty() || ! info.isReadable())
        {
            // Without a mode's rules (or a header) nothing more is known: listed as it is.
            scanned.listing.files.add (file);
            scanned.listing.notes.add ({});
            continue;
        }
        // A SOFA file's shape was checked when it was listed.
        const int channels = info.isSofa() ? allowed[0] : info.channels;
        const int fileRate = info.sampleRate;
        const int rate = rules.hostRate;
        // In one-to-one mode with 4 played outputs, allowed is {4, 1}: a stereo file is refused
        // here, while a 1- or 4-channel file goes on to the rate check.
        if (! allowed.contains (channels))
        {
            juce::String message = "Wrong number of channel: current configuration requires ";
            for (int count : allowed)
                message << count << ", ";
            message << " channel(s) and file '" << file.getFullPathName() << " has " << channels;
            scanned.refusals.add (message);
        }
        else if (fileRate != rate && ! rules.resample)
        {
            scanned.refusals.add ("Bad samplerate: current configuration requires " + juce::String (rate) + " Hz and file '"
                                  + file.getFullPathName() + " was sampled at " + juce::String (fileRate) + " Hz.");
        }
        else
        {
            scanned.listing.files.add (file);
            scanned.listing.notes.add (rate > 0 && fileRate != rate && rules.resample ? juce::String (fileRate) + " Hz" : juce::String());
        }
    }
    // Set whenever a known mode leaves the list empty, whether files were refused or none were
    // found.
    if (! allowed.isEmpty() && scanned.listing.files.isEmpty())
        scanned.listing.noneSuitable = noneSuitable;
    return scanned;
}
/** A reason as a sentence of its own: capitalised, with a full stop. */
juce::String sentence (const std::string& reason)
{
    const juce::String text (reason);
    // For "no data" this gives "No data.".
    return text.substring (0, 1).toUpperCase() + text.substring (1) + ".";
}

/** What a choice of directions comes to among measurements, for `inputs` inputs. */
DirectionPreview previewDirections (const SofaPositions& positions, int inputs, const juce::String& text)
{
    DirectionPreview preview;
    // The checks run in order and the first problem ends the preview: unreadable positions, blank
    // text, unparsable text, a wrong count, and finally no nearest match.
    if (! positions.problem.empty())
    {
        preview.problem = sentence ("the directions of its measurements cannot be told: " + positions.problem);
        return preview;
    }
    DirectionRequest request;
    std::string error;
    if (text.trim().isEmpty())
    {
        preview.problem = "Choose a layout or give " + juce::String (inputs) + " directions.";
        return preview;
    }
    if (! parseDirectionRequest (text.toStdString(), request, error))
    {
        preview.problem = sentence (error);
        return preview;
    }
    // For example, a 5-direction layout with 7 inputs gives "Layout <name> has 5 directions, one
    // per input; there are 7 inputs."
    if (request.size() != inputs)
    {
        preview.problem = (request.layout.empty() ? juce::String ("The list has ") : "Layout " + juce::String (request.layout) + " has ")
                        + juce::String (request.size()) + " directions, one per input; there are " + juce::String (inputs) + " inputs.";
        return preview;
    }
    const DirectionChoice choice = chooseNearestMeasurements (positions.measurements, request);
    if (! choice.isChosen())
    {
        preview.problem = sentence (choice.problem);
        return preview;
    }
    for (size_t k = 0; k < choice.matches.size(); ++k)
    {
        const DirectionMatch& match = choice.matches[k];
        // One line per input, numbered from 1; measurement indices are shown from 1 as well.
        preview.lines.add (juce::String::formatted ("%2d %-4s %-10s measurement %d at %s, %s degrees off", (int) k + 1, match.name.c_str(),
                                                    directionText (match.asked).c_str(), match.measurement + 1,
                                                    directionText (match.found.direction).c_str(), degreesText (match.angle).c_str()));
    }
    preview.accepted = true;
    return preview;
}

SofaDirectionsOffer offerFor (const juce::String& path, int inputs, const juce::String& saved)
{
    SofaDirectionsOffer offer;
    offer.fileName = juce::File (path).getFileName();
    offer.inputs = inputs;
    const std::string file = path.toStdString();
    const IrFileInfo info = describeIrFile (file);
    // A file holding the inputs as they stand loads as it is.
    if (! hasMeasurementInputs (info) || info.measurements == inputs)
        return offer;
    offer.asksForDirections = true;
    offer.description = info.description;
    // Only layouts with exactly one speaker per input are offered, each with its speaker names and
    // its directions written out as a list.
    for (const SpeakerLayout& layout : speakerLayouts())
        if (layout.size() == inputs)
        {
            DirectionRequest request;
            std::string ignored;
            parseLayoutName (layout.name, request, ignored);
            offer.layouts.add (layout.name);
            offer.layoutSpeakers.add (layout.speakerNames());
            request.layout.clear(); // its directions as a list
            offer.layoutDirections.add (request.text());
        }
    // A saved choice for this file wins. Otherwise the first offered layout is used, which is an
    // empty string when no layout fits the input count.
    offer.initialChoice = saved.isNotEmpty() ? saved : offer.layouts[0];
    // Positions are read once here on the worker and shared by the preview closure, so each later
    // preview only matches directions and does not reread the file.
    auto positions = std::make_shared<const SofaPositions> (SofaReader::readPositions (file));
    offer.preview = [positions, inputs] (const juce::String& choice) { return previewDirections (*positions, inputs, choice); };
    return offer;
}

} // namespace

bool ProcessorEditorModel::readMatrix (int serial, const std::function<void (const MatrixReading&)>& reader)
{
    bool read = false;
    // read is set only when the filter exists and has cells, so an empty matrix returns false
    // without calling reader.
    processor.getFilterEngine().readFilter (serial, [&] (const FilterMT& filter) {
        if (! filter.getIrMatrix().hasCells())
            return;
        reader (FilterMatrixReading (filter));
        read = true;
    });
    return read;
}

int ProcessorEditorModel::getHeardSerial()
{
    auto& engine = processor.getFilterEngine();
    int serial = 0;
    engine.readPlayingFilter ([&] (const FilterMT& active) {
        // When the engine reports a new filter ready, the standby filter's serial is taken rather
        // than the playing filter's.
        serial = engine.getNewFilterReady() != 0 ? engine.standbyFilter()->getSerial() : active.getSerial();
    });
    return serial;
}

bool ProcessorEditorModel::summarize (int serial, FilterSummary& summary)
{
    const bool found = processor.getFilterEngine().readFilter (serial, [&] (const FilterMT& filter) {
        // summary is assigned only when the filter is found; otherwise the caller's value is left
        // as it was.
        summary = { filter.getIrLength(), filter.getMode(), juce::String::fromUTF8 (filter.fileName.c_str()), {} };
    });
    // Only a found multi-mode filter gets input names, which are looked up by its file path.
    if (found && summary.mode == PropertiesBase::multi)
        summary.inputNames = processor.getInputNames (summary.filePath);
    return found;
}

int ProcessorEditorModel::takeStatusNews()
{
    const auto& filter = *processor.getFilterEngine().activeFilter();
    return statusNews.take ({ &filter, filter.getStatus(), filter.getBusyCount() });
}

int ProcessorEditorModel::getPlayingMode()
{
    int mode = PropertiesBase::mono;
    processor.getFilterEngine().readPlayingFilter ([&] (const FilterMT& filter) { mode = filter.getMode(); });
    return mode;
}

bool ProcessorEditorModel::acceptsCellEdits()
{
    // Cell edits are accepted only while the playing filter is in mono mode.
    return getPlayingMode() == PropertiesBase::mono;
}

void ProcessorEditorModel::loadCell (const juce::String& path, int row, int col, std::function<void (const CellEdit&)> done)
{
    auto& engine = processor.getFilterEngine();
    // Read at the rate a whole matrix would be: the folder lists files at another rate as resampled.
    jobs.post<CellEdit> ([&engine, file = path.toStdString(), row, col, options = processor.matrixLoadOptions()] {
        const LoadResult result = loadCellFromFile (engine, file, row, col, options);
        // The cell is read from the filter with the result's serial, so a failed load or an
        // unknown serial reports no edit.
        FilterMT* edited = result.isLoaded() ? engine.filterWithSerial (result.serial) : nullptr;
        return editOf (edited != nullptr ? edited->getIrMatrix().cell (row, col) : nullptr);
    }, std::move (done));
}

void ProcessorEditorModel::copyCell (int sourceRow, int sourceCol, int row, int col, std::function<void (const CellEdit&)> done)
{
    auto& engine = processor.getFilterEngine();
    jobs.post<CellEdit> ([&engine, sourceRow, sourceCol, row, col] { return editOf (engine.copyCell (sourceRow, sourceCol, row, col)); },
                         std::move (done));
}

void ProcessorEditorModel::loadMatrix (const juce::String& path, std::function<void (const MatrixLoad&)> done)
{
    loadMatrix (path, {}, std::move (done));
}

void ProcessorEditorModel::loadMatrix (const juce::String& path, const juce::String& sofaDirections, std::function<void (const MatrixLoad&)> done)
{
    // The newest request from the moment the user asked: a rate or mode change after it overtakes it.
    load (processor.requestMatrix (path, sofaDirections), std::move (done));
}

void ProcessorEditorModel::offerSofaDirections (const juce::String& path, std::function<void (const SofaDirectionsOffer&)> done)
{
    // The inputs and the saved choice are read before posting, so the job never touches the
    // properties.
    const int inputs = processor.getProperties().getInputs();
    const juce::String saved = processor.getProperties().getSofaDirections (path);
    jobs.post<SofaDirectionsOffer> ([path, inputs, saved] { return offerFor (path, inputs, saved); }, std::move (done));
}

void ProcessorEditorModel::load (const MatrixRequests::Request& request, std::function<void (const MatrixLoad&)> done)
{
    auto& owner = processor;
    jobs.post<LoadResult> ([&owner, request] { return owner.loadMatrixIntoEngine (request); },
                           [&owner, request, done = std::move (done)] (const LoadResult& result) {
                               // A busy file was not loaded, so it is not the last file either;
                               // an overtaken one is no concern of the window's any more.
                               const bool overtaken = ! result.isBusy() && ! owner.finishLoad (request, result);
                               MatrixLoad load;
                               // A result that loaded and was accepted gives loaded, and a busy
                               // result gives busy. Anything else, including an overtaken load,
                               // gives refused.
                               load.status = overtaken          ? MatrixLoad::Status::refused
                                           : result.isLoaded() ? MatrixLoad::Status::loaded
                                           : result.isBusy()   ? MatrixLoad::Status::busy
                                                               : MatrixLoad::Status::refused;
                               load.serial = result.serial;
                               load.irLength = result.irLength;
                               // done may be empty; finishLoad has already been called regardless.
                               if (done)
                                   done (load);
                           });
}

void ProcessorEditorModel::listFolder (const juce::File& folder, const juce::Array<juce::File>& candidates,
                                       std::function<void (const FolderListing&)> done)
{
    auto& properties = processor.getProperties();
    FolderRules rules;
    rules.mode = properties.getMode();
    rules.inputs = properties.getInsParameter().get();
    rules.outputs = properties.getOutsParameter().get();
    rules.playedOutputs = properties.getOutputs();
    // Captured by value now, so the worker keeps scanning with these values even if the set-up
    // changes during the scan.
    rules.hostRate = static_cast<int> (processor.getSampleRate());
    rules.resample = properties.getResampleIrs();

    auto& owner = processor;
    // The job receives the queue as a const reference so that it can poll isStopping between
    // files.
    const BackgroundJobs& worker = jobs;
    jobs.post<ScannedFolder> ([folder, candidates, rules, &worker] { return scanFolder (folder, candidates, rules, worker); },
                              [&owner, done = std::move (done)] (const ScannedFolder& scanned) {
                                  for (const auto& refusal : scanned.refusals)
                                      owner.getLogger()->logMessage (refusal);
                                  if (done)
                                      done (scanned.listing);
                              });
}

bool ProcessorEditorModel::isMonoSoundFile (const juce::String& path) const
{
    SoundFile file;
    // A file that cannot be opened counts as not mono.
    if (file.open (path.toStdString(), SFM_READ) == nullptr)
        return false;
    const bool mono = file.isMono();
    file.close();
    return mono;
}

juce::StringArray ProcessorEditorModel::describeForInfo (const juce::String& path) const
{
    juce::StringArray lines;
    const auto file = path.toStdString();
    if (const IrFileInfo info = describeIrFile (file); info.isSofa())
    {
        // The same five lines as a sound file's: kind, shape, length, rate, channels.
        lines.add ("SOFA " + juce::String (info.convention));
        // Measurements other than the inputs are chosen by direction when the file loads.
        const bool byDirection = hasMeasurementInputs (info) && info.measurements != processor.getProperties().getInputs();
        // Says "measurements" rather than "inputs" only when a direction choice will be asked for,
        // using the same test as offerFor.
        lines.add (juce::String (info.inputs) + (byDirection ? " measurements x " : " inputs x ") + juce::String (info.outputs) + " outputs");
        lines.add ("samples: " + juce::String (info.frames));
        lines.add ("Fs: " + juce::String (info.sampleRate));
        lines.add (juce::String (info.outputs) + " channels");
        return lines;
    }
    SoundFile sound;
    // A sound file that cannot be opened gives no lines rather than an error.
    if (sound.open (file, SFM_READ) == nullptr)
        return lines;
    for (const auto& line : sound.describe())
        lines.add (juce::String::fromUTF8 (line.c_str()));
    sound.close();
    return lines;
}

PackWrite ProcessorEditorModel::writePack (const PackRequest& request)
{
    PackFormat format;
    // A container that matches neither option falls back to wav, and a depth that matches neither
    // falls back to 32-bit float.
    format.container = request.container == PackRequest::Container::w64 ? PackFormat::Container::w64
                     : request.container == PackRequest::Container::caf ? PackFormat::Container::caf
                                                                        : PackFormat::Container::wav;
    format.depth = request.depth == PackRequest::Depth::int24 ? PackFormat::Depth::int24
                 : request.depth == PackRequest::Depth::int16 ? PackFormat::Depth::int16
                                                              : PackFormat::Depth::float32;
    IrPackWriter writer (processor);
    writer.path = request.path;
    writer.format = format.sndfileFormat();
    PackWrite result;
    // The writer's path, extension and error message are copied back after the write, whether or
    // not it succeeded.
    result.written = request.oneToOne ? writer.writeOneToOne() : writer.writeMulti();
    result.path = writer.path;
    result.extension = writer.extension;
    result.errorMessage = writer.errorMessage;
    return result;
}

juce::String ProcessorEditorModel::getLibraryVersions() const
{
    // Keeps only what follows "fftw-" in the FFT library's version string; if that prefix is
    // absent, nothing of it is kept.
    return "the FFTW library " + juce::String (fftLibraryVersion()).fromFirstOccurrenceOf ("fftw-", false, false) + " and "
         + juce::String (SoundFile::libraryVersion());
}

double ProcessorEditorModel::getHostSampleRate() const
{
    return processor.getSampleRate();
}

EditorNotifier& ProcessorEditorModel::getNotifier() noexcept
{
    return processor.getEditorNotifier();
}

Properties& ProcessorEditorModel::getProperties() noexcept
{
    return processor.getProperties();
}

std::shared_ptr<PluginLog> ProcessorEditorModel::getLog() const
{
    return processor.getLogger();
}

void ProcessorEditorModel::startReloader (const juce::String& path)
{
    processor.startReloader (path);
}

void ProcessorEditorModel::stopReloader()
{
    processor.stopReloader();
}

void ProcessorEditorModel::setReportLatency (bool report)
{
    processor.setReportLatency (report);
}

void ProcessorEditorModel::suspendProcessing (bool suspend)
{
    processor.suspendProcessing (suspend);
}

bool ProcessorEditorModel::isProcessingSuspended() const noexcept
{
    return processor.isSuspended();
}

bool ProcessorEditorModel::takeUnshownWarning (UserWarning& warning)
{
    MNAudioProcessor::Warning kept;
    // Returns false when no unshown warning is pending, leaving warning untouched.
    if (! processor.takeUnshownWarning (kept))
        return false;
    warning = { kept.title, kept.message };
    return true;
}

} // namespace MN
