/*
 * Reads a SOFA file or a sound file into the cells of an IrMatrix, resampling to a target rate
 * when the options allow it. loadMatrixFromFile checks the requested shape against the matrix and
 * dispatches to loadSofa or loadSoundFile. loadNewMatrix runs that read inside engine.editStandby
 * on a fresh matrix and moves it into the standby filter only on success, then logs the outcome.
 * loadCellFromFile puts the first channel of a sound file into one cell through engine.putCell.
 * Each path writes cells through CellWriter, and a std::bad_alloc raised while filling is turned
 * into a refused LoadResult.
 */
#include "engine/files/IrMatrixLoader.h"

#include "engine/convolution/FilterEngine.h"
#include "engine/convolution/IrMatrix.h"
#include "engine/files/IrResampler.h"
#include "engine/files/SofaReader.h"
#include "engine/kit/SoundFile.h"

#include <algorithm>
#include <climits>
#include <new>
#include <vector>

namespace MN
{
namespace
{
    std::string describeShortfall (const char* what, int has, int needs)
    {
        // ("channels", 2, 4) gives "the file has 2 channels, the layout needs 4".
        return std::string ("the file has ") + std::to_string (has) + " " + what + ", the layout needs "
             + std::to_string (needs);
    }

    std::string describeShape (int inputs, int outputs)
    {
        // (1, 2) gives "1 input x 2 outputs".
        return std::to_string (inputs) + (inputs == 1 ? " input x " : " inputs x ") + std::to_string (outputs)
             + (outputs == 1 ? " output" : " outputs");
    }

    /** Puts IRs into cells at the rate they play at, resampling when that differs from the file's. */
    class CellWriter
    {
    public:
        // The path is held by reference, so the string passed in must outlive the writer. Each
        // caller passes its own path parameter.
        CellWriter (const std::string& sourcePath, int fileSampleRate, int playSampleRate)
            : path (sourcePath), fileRate (fileSampleRate), playRate (playSampleRate), resampler (fileSampleRate, playSampleRate)
        {
        }

        bool resamples() const noexcept { return fileRate != playRate; }
        // Without resampling, the length is unchanged. With it, IrResampler decides the length,
        // and it is returned as a long long so the size checks can see values past INT_MAX.
        long long lengthFor (int sourceLength) const noexcept { return resamples() ? resampler.outputLength (sourceLength) : sourceLength; }

        bool write (IrMatrixCell& cell, const float* samples, int length, std::string& problem)
        {
            // The cell is resized only when its current length differs from the stored length.
            const int stored = (int) lengthFor (length);
            if (cell.samples.size != stored)
                cell.samples.resize (stored);
            if (resamples())
            {
                if (! resampler.resample (samples, length, cell.samples.data, problem))
                    return false;
            }
            else
            {
                std::copy (samples, samples + length, cell.samples.data);
            }
            // Name and loaded flag are set only once the samples are in place.
            cell.name = path;
            cell.loaded = true;
            return true;
        }

    private:
        const std::string& path;
        int fileRate;
        int playRate;
        IrResampler resampler;
    };

    /** The rate the IRs play at, or false with the reason a file at fileRate is refused. */
    bool choosePlayRate (int fileRate, const MatrixLoadOptions& options, int& playRate, std::string& problem)
    {
        // A targetRate of zero or below means no target, so the file's rate is used. A file at
        // 44100 Hz with target 48000 is refused unless options.resample is set, in which case it
        // plays at 48000.
        playRate = fileRate;
        if (options.targetRate <= 0 || options.targetRate == fileRate)
            return true;
        if (! options.resample)
            return problem = "the file is at " + std::to_string (fileRate) + " Hz, the matrix plays at "
                           + std::to_string (options.targetRate) + " Hz", false;
        playRate = options.targetRate;
        return true;
    }

    /** Cells of irLength samples after resampling must stay addressable by an int, as sound-file matrices are. */
    bool checkResampledSize (const CellWriter& writer, int irLength, int cells, std::string& problem)
    {
        // Both one IR and the total over all cells must fit an int. An IR of 1,000,000 samples
        // over 4096 cells totals 4.096e9, which is past INT_MAX (about 2.147e9), so it is refused.
        const long long length = writer.lengthFor (irLength);
        if (length <= INT_MAX && length * cells <= INT_MAX)
            return true;
        problem = "resampled, its IRs would be " + std::to_string (length) + " samples long, too long for a matrix";
        return false;
    }

