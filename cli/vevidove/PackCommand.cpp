/*
 * Implements the pack command, which gathers IRs into one matrix sound file. Arguments go through
 * takeCellOptions, which pulls out every repeated --cell, and then ArgumentList. parseOptions
 * picks one source: a SOFA file (packSofa), one file for every input (packEach), or cells from
 * --cell and a --cells pattern. For cells, every file is probed for channels, rate and length
 * before any is read; the matrix is sized from the largest indices and the longest IR, filled, and
 * written by writeIrPack with interrupt signals held. Each path checks that the sample count fits
 * an int and that the output is not one of its sources.
 */
#include "PackCommand.h"

#include "ArgumentList.h"
#include "DirectionOptions.h"
#include "ExitCodes.h"
#include "LoadTicker.h"

#include "engine/convolution/EngineSettings.h"
#include "engine/convolution/PropertiesBase.h"
#include "engine/files/IrResampler.h"
#include "engine/files/SofaReader.h"
#include "engine/kit/SoundFile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <signal.h>

namespace MN::Cli
{
namespace
{

namespace fs = std::filesystem;

constexpr int maxChannels = EngineSettings::maxChannels;
const std::string outTag = "{out}";
const std::string inTag = "{in}";
// The options that take a value, which takeCellOptions needs so that a value following one of them
// is never mistaken for --cell. Here --each takes a file name, unlike its flag form among the
// matrix options.
const std::vector<std::string> valueOptions { "--cells", "--mode", "--format", "--depth", "--ins", "--outs", "--sofa", "--rate",
                                              "--measurements", "--measurement",
                                              "--each",
                                              // --sofa's measurements by direction
                                              "--directions", "--layout" };

std::string counted (int64_t n, const std::string& noun)
{
    return std::to_string (n) + " " + noun + (n == 1 ? "" : "s");
}

// OUT,IN as the user writes them, both counted from 1.
std::string cellText (const PackCell& cell)
{
    return std::to_string (cell.output) + "," + std::to_string (cell.input);
}

bool isDigit (char c) noexcept
{
    return std::isdigit (static_cast<unsigned char> (c)) != 0;
}

/** Takes every --cell out of the arguments, as ArgumentList takes an option
    once only; a value of another option and everything after "--" stay. */
bool takeCellOptions (const std::vector<std::string>& arguments, std::vector<std::string>& cellValues,
                      std::vector<std::string>& rest, std::string& error)
{
    // Once "--" is seen, every later argument is copied untouched. The "--" itself is kept so that
    // ArgumentList also sees the end of options.
    bool optionsEnded = false;
    for (size_t k = 0; k < arguments.size(); ++k)
    {
        const std::string& argument = arguments[k];
        if (optionsEnded)
            rest.push_back (argument);
        else if (argument == "--cell")
        {
            // A bare --cell as the last argument has no value to take.
            if (k + 1 == arguments.size())
                return error = "option --cell needs a value", false;
            cellValues.push_back (arguments[++k]);
        }
        else if (argument.rfind ("--cell=", 0) == 0)
            cellValues.push_back (argument.substr (7));
        else
        {
            optionsEnded = argument == "--";
            rest.push_back (argument);
            // A value option carries its next argument along, so "--format --cell" keeps "--cell"
            // as the format value.
            if (std::find (valueOptions.begin(), valueOptions.end(), argument) != valueOptions.end() && k + 1 < arguments.size())
                rest.push_back (arguments[++k]);
        }
    }
    return true;
}

// Splits "OUT,IN=FILE" at the first '=' and the first ','. The comma must come before the '=' and
// the file name must not be empty; a missing comma is npos and fails comma < equals. E.g.
// "2,1=ir.wav" gives output 2, input 1, path ir.wav, while "2=ir.wav" and "2,1=" are refused. A
// later comma or '=' stays in the path.
bool parseCell (const std::string& value, PackCell& cell, std::string& error)
{
    const size_t equals = value.find ('=');
    const size_t comma = value.find (',');
    std::string ignored;
    const bool fits = equals != std::string::npos && equals + 1 < value.size() && comma < equals
                   && parseInt ("", value.substr (0, comma), 1, maxChannels, cell.output, ignored)
                   && parseInt ("", value.substr (comma + 1, equals - comma - 1), 1, maxChannels, cell.input, ignored);
    if (! fits)
        return error = "--cell needs OUT,IN=FILE with OUT and IN counted from 1 to " + std::to_string (maxChannels)
                     + ", not '" + value + "'", false;
    cell.path = value.substr (equals + 1);
    return true;
}

/** Each cell in range, on the diagonal in One-to-One, and given once. */
bool checkCells (const PackOptions& options, const std::vector<PackCell>& cells, std::string& error)
{
    // Keys are (output, input) pairs pointing at the first path given, so a duplicate's message
    // names both files. The range check repeats parseCell's because pattern cells take their
    // numbers from file names.
    std::map<std::pair<int, int>, const std::string*> seen;
    for (const PackCell& cell : cells)
    {
        const std::string name = "cell " + cellText (cell) + " (" + cell.path + ")";
        if (cell.output < 1 || cell.output > maxChannels || cell.input < 1 || cell.input > maxChannels)
            return error = name + ": outputs and inputs count from 1 to " + std::to_string (maxChannels), false;
        if (options.outputs > 0 && cell.output > options.outputs)
            return error = name + " is past --outs " + std::to_string (options.outputs), false;
        if (options.inputs > 0 && cell.input > options.inputs)
            return error = name + " is past --ins " + std::to_string (options.inputs), false;
        if (options.layout == PackLayout::oneToOne && cell.output != cell.input)
            return error = name + " is off the diagonal; --mode one-to-one takes cells N,N only", false;
        const auto [previous, isNew] = seen.emplace (std::make_pair (cell.output, cell.input), &cell.path);
        if (! isNew)
            return error = "cell " + cellText (cell) + " is given twice: " + *previous->second + " and " + cell.path, false;
    }
    return true;
}

// Checks the single operand, then the format and count options, then picks the source. --each and
// --sofa return early, each excluding the cell options; only the cell path refuses the SOFA
// selection options and needs at least one --cell or --cells.
bool parseOptions (const ArgumentList& args, const std::vector<std::string>& cellValues, PackOptions& options, std::string& error)
{
    if (args.operands().size() != 1)
        return error = "needs one OUTPUT file, got " + std::to_string (args.operands().size()) + " operands (see vevidove --help)", false;
    options.outputPath = args.operands()[0];
    const std::string outputName = fs::path (options.outputPath).filename().string();
    // filename() of a path ending in a separator is empty, and "." or ".." names no file, so all
    // three are refused.
    if (outputName.empty() || outputName == "." || outputName == "..")
        return error = "OUTPUT must name a file, not '" + options.outputPath + "'", false;

    if (const auto mode = args.value ("--mode"))
    {
        if (*mode == "multi")
            options.layout = PackLayout::multi;
        else if (*mode == "one-to-one")
            options.layout = PackLayout::oneToOne;
        else
            return error = "--mode must be multi or one-to-one, not " + *mode, false;
    }
    if (const auto format = args.value ("--format"))
    {
        using Container = PackFormat::Container;
        const std::pair<const char*, Container> containers[] = { { "wav", Container::wav }, { "w64", Container::w64 }, { "caf", Container::caf } };
        const auto found = std::find_if (std::begin (containers), std::end (containers), [&] (const auto& c) { return *format == c.first; });
        if (found == std::end (containers))
            return error = "--format must be wav, w64 or caf, not " + *format, false;
        options.format.container = found->second;
    }
    if (const auto depth = args.value ("--depth"))
    {
        using Depth = PackFormat::Depth;
        const std::pair<const char*, Depth> depths[] = { { "float", Depth::float32 }, { "24", Depth::int24 }, { "16", Depth::int16 } };
        const auto found = std::find_if (std::begin (depths), std::end (depths), [&] (const auto& d) { return *depth == d.first; });
        if (found == std::end (depths))
            return error = "--depth must be float, 24 or 16, not " + *depth, false;
        options.format.depth = found->second;
    }
    // True when the option is absent, which leaves the target at its default; otherwise parseInt
    // bounds the value to 1 to maxChannels and fills error.
    auto optionalInt = [&] (const char* name, int& target) {
        const auto text = args.value (name);
        return ! text || parseInt (name, *text, 1, maxChannels, target, error);
    };
    if (! optionalInt ("--ins", options.inputs) || ! optionalInt ("--outs", options.outputs))
        return false;
    if (const auto rate = args.value ("--rate"); rate && ! parseInt ("--rate", *rate, 1000, 1536000, options.sampleRate, error))
        return false;
    if (! parseMatrixFileOptions (args, options.matrixFile, error))
        return false;
    // An explicit --mode together with --each was already refused by parseMatrixFileOptions; the
    // One-to-One layout is set here.
    if (const auto each = args.value ("--each"))
    {
        if (each->empty())
            return error = "--each needs an IR file", false;
        if (! cellValues.empty() || args.has ("--cells") || args.has ("--sofa"))
            return error = "--each packs one IR file for every input; it excludes --cell, --cells and --sofa", false;
        if (options.matrixFile.measurementListGiven || options.matrixFile.measurementGiven)
            return error = "--measurements and --measurement choose from a --sofa file", false;
        if (options.inputs > 0 && options.outputs > 0 && options.inputs != options.outputs)
            return error = "--each takes input c to output c: --ins and --outs must be equal", false;
        options.eachPath = *each;
        options.layout = PackLayout::oneToOne;
        return true;
    }
    if (const auto sofa = args.value ("--sofa"))
    {
        if (sofa->empty())
            return error = "--sofa needs a SOFA file", false;
        if (! cellValues.empty() || args.has ("--cells"))
            return error = "--sofa packs a SOFA file's whole matrix; it excludes --cell and --cells", false;
        // --sofa writes only Multi matrices, so any other layout at this point is refused.
        if (options.layout != PackLayout::multi)
            return error = "--sofa writes a Multi matrix; --mode one-to-one takes --cell or --cells", false;
        options.sofaPath = *sofa;
        return true;
    }
    if (options.matrixFile.measurementListGiven || options.matrixFile.measurementGiven)
        return error = "--measurements and --measurement choose from a --sofa file", false;
    if (options.matrixFile.directionsGiven())
        return error = "--directions and --layout choose from a --sofa file", false;

    for (const std::string& value : cellValues)
    {
        PackCell cell;
        if (! parseCell (value, cell, error))
            return false;
        options.cells.push_back (cell);
    }
    if (const auto pattern = args.value ("--cells"); pattern && ! options.pattern.parse (*pattern, error))
        return false;
    if (options.cells.empty() && options.pattern.empty())
        return error = "needs IR files: --cell OUT,IN=FILE or --cells PATTERN, or a matrix: --sofa FILE (see vevidove --help)", false;
    // Only the explicit cells are checked here; pattern cells are checked in packCommand once the
    // folder has been listed.
    return checkCells (options, options.cells, error);
}

/** Adds a cell for every file in the pattern's folder whose name fits, in name order. */
bool findPatternCells (const CellPattern& pattern, std::vector<PackCell>& cells, std::string& error)
{
    // Lists the folder (the current one when the pattern names none), keeps the names the pattern
    // matches, sorts them, and matches each again to get its numbers. An error while listing ends
    // the loop through listError and is reported.
    const std::string& folder = pattern.getFolder();
    const std::string folderName = folder.empty() ? "the current folder" : folder;
    std::vector<std::string> names;
    std::error_code listError;
    for (fs::directory_iterator entry (folder.empty() ? fs::path (".") : fs::path (folder), listError);
         ! listError && entry != fs::directory_iterator(); entry.increment (listError))
    {
        std::string name = entry->path().filename().string();
        if (pattern.match (name))
            names.push_back (std::move (name));
    }
    if (listError)
        return error = "--cells: cannot list " + folderName + ": " + listError.message(), false;
    if (names.empty())
        return error = "--cells '" + pattern.getText() + "' matches no file in " + folderName, false;

    std::sort (names.begin(), names.end());
    for (const std::string& name : names)
    {
        // match cannot return nullopt here, since only matching names were kept.
        const auto numbers = pattern.match (name);
        // The path includes the folder, so later opens work from the current folder.
        cells.push_back ({ numbers->first, numbers->second, folder.empty() ? name : (fs::path (folder) / name).string() });
    }
    return true;
}

// Existence and folder checks come first to give plainer reasons. Otherwise libsndfile's global
// error string is used with trailing dots and newlines trimmed; reason points into library, which
// lives until the function returns.
bool openIrFile (SoundFile& file, const std::string& path, std::string& error)
{
    std::error_code ignored;
    const char* reason = nullptr;
    std::string library;
    if (! fs::exists (path, ignored))
        reason = "no such file";
    else if (fs::is_directory (path, ignored))
        reason = "it is a folder";
    else if (file.open (path, SFM_READ) == nullptr)
    {
        library = sf_strerror (nullptr);
        while (! library.empty() && (library.back() == '.' || library.back() == '\n'))
            library.pop_back();
        reason = library.c_str();
    }
    if (reason != nullptr)
        error = "cannot read IR file " + path + ": " + reason;
    return reason == nullptr;
}

// Filled by probeFiles and used by readCells, which indexes frames and rates by cell position, so
// the cells must keep the same order between the two calls.
struct FileFacts
{
    int sampleRate = 0; // the pack's
    int64_t longest = 0; // at the pack's rate
    std::vector<int64_t> frames; // per cell, as in its file
    std::vector<int> rates;      // per cell
    // Cells whose file rate differs from the pack's rate, for the closing message.
    int resampledCells = 0;
};

/** The rate of the first file, or --rate; a file at another rate needs --resample. */
bool checkRate (const PackOptions& options, const std::string& path, int fileRate, const std::string& rateSource, int& packRate,
                std::string& error)
{
    // A zero packRate means neither --rate nor an earlier file has set it, so this file decides.
    // E.g. files at 48000 and then 44100 Hz fail unless --resample is given.
    if (packRate == 0)
        packRate = fileRate;
    if (fileRate == packRate || options.matrixFile.resample)
        return true;
    // The message names --rate when that set the pack's rate, or else the file that did.
    const std::string source = options.sampleRate > 0 ? "--rate asks for" : rateSource + " at";
    return error = path + " is at " + std::to_string (fileRate) + " Hz, " + source + " " + std::to_string (packRate)
                 + " Hz; the IR files must share one rate (--resample converts them)", false;
}

/** Every file opened before any is read, so a bad one costs no reading. */
bool probeFiles (const PackOptions& options, const std::vector<PackCell>& cells, FileFacts& facts, std::string& error)
{
    // Starts from --rate, or 0, so that the first file sets the rate.
    facts.sampleRate = options.sampleRate;
    for (const PackCell& cell : cells)
    {
        SoundFile file;
        if (! openIrFile (file, cell.path, error))
            return false;
        if (! file.isMono())
            return error = cell.path + " has " + std::to_string (file.info.channels) + " channels; IR files must be mono", false;
        if (! checkRate (options, cell.path, file.info.samplerate, cells.front().path, facts.sampleRate, error))
            return false;
        if (file.info.frames <= 0)
            return error = cell.path + " holds no samples", false;
        facts.frames.push_back (file.info.frames);
        facts.rates.push_back (file.info.samplerate);
        // outputLength gives the IR's length at the pack's rate, so longest is counted in pack
        // samples and sets the length of every cell in the matrix.
        const int64_t length = IrResampler (file.info.samplerate, facts.sampleRate).outputLength (file.info.frames);
        facts.longest = std::max (facts.longest, length);
        facts.resampledCells += file.info.samplerate != facts.sampleRate ? 1 : 0;
    }
    return true;
}

/** An IR into a pack cell, resampled to the pack's rate when its own differs. */
bool putCell (std::vector<float>& cell, const float* samples, int length, int fileRate, int packRate, const std::string& path,
              std::string& error)
{
    // Equal rates copy the samples directly; otherwise the cell is resized to the resampled length
    // and IrResampler fills it.
    if (fileRate == packRate)
    {
        cell.assign (samples, samples + length);
        return true;
    }
    const IrResampler resampler (fileRate, packRate);
    cell.resize ((size_t) resampler.outputLength (length));
    if (resampler.resample (samples, length, cell.data(), error))
        return true;
    // The resampler's error is prefixed with the file's path.
    error = path + ": " + error;
    return false;
}

// Reopens each file and compares it with the probe, so a file changed since probing is refused.
// Cell numbers are made 0-based for matrix.cell(output, input).
bool readCells (const std::vector<PackCell>& cells, const FileFacts& facts, PackMatrix& matrix, std::string& error)
{
    for (size_t k = 0; k < cells.size(); ++k)
    {
        const PackCell& cell = cells[k];
        SoundFile file;
        if (! openIrFile (file, cell.path, error))
            return false;
        if (! file.isMono() || file.info.frames != facts.frames[k])
            return error = cell.path + " changed while being read", false;
        file.allocate();
        // An empty buffer after allocate is raised as bad_alloc, which packCommand reports as not
        // enough memory.
        if (file.getBuffer().size == 0)
            throw std::bad_alloc();
        const sf_count_t read = file.readAll();
        if (read != facts.frames[k])
            return error = "cannot read IR file " + cell.path + ": " + std::to_string (read) + " of "
                         + std::to_string (facts.frames[k]) + " samples read (" + file.lastError() + ")", false;
        if (! putCell (matrix.cell (cell.output - 1, cell.input - 1), file.getBuffer().data, static_cast<int> (read), facts.rates[k],
                       facts.sampleRate, cell.path, error))
            return false;
    }
    return true;
}

// Any error, such as a path that does not exist yet, counts as not the same file.
bool sameFile (const std::string& a, const std::string& b)
{
    std::error_code error;
    return fs::equivalent (a, b, error) && ! error;
}

/** Held while the writer works, so an interruption cannot leave its
    temporary file behind: the signal takes effect once the file is complete. */
class SignalsHeld
{
public:
    // Blocks SIGINT, SIGTERM and SIGHUP for the calling thread and saves the earlier mask. A
    // signal arriving meanwhile stays pending until the destructor restores the mask.
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset (&held);
        for (int signal : { SIGINT, SIGTERM, SIGHUP })
            sigaddset (&held, signal);
        pthread_sigmask (SIG_BLOCK, &held, &previous);
    }

