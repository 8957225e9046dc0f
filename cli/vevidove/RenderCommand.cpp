/*
 * Runs the render subcommand. It parses the options without opening files, probes the input and
 * the IR matrix to fill in channel counts and rate, and refuses an OUTPUT that is one of the
 * sources or cannot be written. It then loads the matrix into an OfflineRunner's engine and
 * renders into a temporary file, which is renamed over OUTPUT only when every expected frame was
 * written. During rendering, a file-static pointer routes Ctrl-C to the runner. The summary goes
 * out as text or one JSON line, and pending FFT plans are measured last.
 */
#include "RenderCommand.h"

#include "ArgumentList.h"
#include "ConsoleLog.h"
#include "DirectionOptions.h"
#include "ExitCodes.h"
#include "LoadTicker.h"
#include "MatrixShape.h"
#include "OutputFormat.h"
#include "ProgressBar.h"
#include "Wording.h"

#include "engine/convolution/FilterChange.h"
#include "engine/files/FileReplacement.h"
#include "engine/files/IrMatrixLoader.h"
#include "engine/kit/FftPlans.h"
#include "engine/kit/NumberText.h"
#include "engine/kit/SoundFile.h"
#include "engine/offline/OfflineRunner.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sndfile.h>
#include <unistd.h>

namespace MN::Cli
{
namespace
{

namespace fs = std::filesystem;

// What probing an input yields: libsndfile's header facts, plus a problem that is non-empty only
// when the file could not be opened.
struct FileFacts
{
    SF_INFO info {};
    std::string problem;
};

// Opens the file and closes it at once; only the SF_INFO that sf_open fills in is kept.
FileFacts probe (const std::string& path)
{
    FileFacts facts;
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &facts.info);
    if (file == nullptr)
        facts.problem = SoundFile::openFailure (path);
    else
        sf_close (file);
    return facts;
}

bool isPowerOfTwo (int n) noexcept
{
    // n & (n - 1) clears the lowest set bit, so it is zero only when a single bit is set. 64 & 63
    // gives 0, while 96 & 95 gives 64. The n > 0 test excludes zero and negatives.
    return n > 0 && (n & (n - 1)) == 0;
}

// Reads the options in a fixed order and stops at the first problem, with error set. The block
// checks rely on --fft and --zero-latency having been settled before them.
bool parseOptions (const ArgumentList& args, RenderOptions& options, std::string& error)
{
    // Exactly two operands are accepted: INPUT first, then OUTPUT.
    if (args.operands().size() != 2)
    {
        error = "needs INPUT and OUTPUT files, got " + std::to_string (args.operands().size()) + " operands (see vevidove --help)";
        return false;
    }
    options.inputPath = args.operands()[0];
    options.outputPath = args.operands()[1];
    const auto ir = args.value ("--ir");
    // An --ir given with an empty value counts as missing.
    if (! ir || ir->empty())
    {
        error = "needs --ir MATRIX (the IR matrix file)";
        return false;
    }
    options.irPath = *ir;

    RunnerProperties& s = options.settings;
    // When --mode is left out, the mode RunnerProperties starts with is kept.
    if (const auto mode = args.value ("--mode"))
    {
        if (*mode == "multi")
            s.mode = PropertiesBase::multi;
        else if (*mode == "one-to-one")
            s.mode = PropertiesBase::oneToOne;
        else
            return error = "--mode must be multi or one-to-one, not " + *mode, false;
    }
    if (const auto fft = args.value ("--fft"))
    {
        int size = 0;
        // Compares the text with each offered size in decimal form, so 2048 matches but 02048 or
        // 2048.0 do not.
        for (int offered : RunnerProperties::fftSizes)
            if (*fft == std::to_string (offered))
                size = offered;
        if (size == 0)
            return error = "--fft must be 1024, 2048, 4096 or 8192, not " + *fft, false;
        s.fftSize = size;
    }
    // An option that was not given passes and leaves target as it was. A given one goes through
    // parseInt with the range, and parseInt sets error on refusal.
    auto optionalInt = [&] (const char* name, long min, long max, int& target) {
        const auto text = args.value (name);
        return ! text || parseInt (name, *text, min, max, target, error);
    };
    if (! optionalInt ("--ins", 1, 64, options.inputs) || ! optionalInt ("--outs", 1, 64, options.outputs))
        return false;

    // With --zero-latency the block decides the FFT size and overrides any --fft: --block 256
    // gives an FFT size of 512.
    s.zeroLatency = args.has ("--zero-latency");
    if (s.zeroLatency)
    {
        if (! args.has ("--block"))
            return error = "--zero-latency needs --block B (its FFT size is 2 B)", false;
        // The block must lie in 32 to 4096 and be a power of two, so the largest FFT here is 8192.
        if (! optionalInt ("--block", 32, 4096, options.blockSize))
            return false;
        if (! isPowerOfTwo (options.blockSize))
            return error = "--block must be a power of two with --zero-latency, not " + std::to_string (options.blockSize), false;
        s.fftSize = 2 * options.blockSize;
    }
    else
    {
        // The block defaults to half the FFT size, for example 1024 for an FFT of 2048. A given
        // --block may be smaller but not larger, and on refusal the half-FFT hint is appended to
        // parseInt's error.
        options.blockSize = s.fftSize / 2;
        // The engine takes blocks of up to half the FFT size.
        if (! optionalInt ("--block", 1, s.fftSize / 2, options.blockSize))
            return error += " (at most half of --fft " + std::to_string (s.fftSize) + ")", false;
    }

    // The gain is accepted in dB from -120 to 60.
    if (const auto gain = args.value ("--gain"); gain && ! parseDouble ("--gain", *gain, -120.0, 60.0, options.gainDb, error))
        return false;
    if (const auto format = args.value ("--format"))
    {
        // containerNamed gives 0 for an unknown name. Since 0 also means "from the extension", an
        // explicit --format can never fall back to that default.
        options.container = OutputFormat::containerNamed (*format);
        if (options.container == 0)
            return error = std::string ("--format must be ") + OutputFormat::containerNames() + ", not " + *format, false;
    }
    options.asFloat = args.has ("--float");
    options.trimDelay = args.has ("--trim-delay");
    options.verbose = args.has ("--verbose");
    options.quiet = args.has ("--quiet");
    options.json = args.has ("--json");
    // The matrix-file options (--resample and the SOFA selection) come last and decide the return
    // value.
    return parseMatrixFileOptions (args, options.matrixFile, error);
}

/** Fills in the channel counts and rate from the files and checks that the files fit them. */
bool checkFiles (RenderOptions& options, const IrFileInfo& ir, const SF_INFO& input, std::string& error)
{
    // The settings are written in place, so after a false return they may be partly filled.
    RunnerProperties& s = options.settings;
    // With --resample the IRs are brought to the input's rate instead.
    if (input.samplerate != ir.sampleRate && ! options.matrixFile.resample)
        return error = options.inputPath + " is at " + std::to_string (input.samplerate) + " Hz, the IR file at "
                     + std::to_string (ir.sampleRate) + " Hz (--resample converts the IRs)", false;
    // Zero or negative frames refuse an input with no audio, even when its header opens.
    if (input.frames <= 0)
        return error = options.inputPath + " holds no samples", false;

    // An --ins of 0 means the file's count, and then the match below always holds; an explicit
    // --ins must equal the file's channels.
    s.inputs = options.inputs > 0 ? options.inputs : input.channels;
    if (input.channels != s.inputs)
        return error = options.inputPath + " has " + std::to_string (input.channels) + " channels, not the "
                     + std::to_string (s.inputs) + " of --ins", false;
    // This can only trip when --ins was not given, because parsing already caps --ins at 64.
    if (s.inputs > 64)
        return error = options.inputPath + " has " + std::to_string (input.channels) + " channels, at most 64 are possible", false;

    // s.outputs starts from --outs (0 when it was not given) and goes with the mode and input
    // count to fitMatrixToFile, which decides whether the matrix file fits.
    s.outputs = options.outputs;
    if (! fitMatrixToFile (options.irPath, ir, options.matrixFile, s.mode, s.inputs, s.outputs, error))
        return false;
    // The input's rate becomes the render rate; it can differ from the IR file's rate only when
    // --resample was given.
    s.sampleRate = input.samplerate;
    return true;
}

// fs::equivalent compares file identity, so a link or another spelling of the same path counts as
// the same file. An OUTPUT that does not exist yet gives false, and so does any error.
bool sameFile (const std::string& a, const std::string& b)
{
    std::error_code error;
    return fs::equivalent (a, b, error) && ! error;
}

/** The load ticker, which --quiet keeps silent. */
LoadTicker tickerFor (std::string what, bool quiet)
{
    // The ticker is enabled only when stderr is a terminal and --quiet is off; the one-second
    // interval is handed to LoadTicker.
    return LoadTicker (std::move (what), stderr, ! quiet && isatty (STDERR_FILENO) != 0, std::chrono::seconds (1));
}

/** An OUTPUT that may not be written is refused before any work, under its own
    name: an existing one that is not a writable file, or one in a folder where
    its file cannot be made (the output is written beside it and renamed). */
bool checkOutputWritable (const std::string& path, std::string& error)
{
    // Query errors are ignored: a failed query reads as false, so a path that cannot be examined
    // falls through to the access checks.
    std::error_code ignored;
    if (fs::is_directory (path, ignored))
        return error = "cannot write " + path + ": it is a folder", false;
    if (fs::exists (path, ignored) && ! fs::is_regular_file (path, ignored))
        return error = "cannot write " + path + ": it is not a file (- writes to standard output)", false;
    // errno from access supplies the reason; a read-only file, for example, reads "Permission
    // denied".
    if (fs::exists (path, ignored) && ::access (path.c_str(), W_OK) != 0)
        return error = "cannot write " + path + ": " + std::strerror (errno), false;
    // A bare name like out.wav has no parent, so the current folder is checked. The folder needs
    // write and search rights for a file to be made in it.
    const fs::path folder = fs::path (path).has_parent_path() ? fs::path (path).parent_path() : fs::path (".");
    if (::access (folder.c_str(), W_OK | X_OK) != 0)
        return error = "cannot write " + path + ": " + std::strerror (errno), false;
    return true;
}

/** Bytes in a well-formed UTF-8 sequence starting at `at`, 0 if there is none. */
size_t utf8SequenceAt (const std::string& text, size_t at) noexcept
{
    // Bytes are read as unsigned so the comparisons below hold where char is signed. The caller
    // must pass at < text.size().
    const auto byte = [&text] (size_t k) { return static_cast<unsigned char> (text[k]); };
    const unsigned char lead = byte (at);
    // Classifies the lead byte: below 0x80 is one byte; 110xxxxx from 0xc2 up is two, since 0xc0
    // and 0xc1 could only start overlong forms; 1110xxxx is three; 11110xxx up to 0xf4 is four.
    // Continuation bytes and bytes past 0xf4 give 0.
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 && lead >= 0xc2 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e && lead <= 0xf4 ? 4 : 0;
    // A sequence cut off by the end of the text is not well formed.
    if (length == 0 || at + length > text.size())
        return 0;
    // Every following byte must have the form 10xxxxxx.
    for (size_t k = 1; k < length; ++k)
        if ((byte (at + k) >> 6) != 0x2)
            return 0;
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((lead == 0xe0 && byte (at + 1) < 0xa0) || (lead == 0xed && byte (at + 1) >= 0xa0) || (lead == 0xf0 && byte (at + 1) < 0x90)
        || (lead == 0xf4 && byte (at + 1) >= 0x90))
        return 0;
    // For example, 0xc3 0xa9 gives 2, while 0xed 0xa0 0x80, a surrogate, gives 0.
    return length;
}

/** Text for a JSON string: quotes, backslashes and control characters escaped,
    and a byte that is not UTF-8 (a file name may hold any) written as U+FFFD. */
std::string jsonText (const std::string& text)
{
    // Steps by whole sequences but only one byte past an invalid one, so each bad byte costs one
    // replacement and the next byte is judged on its own.
    std::string quoted = "\"";
    for (size_t at = 0; at < text.size();)
    {
        const size_t length = utf8SequenceAt (text, at);
        if (length == 0)
        {
            // The replacement is written as an escape, so this case adds only ASCII to the output.
            quoted += "\\ufffd";
            ++at;
            continue;
        }
        // A valid multi-byte character is copied raw, which JSON strings allow; only single bytes
        // get the escaping below.
        if (length > 1)
        {
            quoted += text.substr (at, length);
            at += length;
            continue;
        }
        const char c = text[at++];
        if (c == '"' || c == '\\')
            quoted += std::string ("\\") + c;
        else if (static_cast<unsigned char> (c) < 0x20)
        {
            char escaped[8];
            std::snprintf (escaped, sizeof (escaped), "\\u%04x", static_cast<unsigned> (c));
            quoted += escaped;
        }
        else
            quoted += c;
    }
    return quoted + "\"";
}

/** A JSON number; a peak that is not finite (a NaN in the output) is null. */
std::string jsonNumber (double value)
{
    // JSON has no NaN or infinity.
    if (! std::isfinite (value))
        return "null";
    char text[32];
    // %.9g drops a needless fraction, so a gain of -6 prints as -6, while nine significant digits
    // keep a float's value.
    std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

// The runner a signal should stop, or null when none is rendering. It is atomic because the
// handler reads it asynchronously to the main flow.
std::atomic<OfflineRunner*> interruptible { nullptr };

// A signal that arrives while no runner is set is ignored.
void stopOnSignal (int)
{
    if (OfflineRunner* runner = interruptible.load())
        runner->requestStop();
}

/** Routes Ctrl-C and termination to the runner while it renders, so the partial file can be removed. */
class SignalStop
{
public:
    // The pointer is stored before the handlers go in, so any signal the new handler catches finds
    // the runner.
    explicit SignalStop (OfflineRunner& runner)
    {
        interruptible.store (&runner);
        struct sigaction action {};
        action.sa_handler = stopOnSignal;
        sigemptyset (&action.sa_mask);
        // The previous disposition of each signal is saved so the destructor can put it back.
        for (size_t k = 0; k < std::size (signals); ++k)
            sigaction (signals[k], &action, &previous[k]);
    }

    // Undoes the constructor in reverse: the old handlers come back first, then the pointer is
    // cleared, so this handler never runs once the runner is unset.
    ~SignalStop()
    {
        for (size_t k = 0; k < std::size (signals); ++k)
            sigaction (signals[k], &previous[k], nullptr);
        interruptible.store (nullptr);
    }

    SignalStop (const SignalStop&) = delete;
    SignalStop& operator= (const SignalStop&) = delete;

private:
    static constexpr int signals[] = { SIGINT, SIGTERM, SIGHUP };
    struct sigaction previous[std::size (signals)] {};
};

// Any mode other than one-to-one is named Multi.
std::string describeMode (int mode)
{
    return mode == PropertiesBase::oneToOne ? "One-to-One" : "Multi";
}

} // namespace

// Builds the lists of value-taking options and flags, including the matrix-file ones, so that
// ArgumentList can tell which options consume the next argument. The parsed list then goes to
// parseOptions.
bool parseRenderOptions (const std::vector<std::string>& arguments, RenderOptions& options, std::string& error)
{
    std::vector<std::string> valueOptions { "--ir", "--mode", "--fft", "--block", "--gain", "--ins", "--outs", "--format" };
    valueOptions.insert (valueOptions.end(), matrixFileValueOptions().begin(), matrixFileValueOptions().end());
    std::vector<std::string> flags { "--zero-latency", "--trim-delay", "--float", "--verbose", "--resample" };
    flags.insert (flags.end(), matrixFileFlagOptions().begin(), matrixFileFlagOptions().end());
    for (const char* scripting : { "--quiet", "--json" })
        flags.push_back (scripting);
    ArgumentList args (valueOptions, flags);
    if (! args.parse (arguments))
        return error = args.error() + " (see vevidove --help)", false;
    return parseOptions (args, options, error);
}

namespace
{
// Written by the measuring handler and polled by the loop; volatile sig_atomic_t is the type a
// handler may write.
volatile std::sig_atomic_t measuringInterrupted = 0;

/** Sizes planned by estimate are measured once per machine, so the next render
    loads at once with the faster plans and gives the same samples. The render
    is done by then: its summary is out, and Ctrl-C only ends the measuring. */
void measurePlansForLaterRenders (bool quiet)
{
    // The summary is flushed first so it is out before the measuring, which can take up to two
    // minutes.
    std::fflush (stdout);
    auto& plans = FftPlans::shared();
    if (plans.pendingMeasurements() > 0)
    {
        // Reset on each call. Only SIGINT and SIGTERM are caught here, unlike the three signals
        // caught during rendering.
        measuringInterrupted = 0;
        struct sigaction stop {}, oldInt {}, oldTerm {};
        // A captureless lambda converts to the plain function pointer that sa_handler takes.
        stop.sa_handler = [] (int) { measuringInterrupted = 1; };
        sigemptyset (&stop.sa_mask);
        sigaction (SIGINT, &stop, &oldInt);
        sigaction (SIGTERM, &stop, &oldTerm);
        {
            const LoadTicker ticker = tickerFor ("measuring FFT plans for the next renders", quiet);
            // The loop ends on a signal, at the two-minute deadline, or once measureQueuedNow
            // returns true; each call is given 100 ms.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (2);
            while (measuringInterrupted == 0 && std::chrono::steady_clock::now() < deadline
                   && ! plans.measureQueuedNow (std::chrono::milliseconds (100)))
            {
            }
        }
        plans.stopMeasuring();   // the one in progress finishes; the rest waits for another run
        // The handlers are restored only after the ticker's scope has closed and measuring has
        // stopped.
        sigaction (SIGINT, &oldInt, nullptr);
        sigaction (SIGTERM, &oldTerm, nullptr);
    }
    // The save problem is checked whether or not any measuring was pending.
    if (const std::string problem = plans.saveProblem(); ! problem.empty() && ! quiet)
        std::fprintf (stderr, "vevidove render: warning: FFT plans not kept for the next renders: %s\n", problem.c_str());
}
} // namespace

// Every check that can fail without rendering runs before the engine is built, and each failure
// returns through fail() without leaving any file behind.
int renderCommand (const std::vector<std::string>& arguments)
{
    RenderOptions options;
    std::string error;
    if (! parseRenderOptions (arguments, options, error))
        return fail ("render", error);

    IrFileInfo ir;
    // The IR matrix file's facts, including its rate, are read before the input is probed, because
    // checkFiles compares them.
    if (! describeMatrixFile (options.irPath, ir, error))
        return fail ("render", error);
    const FileFacts input = probe (options.inputPath);
    if (! input.problem.empty())
        return fail ("render", "cannot open input file " + options.inputPath + ": " + input.problem);
    if (! checkFiles (options, ir, input.info, error))
        return fail ("render", error);
    // The choice is shown where the summary goes (stderr when the samples take stdout), and not with --quiet or --json.
    std::FILE* const choiceShown = options.quiet || options.json ? nullptr : options.outputPath == "-" ? stderr : stdout;
    // Directions are reported only when a SOFA selection was given; choiceShown is null with
    // --quiet or --json.
    if (options.matrixFile.directionsGiven() && ! reportChosenDirections (options.irPath, options.matrixFile.sofa.directions, choiceShown, error))
        return fail ("render", error);

    const bool toStandardOutput = options.outputPath == "-";
    // Only a real OUTPUT is compared with the two sources, so a render never replaces a file it
    // reads.
    if (! toStandardOutput && (sameFile (options.outputPath, options.inputPath) || sameFile (options.outputPath, options.irPath)))
        return fail ("render", "OUTPUT " + options.outputPath + " is one of the files being read");
    const fs::path outputPath (options.outputPath);
    const fs::path folder = outputPath.has_parent_path() ? outputPath.parent_path() : fs::path (".");
    std::error_code folderError;
    // A path ending in a slash has an empty file name. The message then tells an OUTPUT that is
    // itself a folder from one whose parent folder is missing.
    if (! toStandardOutput && (outputPath.filename().empty() || ! fs::is_directory (folder, folderError)))
        return fail ("render", "cannot write " + options.outputPath + ": "
                                   + (fs::is_directory (outputPath, folderError) ? "it is a folder" : "no such folder"));
    OutputFormat format;
    if (! format.choose (options.outputPath, options.container, options.asFloat, input.info, options.settings.outputs,
                         options.settings.sampleRate, error))
        return fail ("render", error);
    // The writability check comes after the format choice, so a bad format name or extension is
    // reported first.
    if (! toStandardOutput && ! checkOutputWritable (options.outputPath, error))
        return fail ("render", error);

    auto log = std::make_shared<ConsoleLog> (options.verbose);
    std::unique_ptr<OfflineRunner> runner;
    LoadResult load;
    {
        // The runner is built and the matrix loaded inside the ticker's scope, so the ticker stops
        // as soon as loading ends.
        runner = std::make_unique<OfflineRunner> (options.settings, log, options.blockSize);
        FilterEngine& engine = runner->getEngine();
        const LoadTicker ticker = tickerFor ("loading " + options.irPath, options.quiet);
        // forRate adjusts the matrix-file options for the render rate, which is where --resample
        // takes effect.
        load = loadNewMatrix (engine, options.irPath, options.settings.inputs, options.settings.outputs,
                              options.matrixFile.forRate (options.settings.sampleRate));
        if (! load.isLoaded())
            return fail ("render", "IR file not loaded: " + load.reason);
        // Rendering starts only after settleFilterChange reports that the engine has taken the new
        // matrix.
        if (! settleFilterChange (engine, options.blockSize))
            return fail ("render", "the engine did not take the IR matrix over", exitFailed);
        // Converts dB to linear amplitude: -6 dB gives 10^(-0.3), about 0.501, and 0 dB gives 1.
        engine.setWetGain (static_cast<float> (std::pow (10.0, options.gainDb / 20.0)));
    }
    runner->setPauseMs (0);

    // Written beside the output and renamed when complete, so a failure never leaves half a file.
    // Standard output streams as it goes: a reader there sees a failure as the stream's early end.
    std::optional<FileReplacement> replacement;
    if (! toStandardOutput)
    {
        replacement.emplace (outputPath);
        // When the temporary file cannot be set up, nothing is rendered.
        if (! replacement->isReady())
            return fail ("render", "cannot write " + options.outputPath + ": " + replacement->error(), exitFailed);
    }
    // The runner writes to the temporary path, or to "-" for standard output; outputName is what
    // the messages call the destination.
    const std::string writtenPath = toStandardOutput ? "-" : replacement->temporaryPath().string();
    const std::string outputName = toStandardOutput ? "standard output" : options.outputPath;
    {
        // Caught from before the partial file exists, so an interruption always removes it.
        SignalStop signalStop (*runner);
        // prepareRender creates the partial file, so it runs inside signalStop's scope.
        if (! runner->prepareRender (options.inputPath, writtenPath, format.getFormat(), options.trimDelay, outputName))
            return fail ("render", runner->getProblem(), exitFailed);
        // The bar lives in this scope, so its destructor ends its line before any message or
        // summary below.
        ProgressBar bar;
        if (! options.quiet)
            runner->setProgressCallback ([&bar] (int64_t done, int64_t total) { bar.update (done, total); });
        runner->run();
    }

    if (! runner->getProblem().empty())
    {
        // The runner's problem text "interrupted" selects a separate exit code from other
        // failures.
        const bool interrupted = runner->getProblem() == "interrupted";
        return fail ("render", runner->getProblem() + "; " + outputName + (toStandardOutput ? " is incomplete" : " not written"),
                     interrupted ? exitInterrupted : exitFailed);
    }
    // Every sample, or a failure: a short output must never pass for a whole one.
    if (runner->getFramesWritten() != runner->getFramesExpected())
        return fail ("render", "only " + std::to_string (runner->getFramesWritten()) + " of " + std::to_string (runner->getFramesExpected())
                                   + " frames were written; " + outputName + (toStandardOutput ? " is incomplete" : " not written"),
                     exitFailed);
    // commit is what puts the finished file at OUTPUT; every earlier return leaves OUTPUT
    // untouched.
    if (replacement && ! replacement->commit())
        return fail ("render", "cannot write " + options.outputPath + ": " + replacement->error(), exitFailed);

    const RunnerProperties& s = options.settings;
    const FilterMT& active = *runner->getEngine().activeFilter();
    const BenchmarkResults& r = runner->getResults();
    // The reported delay is half the engine's FFT size unless --trim-delay removed it, for example
    // 1024 samples for an FFT of 2048.
    const int delay = options.trimDelay ? 0 : runner->getEngine().getFftSize() / 2;
    const int64_t clipped = runner->getClippedSamples();
    // Standard output carries the samples: the words go to stderr.
    FILE* const summary = toStandardOutput ? stderr : stdout;
    if (options.json)
    {
        const double peak = runner->getPeak();
        // The strings built for %s are temporaries that live until the end of the full expression,
        // so their c_str pointers stay valid through the call. peak_dbfs is 20 log10 of the peak,
        // so 0.5 gives about -6.02; a zero or NaN peak gives null.
        std::fprintf (summary,
                      "{\"output\": %s, \"format\": %s, \"inputs\": %d, \"outputs\": %d, \"mode\": \"%s\", \"ir_length\": %d, "
                      "\"fft_size\": %d, \"block\": %d, \"delay\": %d, \"frames\": %lld, \"sample_rate\": %d, \"gain_db\": %s, "
                      "\"peak\": %s, \"peak_dbfs\": %s, \"clipped_samples\": %lld}\n",
                      jsonText (options.outputPath).c_str(), jsonText (format.describe (s.outputs, s.sampleRate)).c_str(), s.inputs,
                      s.outputs, s.mode == PropertiesBase::oneToOne ? "one-to-one" : "multi", active.getIrLength(),
                      runner->getEngine().getFftSize(), runner->getBlockSize(), delay, static_cast<long long> (runner->getFramesWritten()),
                      s.sampleRate, jsonNumber (options.gainDb).c_str(), jsonNumber (peak).c_str(),
                      peak > 0.0 ? jsonNumber (20.0 * std::log10 (peak)).c_str() : "null", static_cast<long long> (clipped));
    }
    else if (! options.quiet)
    {
        std::fprintf (summary, "Rendered %s through %s %d x %d %s matrix of %d-sample IRs (FFT size %d, blocks of %d, gain %s dB)\n",
                      options.inputPath.c_str(), articleFor (s.inputs), s.inputs, s.outputs, describeMode (s.mode).c_str(),
                      active.getIrLength(), runner->getEngine().getFftSize(), runner->getBlockSize(), numberText (options.gainDb).c_str());
        // The source line appears only when the load reported one.
        if (! load.source.empty())
            std::fprintf (summary, "IR matrix: %s\n", load.source.c_str());
        if (load.wasResampled())
            std::fprintf (summary, "IR matrix resampled from %d Hz to %d Hz\n", load.fileRate, load.playRate);
        // The temporary delay text lives through this fprintf, so its c_str is valid.
        std::fprintf (summary, "%lld samples of %d channels at %d Hz, %s\n", static_cast<long long> (runner->getFramesWritten()), s.outputs,
                      s.sampleRate, options.trimDelay ? "lined up with the input" : ("after a delay of " + std::to_string (delay) + " samples").c_str());
        std::fprintf (summary, "Average processing time: %s ms per block (max: %s)\n", numberText (r.averageMs).c_str(),
                      numberText (r.maxMs).c_str());
        std::fprintf (summary, "Output: %s\n", toStandardOutput ? "standard output" : options.outputPath.c_str());
        // A raw file has no header, so the sample layout is printed for whoever reads it.
        if ((format.getFormat() & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW)
            std::fprintf (summary, "Samples: %s\n", format.describe (s.outputs, s.sampleRate).c_str());
    }
    // The clipping warning goes to stderr and also appears with --json, so the JSON line stays
    // alone on its stream.
    if (clipped > 0 && ! options.quiet)
        std::fprintf (stderr, "vevidove render: warning: %lld samples clipped at full scale; --float keeps them\n",
                      static_cast<long long> (clipped));
    // Measuring runs after the output is committed and the summary is printed, and the exit code
    // is success whether or not measuring finishes.
    measurePlansForLaterRenders (options.quiet);
    return exitOk;
}

} // namespace MN::Cli