    LoadResult loadSofa (IrMatrix& matrix, const std::string& path, bool multiLayout, int inputs, int outputs,
                         const MatrixLoadOptions& options)
    {
        const auto refuse = [&path] (const std::string& why) { return LoadResult::refused (path + ": " + why); };
        // SOFA files only fill the full input × output grid.
        if (! multiLayout)
            return refuse ("a SOFA file loads as a Multi matrix only");

        const SofaMatrix sofa = SofaReader::readMatrix (path, options.sofa);
        if (! sofa.problem.empty())
            return refuse (sofa.problem);
        const MatrixSamples& irs = sofa.matrix;
        // The shape the SOFA reader produced must equal the requested inputs × outputs exactly.
        if (irs.inputs != inputs || irs.outputs != outputs)
            return refuse (sofa.description + " maps to " + describeShape (irs.inputs, irs.outputs) + ", the matrix has "
                           + describeShape (inputs, outputs));

        std::string problem;
        int playRate = 0;
        if (! choosePlayRate (irs.sampleRate, options, playRate, problem))
            return refuse (problem);
        CellWriter writer (path, irs.sampleRate, playRate);
        // The size check comes before any cell is written.
        if (! checkResampledSize (writer, irs.irLength, inputs * outputs, problem))
            return refuse (problem);
        for (int o = 0; o < outputs; ++o)
            for (int i = 0; i < inputs; ++i)
                if (! writer.write (*matrix.cell (o, i), irs.cell (o, i), irs.irLength, problem))
                    return refuse (problem);

        matrix.updateRange();
        LoadResult result = LoadResult::loaded (0, (int) writer.lengthFor (irs.irLength));
        result.fileRate = irs.sampleRate;
        result.playRate = playRate;
        result.source = sofa.description;
        // Input names come from the SOFA file's directions.
        result.inputNames = sofa.directions.inputNames();
        return result;
    }

    /** The file's IRs at its own rate, read in chunks and written once, straight
        into their cells: no copy of the whole file is held. The layouts are those
        of loadSoundFile. False when the file ends early. */
    bool readStraightIntoCells (SoundFile& file, IrMatrix& matrix, const std::string& path, bool multiLayout, int inputs,
                                int outputs, int irLength)
    {
        // Three layouts. Multi: each channel is an output that holds `inputs` IR blocks back to
        // back. Diagonal from channels: channel k fills cell (k, k). Mono: channel 0's block k
        // fills cell (k, k).
        const int channels = file.info.channels;
        const bool diagonalFromChannels = ! multiLayout && channels > 1;
        const int irsPerChannel = diagonalFromChannels ? 1 : inputs;
        const int diagonal = std::min (outputs, inputs);
        // The cell that channel `channel` of IR block `block` belongs to, if any.
        const auto cellFor = [&] (int channel, int block) -> IrMatrixCell* {
            if (multiLayout)
                return channel < outputs && block < inputs ? matrix.cell (channel, block) : nullptr;
            if (diagonalFromChannels)
                return channel < diagonal ? matrix.cell (channel, channel) : nullptr;
            return channel == 0 && block < diagonal ? matrix.cell (block, block) : nullptr;
        };
        // The first pass sizes every target cell before any read, so a failed allocation happens
        // before reading. It throws bad_alloc, which loadMatrixFromFile catches.
        for (int block = 0; block < irsPerChannel; ++block)
            for (int channel = 0; channel < channels; ++channel)
                if (IrMatrixCell* cell = cellFor (channel, block))
                {
                    cell->samples.resize (irLength);
                    if (cell->samples.size != irLength)
                        throw std::bad_alloc();
                    cell->name = path;
                    cell->loaded = true;
                }

        // A chunk small enough to stay in the cache while each channel's
        // samples are picked out of it.
        const int chunkFrames = std::max (256, (1 << 16) / std::max (1, channels));
        // With 2 channels a chunk is 65536/2 = 32768 frames. With 512 channels, 128 is raised to
        // the 256 minimum.
        file.setBufferFrames (chunkFrames);
        file.allocate();
        // Frames past irsPerChannel × irLength, left over from the integer division in
        // loadSoundFile, are never written anywhere.
        const long long wanted = static_cast<long long> (irsPerChannel) * irLength;
        for (long long done = 0; done < wanted;)
        {
            // The count is clamped so that frames past the last block in the final chunk are
            // dropped.
            const auto got = static_cast<int> (std::min<long long> (file.readAll(), wanted - done));
            if (got <= 0)
                return false;
            const float* interleaved = file.getBuffer().data;
            for (int f = 0; f < got;)
            {
                const long long frame = done + f;
                const int block = static_cast<int> (frame / irLength);
                const int first = static_cast<int> (frame % irLength);
                // Each run stops at a block boundary so it lands in a single cell. With irLength
                // 1000, frame 1800 is block 1, first 800, and the run is at most 200.
                const int run = std::min (got - f, irLength - first);
                for (int channel = 0; channel < channels; ++channel)
                    if (IrMatrixCell* cell = cellFor (channel, block))
                    {
                        // Interleaved data: a channel's samples are `channels` floats apart.
                        const float* source = interleaved + static_cast<size_t> (f) * static_cast<size_t> (channels) + static_cast<size_t> (channel);
                        float* target = cell->samples.data + first;
                        for (int n = 0; n < run; ++n)
                            target[n] = source[static_cast<size_t> (n) * static_cast<size_t> (channels)];
                    }
                f += run;
            }
            done += got;
        }
        return true;
    }