    ~SignalsHeld() { pthread_sigmask (SIG_SETMASK, &previous, nullptr); }

    SignalsHeld (const SignalsHeld&) = delete;
    SignalsHeld& operator= (const SignalsHeld&) = delete;

private:
    sigset_t previous {};
};

// A container other than W64 or CAF prints as WAV, and a depth other than 24 or 16 prints as
// 32-bit float.
std::string describeFormat (const PackFormat& format)
{
    using Container = PackFormat::Container;
    using Depth = PackFormat::Depth;
    const char* container = format.container == Container::w64 ? "W64" : format.container == Container::caf ? "CAF" : "WAV";
    const char* depth = format.depth == Depth::int24 ? "24-bit integer" : format.depth == Depth::int16 ? "16-bit integer" : "32-bit float";
    return std::string (container) + ", " + depth;
}

/** Writes the matrix; the exit code, and `written` saying what became of it. */
int writePack (const PackOptions& options, const PackMatrix& matrix, int64_t samples, PackResult& written)
{
    try
    {
        SignalsHeld held;
        written = writeIrPack (matrix, options.layout, options.format.sndfileFormat(), options.outputPath);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("pack", "not enough memory for a matrix of " + std::to_string (samples) + " samples", exitFailed);
    }
    if (! written.written)
        return fail ("pack", "cannot write " + written.path + ": " + written.error, exitFailed);
    return exitOk;
}

/** --sofa: the matrix the SOFA file maps to, as a Multi file. */
int packSofa (const PackOptions& options)
{
    std::string error;
    IrFileInfo info;
    if (! describeMatrixFile (options.sofaPath, info, error))
        return fail ("pack", error);
    if (! info.isSofa())
        return fail ("pack", "--sofa " + options.sofaPath + " is not a SOFA file");
    int inputs = options.inputs;
    int outputs = options.outputs;
    int mode = PropertiesBase::multi;
    if (! fitMatrixToFile (options.sofaPath, info, options.matrixFile, mode, inputs, outputs, error))
        return fail ("pack", error);
    if (options.matrixFile.directionsGiven() && ! reportChosenDirections (options.sofaPath, options.matrixFile.sofa.directions, stdout, error))
        return fail ("pack", error);
    // The output is compared with the chosen format's extension applied, so the test sees the name
    // the writer will use.
    const std::string target = packPathWithExtension (options.outputPath, PackFormat::extensionFor (options.format.sndfileFormat()));
    if (sameFile (target, options.sofaPath))
        return fail ("pack", "OUTPUT " + target + " is the SOFA file");

    // The ticker lives only inside the lambda, so its line is cleared before any message about the
    // read is printed.
    const SofaMatrix sofa = [&options] {
        const LoadTicker ticker ("reading " + options.sofaPath);
        return SofaReader::readMatrix (options.sofaPath, options.matrixFile.sofa);
    }();
    if (! sofa.problem.empty())
        return fail ("pack", "cannot read IR file " + options.sofaPath + ": " + sofa.problem);
    const MatrixSamples& irs = sofa.matrix;
    int packRate = options.sampleRate;
    if (! checkRate (options, options.sofaPath, irs.sampleRate, options.sofaPath, packRate, error))
        return fail ("pack", error);

    const int64_t irLength = IrResampler (irs.sampleRate, packRate).outputLength (irs.irLength);
    // E.g. 8000-sample IRs for 4 inputs and 2 outputs make 64000 samples; every sample must stay
    // addressable by an int.
    const int64_t samples = irLength * irs.inputs * irs.outputs;
    if (samples > INT_MAX)
        return fail ("pack", "resampled to " + std::to_string (packRate) + " Hz, " + options.sofaPath + " would hold " + std::to_string (samples)
                             + " samples, more than the " + std::to_string (INT_MAX) + " a matrix file can");
    PackResult result;
    try
    {
        // silent takes the outputs before the inputs, matching cell(o, i).
        PackMatrix matrix = PackMatrix::silent (irs.outputs, irs.inputs, static_cast<int> (irLength), packRate);
        for (int o = 0; o < irs.outputs; ++o)
            for (int i = 0; i < irs.inputs; ++i)
                if (! putCell (matrix.cell (o, i), irs.cell (o, i), irs.irLength, irs.sampleRate, packRate, options.sofaPath, error))
                    return fail ("pack", error, exitFailed);
        if (const int code = writePack (options, matrix, samples, result); code != exitOk)
            return code;
    }
    catch (const std::bad_alloc&)
    {
        return fail ("pack", "not enough memory for a matrix of " + std::to_string (samples) + " samples", exitFailed);
    }

    const std::string shape = counted (irs.inputs, "input") + " x " + counted (irs.outputs, "output");
    std::printf ("Packed %s into a Multi matrix of %s with %lld-sample IRs at %d Hz: %s (%s)\n", sofa.description.c_str(), shape.c_str(),
                 static_cast<long long> (irLength), packRate, result.path.c_str(), describeFormat (options.format).c_str());
    if (packRate != irs.sampleRate)
        std::printf ("IR matrix resampled from %d Hz to %d Hz\n", irs.sampleRate, packRate);
    if (result.clippedSamples > 0)
        std::fprintf (stderr, "vevidove pack: warning: %s clipped at full scale; --depth float keeps them\n",
                      counted (result.clippedSamples, "sample").c_str());
    return exitOk;
}

/** --each: a One-to-One file whose channel c holds the file's one IR, or its channel c. */
int packEach (const PackOptions& options)
{
    std::string error;
    const std::string& path = options.eachPath;
    SoundFile file;
    if (! openIrFile (file, path, error))
        return fail ("pack", error);
    const int channels = file.info.channels;
    // The larger of the two counts is used, because parseOptions already required them to be equal
    // when both are given.
    const int given = std::max (options.inputs, options.outputs);
    if (channels == 1 && given == 0)
        return fail ("pack", "--each with the mono " + path + " needs --ins N: the channels to put its IR on");
    const int count = given > 0 ? given : channels;
    if (channels > 1 && channels != count)
        return fail ("pack", path + " has " + counted (channels, "channel") + "; --each needs one IR for every input (1 channel) or one channel per input ("
                                 + std::to_string (count) + ")");
    if (file.info.frames <= 0)
        return fail ("pack", path + " holds no samples");
    int packRate = options.sampleRate;
    if (! checkRate (options, path, file.info.samplerate, path, packRate, error))
        return fail ("pack", error);
    const int64_t irLength = IrResampler (file.info.samplerate, packRate).outputLength (file.info.frames);
    const int64_t samples = irLength * count;
    // The second test keeps frames * channels, the size of the interleaved buffer, within an int.
    if (samples > INT_MAX || file.info.frames > INT_MAX / channels)
        return fail ("pack", "a matrix of " + counted (count, "channel") + " with " + std::to_string (irLength) + "-sample IRs would hold "
                             + std::to_string (samples) + " samples, more than the " + std::to_string (INT_MAX) + " a matrix file can");
    const std::string target = packPathWithExtension (options.outputPath, PackFormat::extensionFor (options.format.sndfileFormat()));
    if (sameFile (target, path))
        return fail ("pack", "OUTPUT " + target + " is the IR file");

    PackResult result;
    try
    {
        file.allocate();
        if (file.readAll() != file.info.frames)
            return fail ("pack", "cannot read IR file " + path + ": " + file.lastError());
        const int frames = static_cast<int> (file.info.frames);
        PackMatrix matrix = PackMatrix::silent (count, count, static_cast<int> (irLength), packRate);
        std::vector<float> channel (static_cast<size_t> (frames));
        for (int c = 0; c < count; ++c)
        {
            const int from = channels == 1 ? 0 : c;
            // Deinterleaves one channel: sample n of channel from sits at n * channels + from.
            for (int n = 0; n < frames; ++n)
                channel[static_cast<size_t> (n)] = file.getBuffer().data[static_cast<size_t> (n) * static_cast<size_t> (channels) + static_cast<size_t> (from)];
            if (! putCell (matrix.cell (c, c), channel.data(), frames, file.info.samplerate, packRate, path, error))
                return fail ("pack", error, exitFailed);
        }
        if (const int code = writePack (options, matrix, samples, result); code != exitOk)
            return code;
    }
    catch (const std::bad_alloc&)
    {
        return fail ("pack", "not enough memory for a matrix of " + std::to_string (samples) + " samples", exitFailed);
    }

    std::printf ("Packed %s into a One-to-One matrix of %s, %s, with %lld-sample IRs at %d Hz: %s (%s)\n", path.c_str(),
                 counted (count, "input").c_str(), channels == 1 ? "the one IR on each" : "channel c on input c",
                 static_cast<long long> (irLength), packRate, result.path.c_str(), describeFormat (options.format).c_str());
    if (packRate != file.info.samplerate)
        std::printf ("IR resampled from %d Hz to %d Hz\n", file.info.samplerate, packRate);
    if (result.clippedSamples > 0)
        std::fprintf (stderr, "vevidove pack: warning: %s clipped at full scale; --depth float keeps them\n",
                      counted (result.clippedSamples, "sample").c_str());
    return exitOk;
}

} // namespace

