/*
 * Runs the jack subcommand. Options are always parsed and checked, but the JACK client is compiled
 * in only under VEVIDOVE_WITH_JACK; otherwise the command reports that JACK is not built in.
 * runJack sizes the matrix from the IR file and the options, then opens and activates a
 * JackConvolver, connects its ports and may start autoreload. It then loops every 100 ms: it waits
 * for a signal, watches for a stalled process callback, reports period changes and refreshes the
 * status line, until it is interrupted or the server goes away. Port patterns are screened before
 * regcomp, so a pattern that repeats too much is refused before it is compiled.
 */
#include "JackCommand.h"

#include "ArgumentList.h"
#include "DirectionOptions.h"
#include "ExitCodes.h"
#include "MatrixShape.h"

#include <regex.h>
#include <string>
#include <vector>

#if VEVIDOVE_WITH_JACK
#include "JackConvolver.h"
#include "ProcessWatchdog.h"
#include "StatusLine.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#endif

namespace MN::Cli
{
namespace
{

/** An upper bound on the size a POSIX extended pattern expands to when
    compiled: a repetition copies what it repeats, so nested or stacked
    repetitions multiply ("a+++..." or "((a{99}){99}){99}" take gigabytes). */
double expandedPatternSize (const std::string& pattern)
{
    // The two vectors form a stack with one entry per open group; entry 0 is the pattern's top
    // level and is never popped.
    std::vector<double> groupSize { 0.0 }; // per open group: its size so far
    std::vector<double> lastAtom { 0.0 };  // per open group: the size of its last atom
    auto addAtom = [&] (double size) {
        groupSize.back() += size;
        lastAtom.back() = size;
    };
    const size_t n = pattern.size();
    for (size_t k = 0; k < n; ++k)
    {
        const char c = pattern[k];
        if (c == '\\')
        {
            // An escaped character counts as one atom; the ++k skips it.
            ++k;
            addAtom (1.0);
        }
        else if (c == '[')
        {
            // One atom, however long; a ']' first in the list is part of it.
            size_t j = k + 1;
            if (j < n && pattern[j] == '^')
                ++j;
            // A ']' right after "[" or "[^" belongs to the list, so the scan starts past it.
            // Example: "[]a]" is one atom; a '[' with no closing ']' runs to the end of the
            // pattern.
            if (j < n && pattern[j] == ']')
                ++j;
            while (j < n && pattern[j] != ']')
                ++j;
            k = j;
            addAtom (1.0);
        }
        else if (c == '(')
        {
            groupSize.push_back (0.0);
            lastAtom.push_back (0.0);
        }
        else if (c == ')' && groupSize.size() > 1)
        {
            // The group's contents plus 1 for the group itself become one atom of the enclosing
            // level. A ')' with no open group fails the condition above and counts as an ordinary
            // atom.
            const double group = groupSize.back() + 1.0;
            groupSize.pop_back();
            lastAtom.pop_back();
            addAtom (group);
        }
        else if (c == '*' || c == '+' || c == '?' || c == '{')
        {
            // '*', '+' and '?' are each counted as two copies of the last atom.
            double copies = 2.0;
            if (c == '{')
            {
                double bound = 0.0;
                // A digit after ',' starts the number again, so "{2,99}" takes 99, and "{3}" gives
                // 3 + 1 = 4 copies.
                for (++k; k < n && pattern[k] != '}'; ++k)
                    if (pattern[k] >= '0' && pattern[k] <= '9')
                        bound = (pattern[k - 1] == ',' ? 0.0 : bound * 10.0) + (pattern[k] - '0');
                copies = bound + 1.0;
            }
            // lastAtom takes the grown size, so stacked repetitions multiply. Example:
            // "((a{99}){99}){99}" gives 100, then 101 with the group, 10100, 10101 and finally
            // 1,010,100, which is over the limit.
            const double grown = lastAtom.back() * copies;
            groupSize.back() += grown - lastAtom.back();
            lastAtom.back() = grown;
        }
        else
        {
            addAtom (1.0);
        }
    }
    // Groups never closed are still counted.
    double total = 0.0;
    for (double size : groupSize)
        total += size;
    return total;
}

bool checkPattern (const char* option, const std::string& pattern, std::string& error)
{
    // Refused before it is compiled, here or by jack_get_ports, which would exhaust memory.
    constexpr double largestExpansion = 100000.0;
    // Stacked repetitions ("a+++*") add nothing to a match but make the C
    // library's compiler take exponential time.
    constexpr int longestStack = 4;
    int stacked = 0;
    for (char c : pattern)
    {
        // Counts runs of '*', '+' and '?' only; a '{' breaks the run. Example: "a+++++" reaches 5
        // and is refused.
        stacked = (c == '*' || c == '+' || c == '?') ? stacked + 1 : 0;
        if (stacked > longestStack)
            return error = std::string (option) + " '" + pattern + "' repeats too much to be compiled", false;
    }
    if (expandedPatternSize (pattern) > largestExpansion)
        return error = std::string (option) + " '" + pattern + "' repeats too much to be compiled", false;
    // As jack_get_ports compiles it.
    regex_t compiled;
    // Compiled only to check the pattern, then freed at once.
    if (regcomp (&compiled, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0)
        return error = std::string (option) + " '" + pattern + "' is not a regular expression", false;
    regfree (&compiled);
    return true;
}

bool parseOptions (const ArgumentList& args, JackOptions& options, std::string& error)
{
    const auto ir = args.value ("--ir");
    // --ir is the one required option, and it must not be empty.
    if (! ir || ir->empty())
        return error = "needs --ir MATRIX (the IR matrix file)", false;
    options.irPath = *ir;

    if (const auto mode = args.value ("--mode"))
    {
        if (*mode == "multi")
            options.mode = PropertiesBase::multi;
        else if (*mode == "one-to-one")
            options.mode = PropertiesBase::oneToOne;
        else
            return error = "--mode must be multi or one-to-one, not " + *mode, false;
    }
    options.zeroLatency = args.has ("--zero-latency");
    if (const auto fft = args.value ("--fft"))
    {
        if (options.zeroLatency)
            return error = "--fft and --zero-latency exclude each other (zero latency takes N = 2 x JACK's period)", false;
        int size = 0;
        // Only the exact decimal spelling of an offered size is accepted.
        for (int offered : { 1024, 2048, 4096, 8192 })
            if (*fft == std::to_string (offered))
                size = offered;
        if (size == 0)
            return error = "--fft must be 1024, 2048, 4096 or 8192, not " + *fft, false;
        options.fftSize = size;
    }
    auto optionalInt = [&] (const char* name, long min, long max, int& target) {
        const auto text = args.value (name);
        return ! text || parseInt (name, *text, min, max, target, error);
    };
    if (! optionalInt ("--ins", 1, 64, options.inputs) || ! optionalInt ("--outs", 1, 64, options.outputs))
        return false;
    // The gain is in decibels, from -120 to 60.
    if (const auto gain = args.value ("--gain"); gain && ! parseDouble ("--gain", *gain, -120.0, 60.0, options.gainDb, error))
        return false;

    if (const auto name = args.value ("--name"))
    {
        // ':' is refused because it separates the client name from the port name, as in
        // "name:in_1".
        if (name->empty() || name->size() > JackOptions::maxNameLength || name->find (':') != std::string::npos)
            return error = "--name must be 1 to " + std::to_string (JackOptions::maxNameLength)
                         + " characters without ':', not '" + *name + "'", false;
        options.clientName = *name;
    }
    // Both pattern options get the same checks; each pair holds the option's name and the field
    // its pattern goes into.
    for (const auto& [option, target] : { std::pair { "--connect-in", &options.connectIn }, std::pair { "--connect-out", &options.connectOut } })
        if (const auto pattern = args.value (option))
        {
            if (pattern->empty())
                return error = std::string (option) + " needs a port pattern", false;
            if (! checkPattern (option, *pattern, error))
                return false;
            *target = *pattern;
        }

    options.autoreload = args.has ("--autoreload");
    if (args.has ("--reload-period"))
    {
        if (! options.autoreload)
            return error = "--reload-period needs --autoreload", false;
        // 10 ms up to 3,600,000 ms, which is one hour.
        if (! optionalInt ("--reload-period", 10, 3600000, options.reloadPeriodMs))
            return false;
    }
    options.verbose = args.has ("--verbose");
    // The matrix-file options are checked last, into options.matrixFile.
    return parseMatrixFileOptions (args, options.matrixFile, error);
}

#if VEVIDOVE_WITH_JACK

std::string describeMode (int mode)
{
    return mode == PropertiesBase::oneToOne ? "One-to-One" : "Multi";
}

std::string describeMatrix (const JackConvolver& convolver)
{
    return std::to_string (convolver.getInputs()) + " x " + std::to_string (convolver.getOutputs()) + " "
         + describeMode (convolver.getMode()) + ", IRs of " + std::to_string (convolver.getIrLength()) + ", N "
         + std::to_string (convolver.getFftSize());
}

std::string statusText (const JackConvolver& convolver)
{
    char load[32];
    // Example of the whole text: "DSP  12.5 %, xruns 0 | 2 x 2 Multi, IRs of 48000, N 2048, period
    // 256". Late blocks appear only when there are any.
    std::snprintf (load, sizeof (load), "DSP %5.1f %%", static_cast<double> (convolver.getDspLoad()));
    std::string text = std::string (load) + ", xruns " + std::to_string (convolver.getXruns());
    if (const int64_t late = convolver.getLateBlocks(); late > 0)
        text += ", late blocks " + std::to_string (late);
    return text + " | " + describeMatrix (convolver) + ", period " + std::to_string (convolver.getPeriod());
}

/** Held for the whole command, so every thread started (JACK's, the engine's,
    the watcher's) inherits the mask and the signals reach only sigtimedwait. */
class BlockedSignals
{
public:
    BlockedSignals()
    {
        sigemptyset (&set);
        for (int s : { SIGINT, SIGTERM, SIGHUP })
            sigaddset (&set, s);
        // Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and keeps the old mask, which
        // the destructor puts back.
        pthread_sigmask (SIG_BLOCK, &set, &previous);
    }
    ~BlockedSignals() { pthread_sigmask (SIG_SETMASK, &previous, nullptr); }
    BlockedSignals (const BlockedSignals&) = delete;
    BlockedSignals& operator= (const BlockedSignals&) = delete;

    /** True when one of the signals came within the time. */
    bool wait (std::chrono::milliseconds time) const
    {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds> (time);
        // Splits the time into whole seconds and nanoseconds. Example: 100 ms gives 0 s and 100 x
        // 1,000,000 = 100,000,000 ns.
        timespec timeout { static_cast<time_t> (seconds.count()), static_cast<long> ((time - seconds).count() * 1000000) };
        // sigtimedwait returns the signal's number, which is positive, and takes the signal off
        // the pending set; on a timeout it returns -1.
        return sigtimedwait (&set, nullptr, &timeout) > 0;
    }

private:
    sigset_t set {};
    sigset_t previous {};
};

int runJack (JackOptions& options)
{
    // Comes first, so that every thread runJack starts inherits the blocked mask.
    BlockedSignals signals;

    std::string error;
    IrFileInfo info;
    if (! describeMatrixFile (options.irPath, info, error))
        return fail ("jack", error);
    // A sound file alone cannot tell a Multi matrix's inputs: as the pack tool recorded them, else square unless --ins says otherwise.
    const bool recordedInputs = info.pack.layout == PackLayout::multi && info.pack.inputs > 0 && ! options.matrixFile.each
                             && ! options.matrixFile.modeGiven;
    // An input count of 0 means --ins was not given. The count the pack tool recorded is used only
    // for a non-SOFA file with a Multi pack layout, and only when --each and an explicit mode are
    // absent.
    if (options.inputs == 0 && ! info.isSofa() && recordedInputs)
        options.inputs = info.pack.inputs;
    // Otherwise the inputs equal the outputs if given. Failing that, Multi or a file with more
    // than one channel takes the channel count, and anything else takes 1. Example: a 4-channel
    // file in Multi with no counts given gets 4 inputs.
    if (options.inputs == 0 && ! info.isSofa())
        options.inputs = options.outputs > 0 ? options.outputs : (options.mode == PropertiesBase::multi || info.channels > 1 ? info.channels : 1);
    if (options.inputs > 64)
        return fail ("jack", options.irPath + " has " + std::to_string (info.channels) + " channels, at most 64 are possible");
    if (! fitMatrixToFile (options.irPath, info, options.matrixFile, options.mode, options.inputs, options.outputs, error))
        return fail ("jack", error);
    // The chosen directions are printed before the client opens, so a direction with no near
    // measurement stops the command early.
    if (options.matrixFile.directionsGiven() && ! reportChosenDirections (options.irPath, options.matrixFile.sofa.directions, stdout, error))
        return fail ("jack", error);

    // Before the client, so that reload reports never outlive it.
    StatusLine status;
    JackConvolver convolver (options, info.sampleRate);
    // A bad-input problem exits with 2 and a system problem with 1.
    switch (convolver.open (error))
    {
        case JackConvolver::Problem::none: break;
        case JackConvolver::Problem::badInput: return fail ("jack", error);
        case JackConvolver::Problem::system: return fail ("jack", error, exitFailed);
    }
    if (! convolver.activate (error))
        return fail ("jack", error, exitFailed);

    // The server may give the client another name when the asked-for one is taken, and the ports
    // then carry that name.
    if (const std::string given = convolver.getClientName(); given != options.clientName)
        status.print (stderr, "vevidove jack: warning: a client named " + options.clientName + " is already there; the server named this one "
                                  + given + " (its ports are " + given + ":in_1 ..)");
    for (const auto& warning : convolver.connect (options.connectIn, options.connectOut))
        status.print (stderr, "vevidove jack: warning: " + warning);

    const int period = convolver.getPeriod();
    std::string started = "JACK client " + convolver.getClientName() + " at " + std::to_string (convolver.getSampleRate())
                        + " Hz, period " + std::to_string (period) + ": " + options.irPath + ", " + describeMatrix (convolver)
                        + " (delay " + std::to_string (convolver.getFftSize() / 2) + " samples)";
    // Without --zero-latency, N is raised to twice the period when that is larger. Example: --fft
    // 1024 with a period of 1024 runs at N 2048.
    if (! options.zeroLatency && convolver.getFftSize() > options.fftSize)
        started += "; N raised from " + std::to_string (options.fftSize) + " to twice the period";
    if (info.sampleRate != convolver.getSampleRate())
        started += "; IRs resampled from " + std::to_string (info.sampleRate) + " Hz to " + std::to_string (convolver.getSampleRate()) + " Hz";
    status.print (stdout, started);

    if (options.autoreload)
    {
        // A busy reload is reported as deferred; any other failure leaves the old matrix playing.
        convolver.startAutoreload (options.reloadPeriodMs, FileWatcher::defaultSettleDelayMs, [&] (const LoadResult& result) {
            if (result.isLoaded())
                status.print (stdout, "Reloaded " + options.irPath + ": IRs of " + std::to_string (result.irLength) + " samples");
            else
                status.print (stderr, "vevidove jack: reload " + std::string (result.isBusy() ? "deferred: " : "refused, the old matrix plays on: ")
                                          + result.reason);
        });
        status.print (stdout, "Reloading " + options.irPath + " when it changes (checked every " + std::to_string (options.reloadPeriodMs) + " ms)");
    }

    // The status line is refreshed on a fixed one-second schedule, counted from the start.
    auto nextStatus = std::chrono::steady_clock::now();
    bool interrupted = false;
    bool stalled = false;
    // The loop counts as stalled when the process-call count stops advancing for 2 s while the
    // convolver is not rebuilding.
    ProcessWatchdog watchdog (std::chrono::seconds (2));
    while (! convolver.isServerGone())
    {
        if (signals.wait (std::chrono::milliseconds (100)))
        {
            interrupted = true;
            break;
        }
        if (watchdog.hasStalled (convolver.getProcessCalls(), convolver.isRebuilding(), ProcessWatchdog::Clock::now()))
        {
            stalled = true;
            // abandonServer is called before leaving the loop. A stall also ends with serverGone
            // true, so it exits with 1.
            convolver.abandonServer();
            break;
        }
        // A new period may bring a new N and with it a new delay: say so.
        if (convolver.updateLatencies())
            status.print (stdout, "Period now " + std::to_string (convolver.getPeriod()) + ": N " + std::to_string (convolver.getFftSize())
                                      + " (delay " + std::to_string (convolver.getFftSize() / 2) + " samples)");
        if (status.isEnabled() && std::chrono::steady_clock::now() >= nextStatus)
        {
            status.show (statusText (convolver));
            nextStatus += std::chrono::seconds (1);
        }
    }

    const bool serverGone = ! interrupted;
    // Example: a 2000 ms limit reads "2 s".
    const std::string reason = stalled ? "it has not run this client for " + std::to_string (watchdog.getLimit().count() / 1000) + " s"
                                       : convolver.getShutdownReason();
    // The counts are read before close.
    const int64_t xruns = convolver.getXruns();
    const int64_t late = convolver.getLateBlocks();
    convolver.close();
    // The status line is ended before the final messages are printed.
    status.end();
    if (serverGone)
    {
        status.print (stderr, "vevidove jack: the JACK server \"" + JackConvolver::getServerName() + "\" went away"
                                  + (reason.empty() ? "" : " (" + reason + ")"));
        return exitFailed;
    }
    status.print (stdout, "Stopped after " + std::to_string (xruns) + " xruns and " + std::to_string (late) + " late blocks");
    return exitOk;
}

#endif

} // namespace

bool parseJackOptions (const std::vector<std::string>& arguments, JackOptions& options, std::string& error)
{
    std::vector<std::string> valueOptions { "--ir", "--mode", "--fft", "--gain", "--ins", "--outs", "--name", "--connect-in", "--connect-out", "--reload-period" };
    // The matrix-file options shared with other subcommands are added to this command's own.
    valueOptions.insert (valueOptions.end(), matrixFileValueOptions().begin(), matrixFileValueOptions().end());
    std::vector<std::string> flags { "--zero-latency", "--autoreload", "--verbose", "--resample" };
    flags.insert (flags.end(), matrixFileFlagOptions().begin(), matrixFileFlagOptions().end());
    ArgumentList args (valueOptions, flags);
    if (! args.parse (arguments))
        return error = args.error() + " (see vevidove --help)", false;
    if (! args.operands().empty())
        return error = "unexpected operand " + args.operands().front() + " (see vevidove --help)", false;
    return parseOptions (args, options, error);
}

int jackCommand (const std::vector<std::string>& arguments)
{
    JackOptions options;
    std::string error;
    if (! parseJackOptions (arguments, options, error))
        return fail ("jack", error);
#if VEVIDOVE_WITH_JACK
    return runJack (options);
#else
    // Exits with 1 rather than 2, since the options themselves were accepted.
    return fail ("jack", "not built in: this vevidove was built without JACK (libjack was not found)", exitFailed);
#endif
}

} // namespace MN::Cli