    // Multi: each channel is an output holding `inputs` IRs back to back. Non-multi with several
    // channels: channel k is cell (k, k). Mono: either `inputs` IRs back to back on the diagonal,
    // or a single IR for every input when monoIrOnEveryInput is set.
    LoadResult loadSoundFile (IrMatrix& matrix, const std::string& path, bool multiLayout, int inputs, int outputs,
                              const MatrixLoadOptions& options)
    {
        const auto refuse = [&path] (const std::string& why) { return LoadResult::refused (path + ": " + why); };

        SoundFile file;
        if (file.open (path, SFM_READ) == nullptr)
            return refuse ("cannot open the file");

        const int channels = file.info.channels;
        if (file.info.frames <= 0)
            return refuse ("the file holds no samples");
        // Makes frames × channels, the interleaved sample count, fit an int.
        if (file.info.frames > INT_MAX / std::max (1, channels))
            return refuse ("the file is too long");

        const int frames = (int) file.info.frames;
        const bool diagonalFromChannels = ! multiLayout && channels > 1;
        // Channels beyond those needed are ignored.
        const int channelsNeeded = diagonalFromChannels || multiLayout ? outputs : 1;
        if (channels < channelsNeeded)
            return refuse (describeShortfall ("channels", channels, channelsNeeded));

        const bool oneIrForAll = ! multiLayout && channels == 1 && options.monoIrOnEveryInput;
        const int irsPerChannel = diagonalFromChannels || oneIrForAll ? 1 : inputs;
        // Integer division: 10,000 frames over 4 inputs gives 2500 each, and 10,001 frames also
        // gives 2500, leaving the last frame unused. irLength is below 1 only when frames <
        // irsPerChannel.
        const int irLength = frames / irsPerChannel;
        if (irLength < 1)
            return refuse (describeShortfall ("frames", frames, irsPerChannel));

        std::string problem;
        int playRate = 0;
        if (! choosePlayRate (file.info.samplerate, options, playRate, problem))
            return refuse (problem);
        CellWriter writer (path, file.info.samplerate, playRate);
        // Outputs past the inputs have no diagonal cell: they stay silent.
        const int diagonal = std::min (outputs, inputs);
        // Multi writes every cell. Otherwise only the diagonal is written.
        if (! checkResampledSize (writer, irLength, multiLayout ? inputs * outputs : diagonal, problem))
            return refuse (problem);

        // At the file's own rate, the chunked reader fills cells directly, with no buffer for the
        // whole file.
        if (! writer.resamples())
        {
            // One IR for all: read into the first diagonal cell, then copied to the others.
            if (! readStraightIntoCells (file, matrix, path, multiLayout, oneIrForAll ? 1 : inputs, oneIrForAll ? 1 : outputs, irLength))
                return refuse ("cannot read the file");
            // Copies the IR in cell (0, 0) into each other diagonal cell.
            for (int k = 1; oneIrForAll && k < diagonal; ++k)
            {
                IrMatrixCell& cell = *matrix.cell (k, k);
                cell.samples.resize (irLength);
                if (cell.samples.size != irLength)
                    throw std::bad_alloc();
                cell.samples.copyFrom (matrix.cell (0, 0)->samples);
                cell.name = path;
                cell.loaded = true;
            }
            // Called once all cells are written, on both the direct and the resampling path.
            matrix.updateRange();
            LoadResult result = LoadResult::loaded (0, irLength);
            result.fileRate = result.playRate = file.info.samplerate;
            return result;
        }

        // The resampling path reads the whole file into the buffer at once, and a short read is
        // refused.
        if (file.readAll() < frames)
            return refuse ("cannot read the file");

        const float* interleaved = file.getBuffer().data;
        std::vector<float> ir ((size_t) irLength);
        // Gathers one channel's IR starting at frame `first` into the scratch vector, then lets
        // the writer resample it into the cell. For Multi, cell (1, 2) with irLength 1000 takes
        // channel 1, frames 2000 to 2999.
        const auto fill = [&] (int o, int i, int channel, int first) {
            for (int n = 0; n < irLength; ++n)
                ir[(size_t) n] = interleaved[(size_t) (first + n) * (size_t) channels + (size_t) channel];
            return writer.write (*matrix.cell (o, i), ir.data(), irLength, problem);
        };
        if (multiLayout)
        {
            for (int o = 0; o < outputs; ++o)
                for (int i = 0; i < inputs; ++i)
                    if (! fill (o, i, o, i * irLength))
                        return refuse (problem);
        }
        else
        {
            for (int k = 0; k < diagonal; ++k)
                if (! fill (k, k, diagonalFromChannels ? k : 0, diagonalFromChannels || oneIrForAll ? 0 : k * irLength))
                    return refuse (problem);
        }

        matrix.updateRange();
        LoadResult result = LoadResult::loaded (0, (int) writer.lengthFor (irLength));
        result.fileRate = file.info.samplerate;
        result.playRate = playRate;
        return result;
    }
}

LoadResult loadMatrixFromFile (IrMatrix& matrix, const std::string& path, bool multiLayout, int inputs, int outputs,
                               const MatrixLoadOptions& options)
{
    // A negative count means the matrix's full width or height.
    if (inputs < 0)
        inputs = matrix.getCols();
    if (outputs < 0)
        outputs = matrix.getRows();
    // Zero, or more than the matrix holds, is refused before the file is opened.
    if (inputs == 0 || outputs == 0 || inputs > matrix.getCols() || outputs > matrix.getRows())
        return LoadResult::refused (path + ": the matrix holds " + std::to_string (matrix.getRows()) + " x "
                                    + std::to_string (matrix.getCols()) + " cells, not " + std::to_string (outputs) + " x "
                                    + std::to_string (inputs));
    // When bad_alloc is caught, the matrix may hold partly written cells. loadNewMatrix reads into
    // a fresh matrix, so its standby matrix is not affected.
    try
    {
        return looksLikeSofaFile (path) ? loadSofa (matrix, path, multiLayout, inputs, outputs, options)
                                        : loadSoundFile (matrix, path, multiLayout, inputs, outputs, options);
    }
    catch (const std::bad_alloc&)
    {
        return LoadResult::refused (path + ": not enough memory for its IRs");
    }
}

LoadResult loadNewMatrix (FilterEngine& engine, const std::string& path, int inputs, int outputs, const MatrixLoadOptions& options)
{
    // An empty function is treated as "still wanted" by the check in editStandby.
    return loadNewMatrix (engine, path, inputs, outputs, options, {});
}

// The whole read runs inside editStandby. The outcome is logged through the engine's logger, if it
// has one, and the LoadResult is returned.
LoadResult loadNewMatrix (FilterEngine& engine, const std::string& path, int inputs, int outputs, const MatrixLoadOptions& options,
                          const std::function<bool()>& isStillWanted)
{
    const auto log = [&engine] (const std::string& line) {
        if (const auto& logger = engine.getLogger())
            logger->logMessage (line);
    };

    // Used in the final log line to show how many samples the engine processed while the load ran.
    const int64_t samplesAtStart = engine.getTotalSamples();
    bool overtaken = false;
    LoadResult result = engine.editStandby ([&] (FilterMT& standby) {
        // Checked inside the edit, so a request that was superseded while waiting is dropped
        // without reading the file.
        if (isStillWanted && ! isStillWanted())
        {
            overtaken = true;
            return LoadResult::refused (path + ": a newer request came first");
        }
        // Read into empty cells: nothing of an earlier matrix stays beside the file's IRs.
        IrMatrix& matrix = standby.getIrMatrix();
        IrMatrix fresh;
        // Same rows and columns as the standby matrix, which is what allows the move without a
        // copy.
        fresh.allocate (matrix.getRows(), matrix.getCols(), 0, 0);
        auto load = loadMatrixFromFile (fresh, path, standby.getMode() == PropertiesBase::multi, inputs, outputs, options);
        if (load.isLoaded())
        {
            // Same shape: the read cells become the filter's, with no copy.
            fresh.moveTo (matrix);
            // The file name is recorded only when the load succeeded.
            standby.fileName = path;
        }
        return load;
    });

    if (overtaken)
    {
        log ("Matrix file not read, a newer request came first: " + path);
    }
    else if (result.isBusy())
    {
        log ("Cannot load new matrix. Filter change in progress.");
        // A busy refusal means editStandby was refused during a filter change; the path is
        // prefixed so the caller knows which file was not loaded.
        result.reason = path + ": not loaded, " + result.reason;
    }
    else if (! result.isLoaded())
    {
        log ("Matrix file not loaded: " + result.reason + ".");
    }
    else
    {
        if (! result.source.empty())
            log (path + ": " + result.source);
        if (result.wasResampled())
            log ("resampled from " + std::to_string (result.fileRate) + " Hz to " + std::to_string (result.playRate) + " Hz: " + path);
        // Prints the elapsed sample count over 1024: 3072 samples read "3072/1024 blocks".
        log ("matrix loaded in " + std::to_string (engine.getTotalSamples() - samplesAtStart) + "/1024 blocks from "
             + std::to_string (samplesAtStart) + " sample");
    }
    return result;
}

LoadResult loadCellFromFile (FilterEngine& engine, const std::string& path, int row, int col, const MatrixLoadOptions& options)
{
    const auto refuse = [&] (const std::string& why) {
        LoadResult result = LoadResult::refused (path + ": " + why);
        if (const auto& logger = engine.getLogger())
            logger->logMessage ("Cell (" + std::to_string (row) + ", " + std::to_string (col) + ") not loaded: " + result.reason + ".");
        return result;
    };
    try
    {
        SoundFile file;
        if (file.open (path, SFM_READ) == nullptr)
            return refuse ("cannot open the file");
        const int channels = file.info.channels;
        // Zero channels is refused here, which keeps the division below from dividing by zero.
        if (file.info.frames <= 0 || channels <= 0)
            return refuse ("the file holds no samples");
        if (file.info.frames > INT_MAX / channels)
            return refuse ("the file is too long");
        std::string problem;
        int playRate = 0;
        if (! choosePlayRate (file.info.samplerate, options, playRate, problem))
            return refuse (problem);
        const int frames = (int) file.info.frames;
        CellWriter writer (path, file.info.samplerate, playRate);
        if (! checkResampledSize (writer, frames, 1, problem))
            return refuse (problem);
        // The whole file is read at once, and a short read is refused.
        if (file.readAll() < frames)
            return refuse ("cannot read the file");
        if (channels > 1)
            if (const auto& logger = engine.getLogger())
                logger->logMessage ("Cell (" + std::to_string (row) + ", " + std::to_string (col) + "): " + path + " has "
                                    + std::to_string (channels) + " channels, using the first.");

        std::vector<float> firstChannel ((size_t) frames);
        const float* interleaved = file.getBuffer().data;
        for (size_t n = 0; n < firstChannel.size(); ++n)
            firstChannel[n] = interleaved[n * (size_t) channels];
        // The cell is built locally, outside the engine, and only its samples and length go to
        // putCell.
        IrMatrixCell ir (row, col);
        if (! writer.write (ir, firstChannel.data(), frames, problem))
            return refuse (problem);

        LoadResult result = engine.putCell (path, ir.samples.data, ir.samples.size, row, col);
        // The rates are added to whatever putCell returned.
        result.fileRate = file.info.samplerate;
        result.playRate = playRate;
        return result;
    }
    catch (const std::bad_alloc&)
    {
        // Covers allocations of the file buffer, the scratch vector and the cell.
        return refuse ("not enough memory for its IR");
    }
}

} // namespace MN