// Splits the pattern into a folder and a file name. The name must hold {out} and {in} once each;
// the literal text around them becomes three pieces, and the order of the two tags is kept. E.g.
// "irs/o{out}_i{in}.wav" gives folder irs and pieces "o", "_i" and ".wav".
bool CellPattern::parse (const std::string& pattern, std::string& error)
{
    const fs::path path (pattern);
    const std::string name = path.filename().string();
    const std::string parent = path.parent_path().string();
    if (parent.find (outTag) != std::string::npos || parent.find (inTag) != std::string::npos)
        return error = "--cells '" + pattern + "': {out} and {in} belong in the file name, not the folder", false;
    const size_t outAt = name.find (outTag);
    const size_t inAt = name.find (inTag);
    // Searching again from one past the first hit finds a second copy of the same tag.
    if (outAt == std::string::npos || inAt == std::string::npos || name.find (outTag, outAt + 1) != std::string::npos
        || name.find (inTag, inAt + 1) != std::string::npos)
        return error = "--cells needs a file name holding {out} and {in} once each, not '" + pattern + "'", false;

    const bool outIsFirst = outAt < inAt;
    const size_t firstAt = std::min (outAt, inAt);
    const size_t firstEnd = firstAt + (outIsFirst ? outTag : inTag).size();
    const size_t secondAt = std::max (outAt, inAt);
    const size_t secondEnd = secondAt + (outIsFirst ? inTag : outTag).size();
    const std::string between = name.substr (firstEnd, secondAt - firstEnd);
    const std::string after = name.substr (secondEnd);
    // A digit after a placeholder would let a run of digits split in more than one way.
    if (between.empty() || isDigit (between[0]) || (! after.empty() && isDigit (after[0])))
        return error = "--cells '" + pattern + "': {out} and {in} must each be followed by something other than a digit", false;

    // Members are set only after every check has passed, so a failed parse leaves the pattern
    // unchanged.
    text = pattern;
    folder = parent;
    pieces[0] = name.substr (0, firstAt);
    pieces[1] = between;
    pieces[2] = after;
    outFirst = outIsFirst;
    return true;
}

