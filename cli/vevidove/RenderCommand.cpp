#include "RenderCommand.h"

#include "ArgumentList.h"
#include "ConsoleLog.h"
#include "DirectionOptions.h"
#include "ExitCodes.h"
#include "MatrixShape.h"
#include "ProgressBar.h"

#include "engine/convolution/FilterChange.h"
#include "engine/files/FileReplacement.h"
#include "engine/files/IrMatrixLoader.h"
#include "engine/kit/NumberText.h"
#include "engine/offline/OfflineRunner.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sndfile.h>
#include <unistd.h>

namespace MN::Cli
{
namespace
{

namespace fs = std::filesystem;

struct FileFacts
{
    SF_INFO info {};
    std::string problem;
};

FileFacts probe (const std::string& path)
{
    FileFacts facts;
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &facts.info);
    if (file == nullptr)
        facts.problem = sf_strerror (nullptr);
    else
        sf_close (file);
    return facts;
}

bool isPowerOfTwo (int n) noexcept
{
    return n > 0 && (n & (n - 1)) == 0;
}

bool parseOptions (const ArgumentList& args, RenderOptions& options, std::string& error)
{
    if (args.operands().size() != 2)
    {
        error = "needs INPUT and OUTPUT files, got " + std::to_string (args.operands().size()) + " operands (see vevidove --help)";
        return false;
    }
    options.inputPath = args.operands()[0];
    options.outputPath = args.operands()[1];
    const auto ir = args.value ("--ir");
    if (! ir || ir->empty())
    {
        error = "needs --ir MATRIX (the IR matrix file)";
        return false;
    }
    options.irPath = *ir;

    RunnerProperties& s = options.settings;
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
        for (int offered : RunnerProperties::fftSizes)
            if (*fft == std::to_string (offered))
                size = offered;
        if (size == 0)
            return error = "--fft must be 1024, 2048, 4096 or 8192, not " + *fft, false;
        s.fftSize = size;
    }
    auto optionalInt = [&] (const char* name, long min, long max, int& target) {
        const auto text = args.value (name);
        return ! text || parseInt (name, *text, min, max, target, error);
    };
    if (! optionalInt ("--ins", 1, 64, options.inputs) || ! optionalInt ("--outs", 1, 64, options.outputs))
        return false;

    s.zeroLatency = args.has ("--zero-latency");
    if (s.zeroLatency)
    {
        if (! args.has ("--block"))
            return error = "--zero-latency needs --block B (its FFT size is 2 B)", false;
        if (! optionalInt ("--block", 32, 4096, options.blockSize))
            return false;
        if (! isPowerOfTwo (options.blockSize))
            return error = "--block must be a power of two with --zero-latency, not " + std::to_string (options.blockSize), false;
        s.fftSize = 2 * options.blockSize;
    }
    else
    {
        options.blockSize = s.fftSize / 2;
        // The engine takes blocks of up to half the FFT size.
        if (! optionalInt ("--block", 1, s.fftSize / 2, options.blockSize))
            return false;
    }

    if (const auto gain = args.value ("--gain"); gain && ! parseDouble ("--gain", *gain, -120.0, 60.0, options.gainDb, error))
        return false;
    if (const auto format = args.value ("--format"))
    {
        const std::pair<const char*, int> containers[] = {
            { "wav", SF_FORMAT_WAV }, { "w64", SF_FORMAT_W64 }, { "caf", SF_FORMAT_CAF },
            { "aiff", SF_FORMAT_AIFF }, { "rf64", SF_FORMAT_RF64 }, { "flac", SF_FORMAT_FLAC },
        };
        for (const auto& [name, type] : containers)
            if (*format == name)
                options.container = type;
        if (options.container == 0)
            return error = "--format must be wav, w64, caf, aiff, rf64 or flac, not " + *format, false;
    }
    options.asFloat = args.has ("--float");
    options.trimDelay = args.has ("--trim-delay");
    options.verbose = args.has ("--verbose");
    return parseMatrixFileOptions (args, options.matrixFile, error);
}

