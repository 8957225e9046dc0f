/*
 * Runs the filter engine as a JACK client. open connects without starting a server, refuses a
 * server rate that differs from the file's unless resampling, builds the engine for JACK's period,
 * loads and settles the matrix, then registers ports and callbacks; activate, connect and
 * startAutoreload come after it, and close undoes all of it. The static callbacks get the object
 * through their void* argument and share state with the owning thread through atomics: period,
 * fftSize, irLength, the counters, serverGone, rebuilding and latencyStale. A buffer-size change
 * rebuilds the engine and marks the latency stale, and updateLatencies reports it to the server
 * later from the owning thread.
 */
#include "JackConvolver.h"

#include "ConsoleLog.h"
#include "MatrixShape.h"

#include "engine/convolution/FilterChange.h"
#include "engine/files/IrMatrixLoader.h"

#include <jack/session.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace MN::Cli
{
namespace
{

// Decides whether libjack's error and info lines reach stderr; atomic so the handler can read it
// on whatever thread libjack reports from.
std::atomic<bool> jackMessagesShown { false };

// Installed as both libjack handlers; a relaxed load is enough because the flag publishes no other
// data.
void showJackMessage (const char* message)
{
    if (jackMessagesShown.load (std::memory_order_relaxed))
        std::fprintf (stderr, "JACK: %s\n", message);
}

/** libjack prints its own lines on failures the command reports in one line of its own. */
void routeJackMessages (bool shown)
{
    // Stored before the handlers go in, so the very first libjack message already obeys it; the
    // handlers stay installed when shown is false and then print nothing.
    jackMessagesShown.store (shown);
    jack_set_error_function (showJackMessage);
    jack_set_info_function (showJackMessage);
}

/** Whether a server answers a client of another name: when it does, a refusal
    of `name` was about the name. */
bool serverAnswersOtherNames()
{
    jack_status_t status {};
    // A throwaway client under a fixed name; JackNoStartServer keeps the probe from launching a
    // server, so false means no server answered at all.
    jack_client_t* probe = jack_client_open ("vevidove-probe", JackNoStartServer, &status);
    if (probe == nullptr)
        return false;
    jack_client_close (probe);
    return true;
}

// The server-failure bits mean either a taken name or no server, so the probe tells them apart
// before the plain no-server message is chosen.
std::string describeOpenFailure (jack_status_t status, const std::string& name)
{
    // A taken name fails like a missing server when the server finds no room
    // for a number after it.
    if ((status & (JackServerFailed | JackServerError)) != 0 && serverAnswersOtherNames())
        return "the JACK server \"" + JackConvolver::getServerName() + "\" refused the name " + name + ": another client has it, and a name of "
             + std::to_string (name.size()) + " characters leaves no room for the number it would add; choose another with --name";
    if ((status & (JackServerFailed | JackServerError)) != 0)
        return "no JACK server \"" + JackConvolver::getServerName() + "\" is running (start jackd, or run vevidove under pw-jack)";
    if ((status & JackVersionError) != 0)
        return "the JACK server \"" + JackConvolver::getServerName() + "\" speaks another protocol version than this libjack";
    // Any other status is printed in hex, e.g. a status of 0x21 reads "(status 0x21)".
    char code[16];
    std::snprintf (code, sizeof (code), "0x%x", static_cast<unsigned> (status));
    return "cannot open a client of the JACK server \"" + JackConvolver::getServerName() + "\" (status " + code + ")";
}

} // namespace

JackConvolver::JackConvolver (const JackOptions& givenOptions, int fileRate)
    : options (givenOptions), fileSampleRate (fileRate)
{
    engine.setLogger (std::make_shared<ConsoleLog> (options.verbose));
}

JackConvolver::~JackConvolver()
{
    // Also runs after an explicit close: with client null and the watcher reset, close does
    // nothing more.
    close();
}

std::string JackConvolver::getServerName()
{
    // An empty value counts as unset and gives "default".
    const char* name = std::getenv ("JACK_DEFAULT_SERVER");
    return name != nullptr && *name != '\0' ? name : "default";
}

// Example: option 1024 with a period of 256 gives max(1024, 512) = 1024; a period of 1024 gives
// 2048; with zeroLatency a period of 256 gives 512 whatever the option says.
int JackConvolver::fftSizeFor (const JackOptions& options, int periodSize) noexcept
{
    if (options.zeroLatency)
        return 2 * periodSize;
    // The engine takes blocks of up to N/2, as the plug-in grows N for a host's long blocks.
    return std::max (options.fftSize, 2 * periodSize);
}

// sampleRate must already hold the server's rate, which open sets before its first rebuild.
EngineSettings JackConvolver::settingsFor (int periodSize) const noexcept
{
    EngineSettings settings;
    settings.inputs = options.inputs;
    settings.outputs = options.outputs;
    settings.mode = options.mode;
    settings.sampleRate = sampleRate;
    settings.samplesPerBlock = periodSize;
    settings.zeroLatency = options.zeroLatency;
    settings.fftSize = fftSizeFor (options, periodSize);
    return settings;
}

bool JackConvolver::rebuildFor (int periodSize)
{
    // Published before the rebuild, so other threads and the settle step in open read the period
    // the engine is being built for.
    period.store (periodSize);
    const bool rebuilt = engine.rebuild (settingsFor (periodSize), MatrixOnRebuild::keep);
    // This thread is the only one that rebuilds, so N is settled here.
    fftSize.store (engine.getFftSize());
    // The buffer-size callback uses this result to decide whether the latency must be reported
    // again; open ignores it.
    return rebuilt;
}

// Every failure after the client opens calls close, so on a false return no client, port or
// watcher remains.
JackConvolver::Problem JackConvolver::open (std::string& error)
{
    routeJackMessages (options.verbose);
    jack_status_t status {};
    client = jack_client_open (options.clientName.c_str(), JackNoStartServer, &status);
    if (client == nullptr)
    {
        error = describeOpenFailure (status, options.clientName);
        return Problem::system;
    }

    // Compared before any engine work; with --resample the matrix is converted instead, through
    // forRate(sampleRate).
    sampleRate = static_cast<int> (jack_get_sample_rate (client));
    if (sampleRate != fileSampleRate && ! options.matrixFile.resample)
    {
        error = options.irPath + " is at " + std::to_string (fileSampleRate) + " Hz, the JACK server \"" + JackConvolver::getServerName()
              + "\" at " + std::to_string (sampleRate) + " Hz (--resample converts the IRs)";
        close();
        return Problem::badInput;
    }

    // The engine is built for the current buffer size before the matrix is loaded into it.
    rebuildFor (static_cast<int> (jack_get_buffer_size (client)));
    const LoadResult load = loadNewMatrix (engine, options.irPath, options.inputs, options.outputs, options.matrixFile.forRate (sampleRate));
    if (! load.isLoaded())
    {
        error = "IR file not loaded: " + load.reason;
        close();
        return Problem::badInput;
    }
    // Nothing plays yet: taken over now, the first period needs no crossfade from silence.
    if (! settleFilterChange (engine, period.load()))
    {
        error = "the engine did not take the IR matrix over";
        close();
        return Problem::system;
    }
    // Published only once the matrix has been taken over.
    irLength.store (load.irLength);
    // Decibels to a linear factor: 0 dB gives 1.0, -6 dB gives 10^(-0.3), about 0.501.
    engine.setWetGain (static_cast<float> (std::pow (10.0, options.gainDb / 20.0)));
    engine.setRealtimeJobWait (sampleRate);

    // Inputs are registered before outputs: with 2 inputs and 3 outputs, k = 0 and 1 give in_1 and
    // in_2, k = 2 to 4 give out_1 to out_3.
    for (int k = 0; k < options.inputs + options.outputs; ++k)
    {
        const bool input = k < options.inputs;
        const std::string name = (input ? "in_" : "out_") + std::to_string (input ? k + 1 : k - options.inputs + 1);
        jack_port_t* port = jack_port_register (client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, input ? JackPortIsInput : JackPortIsOutput, 0);
        if (port == nullptr)
        {
            error = "cannot register the JACK port " + name;
            close();
            return Problem::system;
        }
        (input ? inputPorts : outputPorts).push_back (port);
    }
    // Sized here, before activation, so process only writes pointers into them and never
    // allocates.
    inputBuffers.assign (inputPorts.size(), nullptr);
    outputBuffers.assign (outputPorts.size(), nullptr);

    // All four must be in place before activation; if any one fails the client is closed.
    if (jack_set_process_callback (client, processCallback, this) != 0
        || jack_set_buffer_size_callback (client, bufferSizeCallback, this) != 0
        || jack_set_xrun_callback (client, xrunCallback, this) != 0
        || jack_set_latency_callback (client, latencyCallback, this) != 0)
    {
        error = "cannot set the JACK callbacks";
        close();
        return Problem::system;
    }
    jack_on_info_shutdown (client, shutdownCallback, this);
    // pipewire-jack calls only this one; JACK 2 calls only the one above when both are set.
    jack_on_shutdown (client, plainShutdownCallback, this);
    return Problem::none;
}

bool JackConvolver::activate (std::string& error)
{
    if (client == nullptr || jack_activate (client) != 0)
    {
        error = "cannot activate the JACK client";
        return false;
    }
    active = true;
    return true;
}

std::vector<std::string> JackConvolver::connect (const std::string& inPattern, const std::string& outPattern)
{
    std::vector<std::string> warnings;
    // Collects the other clients' ports of the opposite direction that match the pattern and pairs
    // them with ours in order; extras on either side stay unconnected, e.g. four matches against
    // two inputs connect only the first two.
    const auto connectMatching = [&] (const std::string& pattern, bool toInputs) {
        if (pattern.empty() || client == nullptr)
            return;
        const char* option = toInputs ? "--connect-in" : "--connect-out";
        // Our inputs are fed by output ports and the other way round.
        const char** names = jack_get_ports (client, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, toInputs ? JackPortIsOutput : JackPortIsInput);
        std::vector<std::string> matching;
        // jack_get_ports returns a null-terminated array, or null when nothing matches.
        for (size_t k = 0; names != nullptr && names[k] != nullptr; ++k)
        {
            jack_port_t* port = jack_port_by_name (client, names[k]);
            if (port != nullptr && ! jack_port_is_mine (client, port))
                matching.emplace_back (names[k]);
        }
        // The array was allocated by libjack, so it goes back through jack_free.
        if (names != nullptr)
            jack_free (names);
        if (matching.empty())
        {
            warnings.push_back (std::string (option) + " '" + pattern + "' matches no " + (toInputs ? "output" : "input") + " port");
            return;
        }
        const auto& ours = toInputs ? inputPorts : outputPorts;
        for (size_t k = 0; k < std::min (matching.size(), ours.size()); ++k)
        {
            const char* own = jack_port_name (ours[k]);
            const int result = toInputs ? jack_connect (client, matching[k].c_str(), own) : jack_connect (client, own, matching[k].c_str());
            // EEXIST means the connection is already there, which is not worth a warning.
            if (result != 0 && result != EEXIST)
                warnings.push_back (std::string (option) + ": cannot connect " + (toInputs ? matching[k] + " to " + own : std::string (own) + " to " + matching[k]));
        }
    };
    connectMatching (inPattern, true);
    connectMatching (outPattern, false);
    return warnings;
}

void JackConvolver::startAutoreload (int pollPeriodMs, int settleDelayMs, ReloadReport report)
{
    // A second call does nothing: the running watcher and its report are kept.
    if (watcher != nullptr)
        return;
    watcher = std::make_unique<FileWatcher> (
        options.irPath,
        [this, report = std::move (report)] (const std::string&) {
            const LoadResult result = reload();
            if (report)
                report (result);
            return ! result.isBusy(); // busy: tried again after the next poll
        },
        pollPeriodMs, settleDelayMs);
    watcher->start();
}

LoadResult JackConvolver::reload()
{
    // Each refusal returns before loadNewMatrix, so the engine keeps playing the old matrix.
    const IrFileInfo info = describeIrFile (options.irPath);
    if (! info.isReadable())
        return LoadResult::refused (options.irPath + ": cannot open the file: " + info.reason);
    if (info.sampleRate != sampleRate && ! options.matrixFile.resample)
        return LoadResult::refused (options.irPath + " is at " + std::to_string (info.sampleRate) + " Hz, the JACK server at "
                                    + std::to_string (sampleRate) + " Hz");
    int inputs = options.inputs;
    int outputs = options.outputs;
    int mode = options.mode;
    // The running client's ports say how many IRs a channel holds.
    MatrixFileOptions file = options.matrixFile;
    file.inputsGiven = true;
    std::string error;
    // May rewrite mode, inputs and outputs from the file; only the mode is compared, and the load
    // below keeps the option counts the ports were registered with.
    if (! fitMatrixToFile (options.irPath, info, file, mode, inputs, outputs, error))
        return LoadResult::refused (error);
    if (mode != options.mode)
        return LoadResult::refused (options.irPath + " is now " + (mode == PropertiesBase::oneToOne ? "a One-to-One" : "a Multi")
                                    + " file; the client plays the other layout");

    // Loads into the same engine the process callback runs; the counters change only when the load
    // succeeds.
    const LoadResult result = loadNewMatrix (engine, options.irPath, options.inputs, options.outputs, options.matrixFile.forRate (sampleRate));
    if (result.isLoaded())
    {
        irLength.store (result.irLength);
        reloads.fetch_add (1);
    }
    return result;
}

void JackConvolver::unregisterPorts() noexcept
{
    // Needs a live client; close calls this only while the server has not gone.
    for (auto* ports : { &inputPorts, &outputPorts })
    {
        for (jack_port_t* port : *ports)
            jack_port_unregister (client, port);
        ports->clear();
    }
}

// Stops the watcher first, so no reload runs against a client being closed; a second call returns
// at the null client.
void JackConvolver::close()
{
    if (watcher != nullptr)
    {
        watcher->stop();
        watcher.reset();
    }
    if (client == nullptr)
        return;
    // A server that is gone answers nothing: only the client's own resources are left to free.
    if (! serverGone.load())
    {
        if (active)
            jack_deactivate (client);
        unregisterPorts();
    }
    // Cleared in both cases, so a later activate state never points at a closed client.
    active = false;
    // A frozen server would never answer the close; the process ends soon after, and the server notices then.
    if (! serverAbandoned)
        jack_client_close (client);
    // The port vectors are cleared here too, because unregisterPorts is skipped when the server
    // has gone.
    client = nullptr;
    inputPorts.clear();
    outputPorts.clear();
}

void JackConvolver::abandonServer() noexcept
{
    // serverAbandoned is read only by close on the owning thread; serverGone is released so the
    // getters on other threads see the shutdown.
    serverAbandoned = true;
    serverGone.store (true, std::memory_order_release);
}

bool JackConvolver::updateLatencies()
{
    // The exchange clears the flag in one step, so a rebuild that sets it again during the
    // recompute is reported on the next call.
    if (client == nullptr || serverGone.load() || ! latencyStale.exchange (false))
        return false;
    jack_recompute_total_latencies (client);
    return true;
}

std::string JackConvolver::getClientName() const
{
    if (client == nullptr)
        return options.clientName;
    // PipeWire keeps the name asked for in this client's own view and gives
    // the others another one; the name its id stands for is what they see.
    std::string name = jack_get_client_name (client);
    // Both strings come from libjack and are freed with jack_free; when either lookup fails, the
    // plain client name is returned.
    if (char* id = jack_client_get_uuid (client))
    {
        if (char* seen = jack_get_client_name_by_uuid (client, id))
        {
            name = seen;
            jack_free (seen);
        }
        jack_free (id);
    }
    return name;
}

std::string JackConvolver::getPortName (bool input, int index) const
{
    const auto& ports = input ? inputPorts : outputPorts;
    // An index out of range gives an empty string.
    return index >= 0 && index < static_cast<int> (ports.size()) ? jack_port_name (ports[static_cast<size_t> (index)]) : "";
}

float JackConvolver::getDspLoad() const noexcept
{
    // Reports 0 when there is no client or the server has gone, so no call reaches a dead server.
    return client != nullptr && ! serverGone.load() ? jack_cpu_load (client) : 0.0f;
}

std::string JackConvolver::getShutdownReason() const
{
    // The acquire load pairs with the release store made after the reason was written, so the
    // buffer is complete when read.
    return isServerGone() ? shutdownReason : "";
}

// The observer pointer is read once, so both notifications of a cycle go to the same object.
int JackConvolver::process (jack_nframes_t frames) noexcept
{
    ProcessObserver* const observer = processObserver;
    if (observer != nullptr)
        observer->processStarting();
    // Port buffers hold only for the current cycle, so they are fetched on every call into the
    // preallocated arrays.
    for (size_t i = 0; i < inputPorts.size(); ++i)
        inputBuffers[i] = static_cast<float*> (jack_port_get_buffer (inputPorts[i], frames));
    for (size_t o = 0; o < outputPorts.size(); ++o)
        outputBuffers[o] = static_cast<float*> (jack_port_get_buffer (outputPorts[o], frames));
    engine.process (inputBuffers.data(), static_cast<int> (inputBuffers.size()), outputBuffers.data(),
                    static_cast<int> (outputBuffers.size()), static_cast<int> (frames));
    processCalls.fetch_add (1, std::memory_order_relaxed);
    if (observer != nullptr)
        observer->processEnded();
    // Returning 0 keeps the client running.
    return 0;
}

int JackConvolver::processCallback (jack_nframes_t frames, void* self) noexcept
{
    // self is the pointer passed in when the callbacks were set in open.
    return static_cast<JackConvolver*> (self)->process (frames);
}

int JackConvolver::bufferSizeCallback (jack_nframes_t frames, void* self)
{
    // Called off the process thread, with the graph stopped: the rebuild may allocate.
    auto& convolver = *static_cast<JackConvolver*> (self);
    // The flag brackets the rebuild so isRebuilding is true throughout; latencyStale is set only
    // when the rebuild succeeded, and updateLatencies reports it later.
    convolver.rebuilding.store (true);
    if (convolver.rebuildFor (static_cast<int> (frames)))
        convolver.latencyStale.store (true);
    convolver.rebuilding.store (false);
    return 0;
}

int JackConvolver::xrunCallback (void* self) noexcept
{
    // Counted only; getXruns reads it from any thread.
    static_cast<JackConvolver*> (self)->xruns.fetch_add (1);
    return 0;
}

void JackConvolver::shutdownCallback (jack_status_t, const char* reason, void* self) noexcept
{
    auto& convolver = *static_cast<JackConvolver*> (self);
    // Only the first notice is kept, so a second shutdown callback does not replace the reason;
    // snprintf cuts it to 255 characters plus the terminator.
    if (! convolver.serverGone.load())
    {
        std::snprintf (convolver.shutdownReason, sizeof (convolver.shutdownReason), "%s", reason != nullptr ? reason : "");
        convolver.serverGone.store (true, std::memory_order_release);
    }
}

void JackConvolver::plainShutdownCallback (void* self) noexcept
{
    // No reason is given here, so an empty string is stored; the status code is not used.
    shutdownCallback (JackFailure, nullptr, self);
}

void JackConvolver::latencyCallback (jack_latency_callback_mode_t mode, void* self)
{
    // Whatever reaches any input leaves every output N/2 samples later (one period with zero latency).
    auto& convolver = *static_cast<JackConvolver*> (self);
    // Example: N = 1024 gives a delay of 512 frames; zero latency with a period of 256 has N = 512
    // and gives 256.
    const auto delay = static_cast<jack_nframes_t> (convolver.fftSize.load() / 2);
    const bool capture = mode == JackCaptureLatency;
    const auto& from = capture ? convolver.inputPorts : convolver.outputPorts;
    const auto& to = capture ? convolver.outputPorts : convolver.inputPorts;
    // Starting at min UINT32_MAX and max 0 lets the first port set both bounds. With capture
    // ranges [256,512] and [128,256] and N = 1024, the outputs get [640,1024].
    jack_latency_range_t range { UINT32_MAX, 0 };
    for (jack_port_t* port : from)
    {
        jack_latency_range_t portRange {};
        jack_port_get_latency_range (port, mode, &portRange);
        range.min = std::min (range.min, portRange.min);
        range.max = std::max (range.max, portRange.max);
    }
    // With no ports on the side the signal comes from, the delay alone is reported.
    if (from.empty())
        range = { 0, 0 };
    range.min += delay;
    range.max += delay;
    for (jack_port_t* port : to)
        jack_port_set_latency_range (port, mode, &range);
}

} // namespace MN::Cli