// Compares the three pieces in turn, reading a run of digits after each of the first two, and the
// whole name must be used. E.g. "o2_i15.wav" gives out 2 and in 15, while "o_i1.wav" fails because
// no digits follow "o".
std::optional<std::pair<int, int>> CellPattern::match (const std::string& fileName) const
{
    // A pattern that was never parsed matches no name.
    if (text.empty())
        return std::nullopt;
    constexpr long cap = 1000000;
    long numbers[2] = {};
    size_t at = 0;
    for (int k = 0; k < 3; ++k)
    {
        if (fileName.compare (at, pieces[k].size(), pieces[k]) != 0)
            return std::nullopt;
        at += pieces[k].size();
        if (k == 2)
            break;
        const size_t start = at;
        for (; at < fileName.size() && isDigit (fileName[at]); ++at)
            numbers[k] = std::min (cap, numbers[k] * 10 + (fileName[at] - '0'));
        if (at == start)
            return std::nullopt;
    }
    if (at != fileName.size())
        return std::nullopt;
    const int first = static_cast<int> (numbers[0]);
    const int second = static_cast<int> (numbers[1]);
    // The pair is always returned as (out, in), whichever tag came first in the name.
    return outFirst ? std::make_pair (first, second) : std::make_pair (second, first);
}