/** Fills in the channel counts and rate from the files and checks that the files fit them. */
bool checkFiles (RenderOptions& options, const IrFileInfo& ir, const SF_INFO& input, std::string& error)
{
    RunnerProperties& s = options.settings;
    // With --resample the IRs are brought to the input's rate instead.
    if (input.samplerate != ir.sampleRate && ! options.matrixFile.resample)
        return error = options.inputPath + " is at " + std::to_string (input.samplerate) + " Hz, the IR file at "
                     + std::to_string (ir.sampleRate) + " Hz (--resample converts the IRs)", false;
    if (input.frames <= 0)
        return error = options.inputPath + " holds no samples", false;

    s.inputs = options.inputs > 0 ? options.inputs : input.channels;
    if (input.channels != s.inputs)
        return error = options.inputPath + " has " + std::to_string (input.channels) + " channels, not the "
                     + std::to_string (s.inputs) + " of --ins", false;
    if (s.inputs > 64)
        return error = options.inputPath + " has " + std::to_string (input.channels) + " channels, at most 64 are possible", false;

    s.outputs = options.outputs;
    if (! fitMatrixToFile (options.irPath, ir, options.matrixFile, s.mode, s.inputs, s.outputs, error))
        return false;
    s.sampleRate = input.samplerate;
    return true;
}

bool sameFile (const std::string& a, const std::string& b)
{
    std::error_code error;
    return fs::equivalent (a, b, error) && ! error;
}

bool chooseOutputFormat (const RenderOptions& options, const SF_INFO& input, int& format, std::string& error)
{
    const int type = options.container != 0 ? options.container : (input.format & SF_FORMAT_TYPEMASK);
    const int subtype = options.asFloat ? SF_FORMAT_FLOAT : (input.format & SF_FORMAT_SUBMASK);
    const int endian = options.container != 0 ? 0 : (input.format & SF_FORMAT_ENDMASK);
    SF_INFO check {};
    check.channels = options.settings.outputs;
    check.samplerate = options.settings.sampleRate;
    check.format = type | subtype | endian;
    if (sf_format_check (&check) == 0)
        return error = "the output format (the input's, or --format and --float) cannot hold " + std::to_string (check.channels)
                     + " channels of these samples at " + std::to_string (check.samplerate) + " Hz; try --format w64 --float", false;
    format = check.format;
    return true;
}

std::atomic<OfflineRunner*> interruptible { nullptr };

void stopOnSignal (int)
{
    if (OfflineRunner* runner = interruptible.load())
        runner->requestStop();
}

/** Routes Ctrl-C and termination to the runner while it renders, so the partial file can be removed. */
class SignalStop
{
public:
    explicit SignalStop (OfflineRunner& runner)
    {
        interruptible.store (&runner);
        struct sigaction action {};
        action.sa_handler = stopOnSignal;
        sigemptyset (&action.sa_mask);
        for (size_t k = 0; k < std::size (signals); ++k)
            sigaction (signals[k], &action, &previous[k]);
    }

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

std::string describeMode (int mode)
{
    return mode == PropertiesBase::oneToOne ? "One-to-One" : "Multi";
}

} // namespace

bool parseRenderOptions (const std::vector<std::string>& arguments, RenderOptions& options, std::string& error)
{
    std::vector<std::string> valueOptions { "--ir", "--mode", "--fft", "--block", "--gain", "--ins", "--outs", "--format" };
    valueOptions.insert (valueOptions.end(), matrixFileValueOptions().begin(), matrixFileValueOptions().end());
    ArgumentList args (valueOptions, { "--zero-latency", "--trim-delay", "--float", "--verbose", "--resample" });
    if (! args.parse (arguments))
        return error = args.error() + " (see vevidove --help)", false;
    return parseOptions (args, options, error);
}

