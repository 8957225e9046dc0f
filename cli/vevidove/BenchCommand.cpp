/*
 * Runs the bench subcommand: it checks the options into BenchOptions, builds an OfflineRunner for
 * those settings, loads a generated IR matrix into its engine, times a 1000 Hz sine through it and
 * prints the runner's report. parseBenchOptions splits the arguments and rejects operands, then
 * parseOptions checks the values in a fixed order, because later limits depend on earlier ones:
 * the block size on the FFT size, the IR length on the channel count and mode, and the duration on
 * the rate. Every failure comes back as text, which fail prints with the bad-input exit code.
 */
#include "BenchCommand.h"

#include "ArgumentList.h"
#include "ConsoleLog.h"
#include "ExitCodes.h"

#include "engine/files/GeneratedMatrix.h"
#include "engine/offline/OfflineRunner.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

namespace MN::Cli
{
namespace
{

constexpr float sineHz = 1000.0f;
// Samples of IR over all cells: beyond this the two filters' spectra would not fit a usual machine.
constexpr long maxMatrixSamples = 1L << 26;

bool parseFftSize (const std::string& text, int& fftSize, std::string& error)
{
    // Only the exact decimal spelling of a listed size matches, so "2048.0" or " 2048" are
    // refused.
    for (int size : RunnerProperties::fftSizes)
        if (text == std::to_string (size))
        {
            fftSize = size;
            return true;
        }
    error = "--fft must be 1024, 2048, 4096 or 8192, not " + text;
    return false;
}

bool parseMode (const std::string& text, int& mode, std::string& error)
{
    if (text == "multi")
        mode = PropertiesBase::multi;
    else if (text == "one-to-one")
        mode = PropertiesBase::oneToOne;
    else
    {
        error = "--mode must be multi or one-to-one, not " + text;
        return false;
    }
    return true;
}

bool parseOptions (const ArgumentList& args, BenchOptions& options, std::string& error)
{
    RunnerProperties& s = options.settings;
    // An absent option leaves the target at its default; bad text makes parseInt fill `error` and
    // return false.
    auto optionalInt = [&] (const char* name, long min, long max, int& target) {
        const auto text = args.value (name);
        return ! text || parseInt (name, *text, min, max, target, error);
    };
    if (! optionalInt ("--ins", 1, 64, s.inputs) || ! optionalInt ("--outs", 1, 64, s.outputs)
        || ! optionalInt ("--rate", 1000, 1000000, s.sampleRate))
        return false;
    // --fft is read before --block because the block limit is half the FFT size. Example: --fft
    // 1024 allows --block 1 to 512.
    if (const auto fft = args.value ("--fft"); fft && ! parseFftSize (*fft, s.fftSize, error))
        return false;
    if (const auto mode = args.value ("--mode"); mode && ! parseMode (*mode, s.mode, error))
        return false;
    // The engine takes blocks of up to half the FFT size.
    if (! optionalInt ("--block", 1, s.fftSize / 2, options.blockSize))
        return error += " (at most half of --fft " + std::to_string (s.fftSize) + ")", false;
    // The command line can give 0 but never the default -1, which stands for the filter's own
    // length; with 0, benchCommand loads no generated matrix.
    if (! optionalInt ("--ir-length", 0, maxMatrixSamples, options.irLength))
        return false;
    // One-to-one uses min(ins, outs) IRs and Multi uses ins x outs. Example: 8 x 8 Multi is 64
    // cells, which allows at most 67,108,864 / 64 = 1,048,576 samples per IR.
    const long cells = s.mode == PropertiesBase::oneToOne ? std::min (s.inputs, s.outputs) : s.inputs * s.outputs;
    if (options.irLength > 0 && cells * options.irLength > maxMatrixSamples)
    {
        error = "--ir-length " + std::to_string (options.irLength) + " is too long for " + std::to_string (cells)
              + " IRs (at most " + std::to_string (maxMatrixSamples / cells) + " samples each)";
        return false;
    }
    if (const auto seconds = args.value ("--seconds"))
    {
        // Bounds the duration so that seconds x rate fits an int. At 48000 Hz that is
        // 2,147,483,647 / 48000, about 44,739 s.
        const double maxSeconds = static_cast<double> (INT_MAX) / s.sampleRate;
        if (! parseDouble ("--seconds", *seconds, 0.0, maxSeconds, options.seconds, error))
            return false;
    }
    options.paced = args.has ("--paced");
    options.verbose = args.has ("--verbose");
    return true;
}

} // namespace

bool parseBenchOptions (const std::vector<std::string>& arguments, BenchOptions& options, std::string& error)
{
    ArgumentList args ({ "--ins", "--outs", "--fft", "--block", "--ir-length", "--mode", "--rate", "--seconds" },
                       { "--paced", "--verbose" });
    // The comma expression stores the message and then yields false.
    if (! args.parse (arguments))
        return error = args.error() + " (see vevidove --help)", false;
    if (! args.operands().empty())
        return error = "unexpected operand " + args.operands().front() + " (see vevidove --help)", false;
    return parseOptions (args, options, error);
}

int benchCommand (const std::vector<std::string>& arguments)
{
    BenchOptions options;
    std::string error;
    if (! parseBenchOptions (arguments, options, error))
        return fail ("bench", error);

    auto log = std::make_shared<ConsoleLog> (options.verbose);
    std::unique_ptr<OfflineRunner> runner;
    {
        runner = std::make_unique<OfflineRunner> (options.settings, log, options.blockSize);
        const FilterMT* active = runner->getEngine().activeFilter();
        // A negative length, the default, takes the active filter's own IR length.
        const int irLength = options.irLength >= 0 ? options.irLength : active->getIrLength();
        // A length of 0 skips the load and benchmarks whatever the engine already holds.
        if (irLength > 0 && ! loadGeneratedMatrix (runner->getEngine(), irLength, options.blockSize))
            return fail ("bench", "could not load the generated IR matrix", exitFailed);
    }

    // --paced inserts the runner's default pause; without it the pause is 0.
    runner->setPauseMs (options.paced ? OfflineRunner::defaultPauseMs : 0);
    runner->prepareBenchmark (sineHz, options.seconds);
    runner->run();

    // Takes the block size and rate from the runner itself rather than from the options.
    const std::string report = runner->getResults().reportText (runner->getBlockSize(), runner->getSampleRate());
    std::printf ("%s\n", report.c_str());
    return exitOk;
}

} // namespace MN::Cli