// --cell is removed before ArgumentList, which would keep only one of several; --resample is
// pack's only flag.
bool parsePackOptions (const std::vector<std::string>& arguments, PackOptions& options, std::string& error)
{
    std::vector<std::string> cellValues;
    std::vector<std::string> rest;
    if (! takeCellOptions (arguments, cellValues, rest, error))
        return error += " (see vevidove --help)", false;
    ArgumentList args (valueOptions, { "--resample" });
    if (! args.parse (rest))
        return error = args.error() + " (see vevidove --help)", false;
    return parseOptions (args, cellValues, options, error);
}

// Dispatches to packSofa or packEach. Otherwise it gathers the explicit and pattern cells, probes
// every file, sizes the matrix, checks the sample count, refuses an output that is one of the IRs,
// then reads and writes.
int packCommand (const std::vector<std::string>& arguments)
{
    PackOptions options;
    std::string error;
    if (! parsePackOptions (arguments, options, error))
        return fail ("pack", error);
    if (! options.sofaPath.empty())
        return packSofa (options);
    if (! options.eachPath.empty())
        return packEach (options);

    // A copy, because the pattern's cells are appended after the explicit ones.
    std::vector<PackCell> cells = options.cells;
    if (! options.pattern.empty() && (! findPatternCells (options.pattern, cells, error) || ! checkCells (options, cells, error)))
        return fail ("pack", error);

    FileFacts facts;
    if (! probeFiles (options, cells, facts, error))
        return fail ("pack", error);

    int inputs = options.inputs;
    int outputs = options.outputs;
    // When --ins or --outs is given, checkCells kept every cell within it, so the max only fills
    // counts left unset. E.g. cells 1,1 and 3,2 with no counts give 2 inputs x 3 outputs.
    for (const PackCell& cell : cells)
    {
        inputs = std::max (inputs, cell.input);
        outputs = std::max (outputs, cell.output);
    }
    const bool multi = options.layout == PackLayout::multi;
    const std::string shape = counted (inputs, "input") + " x " + counted (outputs, "output");
    // The loader's limit: every sample of the file addressable by an int.
    const int64_t samples = (multi ? inputs : 1) * facts.longest * outputs;
    // One-to-One files hold one IR per output, hence the factor 1 for inputs. E.g. 4 inputs x 2
    // outputs of 100000-sample IRs is 800000 samples in Multi and 200000 in One-to-One.
    if (samples > INT_MAX)
        return fail ("pack", "a matrix of " + shape + " with " + std::to_string (facts.longest) + "-sample IRs would hold "
                             + std::to_string (samples) + " samples, more than the " + std::to_string (INT_MAX) + " a matrix file can");

    const int sndfileFormat = options.format.sndfileFormat();
    const std::string target = packPathWithExtension (options.outputPath, PackFormat::extensionFor (sndfileFormat));
    for (const PackCell& cell : cells)
        if (sameFile (target, cell.path))
            return fail ("pack", "OUTPUT " + target + " is one of the IR files");

    PackResult result;
    try
    {
        PackMatrix matrix = PackMatrix::silent (outputs, inputs, static_cast<int> (facts.longest), facts.sampleRate);
        // The ticker is scoped so that its line is cleared before an error is printed or the
        // writer starts.
        bool read = false;
        {
            const LoadTicker ticker ("reading " + std::to_string (cells.size()) + " IR files");
            read = readCells (cells, facts, matrix, error);
        }
        if (! read)
            return fail ("pack", error);
        // Signals are held only around the write, after reading; the mask is restored when held
        // goes out of scope at the end of the try block.
        SignalsHeld held;
        result = writeIrPack (matrix, options.layout, sndfileFormat, options.outputPath);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("pack", "not enough memory for a matrix of " + std::to_string (samples) + " samples", exitFailed);
    }
    if (! result.written)
        return fail ("pack", "cannot write " + result.path + ": " + result.error, exitFailed);

    std::printf ("Packed %s into a %s matrix of %s with %lld-sample IRs at %d Hz: %s (%s)\n", counted (static_cast<int64_t> (cells.size()), "IR").c_str(),
                 multi ? "Multi" : "One-to-One", shape.c_str(), static_cast<long long> (facts.longest), facts.sampleRate,
                 result.path.c_str(), describeFormat (options.format).c_str());
    // Only cells whose own rate differed from the pack's are counted as resampled.
    if (facts.resampledCells > 0)
        std::printf ("%s resampled to %d Hz\n", counted (facts.resampledCells, "IR").c_str(), facts.sampleRate);
    if (result.clippedSamples > 0)
        std::fprintf (stderr, "vevidove pack: warning: %s clipped at full scale; --depth float keeps them\n",
                      counted (result.clippedSamples, "sample").c_str());
    // The message takes the silent outputs to be the last ones, from outputs - n + 1 to outputs;
    // e.g. with n = 2 of 4 outputs it names outputs 3 to 4.
    if (result.missingDiagonalCells == 1)
        std::fprintf (stderr, "vevidove pack: warning: output %d is silent: its diagonal cell lies past the %s\n", outputs,
                      counted (inputs, "input").c_str());
    else if (result.missingDiagonalCells > 1)
        std::fprintf (stderr, "vevidove pack: warning: outputs %d to %d are silent: their diagonal cells lie past the %s\n",
                      outputs - result.missingDiagonalCells + 1, outputs, counted (inputs, "input").c_str());
    return exitOk;
}

} // namespace MN::Cli