int renderCommand (const std::vector<std::string>& arguments)
{
    RenderOptions options;
    std::string error;
    if (! parseRenderOptions (arguments, options, error))
        return fail ("render", error);

    IrFileInfo ir;
    if (! describeMatrixFile (options.irPath, ir, error))
        return fail ("render", error);
    const FileFacts input = probe (options.inputPath);
    if (! input.problem.empty())
        return fail ("render", "cannot open input file " + options.inputPath + ": " + input.problem);
    if (! checkFiles (options, ir, input.info, error))
        return fail ("render", error);
    if (options.matrixFile.directionsGiven() && ! reportChosenDirections (options.irPath, options.matrixFile.sofa.directions, stdout, error))
        return fail ("render", error);

    if (sameFile (options.outputPath, options.inputPath) || sameFile (options.outputPath, options.irPath))
        return fail ("render", "OUTPUT " + options.outputPath + " is one of the files being read");
    const fs::path outputPath (options.outputPath);
    const fs::path folder = outputPath.has_parent_path() ? outputPath.parent_path() : fs::path (".");
    std::error_code folderError;
    if (outputPath.filename().empty() || ! fs::is_directory (folder, folderError))
        return fail ("render", "cannot write " + options.outputPath + ": no such folder");
    int outputFormat = 0;
    if (! chooseOutputFormat (options, input.info, outputFormat, error))
        return fail ("render", error);

    auto log = std::make_shared<ConsoleLog> (options.verbose);
    std::unique_ptr<OfflineRunner> runner;
    LoadResult load;
    {
        runner = std::make_unique<OfflineRunner> (options.settings, log, options.blockSize);
        FilterEngine& engine = runner->getEngine();
        load = loadNewMatrix (engine, options.irPath, options.settings.inputs, options.settings.outputs,
                              options.matrixFile.forRate (options.settings.sampleRate));
        if (! load.isLoaded())
            return fail ("render", "IR file not loaded: " + load.reason);
        if (! settleFilterChange (engine, options.blockSize))
            return fail ("render", "the engine did not take the IR matrix over", exitFailed);
        engine.setWetGain (static_cast<float> (std::pow (10.0, options.gainDb / 20.0)));
    }
    runner->setPauseMs (0);

    // Written beside the output and renamed when complete, so a failure never leaves half a file.
    FileReplacement replacement (outputPath);
    if (! replacement.isReady())
        return fail ("render", "cannot write " + options.outputPath + ": " + replacement.error(), exitFailed);
    const fs::path& partial = replacement.temporaryPath();
    {
        // Caught from before the partial file exists, so an interruption always removes it.
        SignalStop signalStop (*runner);
        if (! runner->prepareRender (options.inputPath, partial.string(), outputFormat, options.trimDelay))
            return fail ("render", runner->getProblem(), exitFailed);
        ProgressBar bar;
        runner->setProgressCallback ([&bar] (int64_t done, int64_t total) { bar.update (done, total); });
        runner->run();
    }

    if (! runner->getProblem().empty())
    {
        const bool interrupted = runner->getProblem() == "interrupted";
        return fail ("render", runner->getProblem() + "; " + options.outputPath + " not written",
                     interrupted ? exitInterrupted : exitFailed);
    }
    if (! replacement.commit())
        return fail ("render", "cannot write " + options.outputPath + ": " + replacement.error(), exitFailed);

    const RunnerProperties& s = options.settings;
    const FilterMT& active = *runner->getEngine().activeFilter();
    const BenchmarkResults& r = runner->getResults();
    std::printf ("Rendered %s through a %d x %d %s matrix of %d-sample IRs (FFT size %d, blocks of %d, gain %s dB)\n",
                 options.inputPath.c_str(), s.inputs, s.outputs, describeMode (s.mode).c_str(), active.getIrLength(),
                 runner->getEngine().getFftSize(), runner->getBlockSize(), numberText (options.gainDb).c_str());
    if (! load.source.empty())
        std::printf ("IR matrix: %s\n", load.source.c_str());
    if (load.wasResampled())
        std::printf ("IR matrix resampled from %d Hz to %d Hz\n", load.fileRate, load.playRate);
    std::printf ("%lld samples of %d channels at %d Hz, %s\n", static_cast<long long> (runner->getFramesWritten()), s.outputs,
                 s.sampleRate, options.trimDelay ? "lined up with the input" : ("after a delay of " + std::to_string (runner->getEngine().getFftSize() / 2) + " samples").c_str());
    std::printf ("Average processing time: %s ms per block (max: %s)\n", numberText (r.averageMs).c_str(), numberText (r.maxMs).c_str());
    std::printf ("Output: %s\n", options.outputPath.c_str());
    if (runner->getClippedSamples() > 0)
        std::fprintf (stderr, "vevidove render: warning: %lld samples clipped at full scale; --float keeps them\n",
                      static_cast<long long> (runner->getClippedSamples()));
    return exitOk;
}

} // namespace MN::Cli
