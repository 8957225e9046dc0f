#pragma once

#include "JackCommand.h"

#include "engine/convolution/FilterEngine.h"
#include "engine/convolution/LoadResult.h"
#include "engine/files/FileWatcher.h"

#include <jack/jack.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace MN::Cli
{

/** The filter engine as a JACK client: M input ports in_1.., K output ports
    out_1.., the matrix from one file, JACK's period as the block.

    Threading: open, activate, connect, startAutoreload and close belong to one
    owning thread. JACK's process callback only fetches port buffers and runs
    the engine: no allocation, lock, log or sleep. A buffer-size change rebuilds
    the filters on JACK's notification thread (process is silent meanwhile);
    reloads run on the file watcher's thread. The getters are for any thread. */
class JackConvolver
{
public:
    /** Whose fault a failed open was: the options or file given, or the system (no server, say). */
    enum class Problem { none, badInput, system };

    /** Called on JACK's process thread around each callback's work; for tests. */
    class ProcessObserver
    {
    public:
        virtual ~ProcessObserver() = default;
        virtual void processStarting() noexcept = 0;
        virtual void processEnded() noexcept = 0;
    };

    /** How a reload went, on the watcher's thread. */
    using ReloadReport = std::function<void (const LoadResult&)>;

    /** options with inputs and outputs resolved; fileSampleRate is the matrix file's. */
    JackConvolver (const JackOptions& options, int fileSampleRate);
    /** Closes the client. */
    ~JackConvolver();
    JackConvolver (const JackConvolver&) = delete;
    JackConvolver& operator= (const JackConvolver&) = delete;

    /** Opens the client (never starting a server), refuses a server rate that
        is not the file's, builds the engine for JACK's period, loads the
        matrix, then registers the ports and callbacks: no port exists unless
        all this went well. On failure `error` is one line and nothing stays open. */
    Problem open (std::string& error);
    /** Before activate: the observer must outlive the client. */
    void setProcessObserver (ProcessObserver* observer) noexcept { processObserver = observer; }
    bool activate (std::string& error);
    /** The i-th output port matching inPattern feeds in_i, out_k feeds the k-th
        input port matching outPattern, in jack_get_ports order; ports of this
        client are skipped. Empty patterns connect nothing. Returns warnings. */
    std::vector<std::string> connect (const std::string& inPattern, const std::string& outPattern);
    /** Reloads the file whenever it changes; report hears of every attempt. */
    void startAutoreload (int pollPeriodMs, int settleDelayMs, ReloadReport report);
    /** Stops reloading, deactivates, unregisters the ports and closes the client. */
    void close();
    /** For a server that stopped running the client without a word: it may
        not answer, so close leaves it alone and only frees this side. */
    void abandonServer() noexcept;
    /** Owning thread, now and then: tells the server of a new delay after a
        rebuild. True when there was one to tell. */
    bool updateLatencies();

    /** Loads the file again, checked against the server's rate and the
        matrix's shape first; the old matrix plays on when it is refused or busy. */
    LoadResult reload();

    /** The name the server gave: the one asked for, or another when a client
        holds that one (the port names tell, whatever jack_get_client_name says). */
    std::string getClientName() const;
    std::string getPortName (bool input, int index) const;
    int getInputs() const noexcept { return options.inputs; }
    int getOutputs() const noexcept { return options.outputs; }
    int getMode() const noexcept { return options.mode; }
    int getSampleRate() const noexcept { return sampleRate; }
    int getPeriod() const noexcept { return period.load(); }
    int getFftSize() const noexcept { return fftSize.load(); }
    int getIrLength() const noexcept { return irLength.load(); }
    /** The server's DSP load in percent. */
    float getDspLoad() const noexcept;
    int64_t getXruns() const noexcept { return xruns.load(); }
    int64_t getLateBlocks() const noexcept { return engine.getLateJobBlocks(); }
    int64_t getProcessCalls() const noexcept { return processCalls.load (std::memory_order_relaxed); }
    /** A new period's rebuild is under way: the server holds the graph meanwhile. */
    bool isRebuilding() const noexcept { return rebuilding.load(); }
    int64_t getReloads() const noexcept { return reloads.load(); }
    /** A loaded matrix is not yet taken over by the process callback, or its crossfade not yet heard. */
    bool isMatrixChangePending() const noexcept { return engine.isChangePending(); }
    /** The server shut down or threw the client out; the reason, when it gave one. */
    bool isServerGone() const noexcept { return serverGone.load (std::memory_order_acquire); }
    std::string getShutdownReason() const;

    /** The server clients of this process connect to: $JACK_DEFAULT_SERVER, or "default". */
    static std::string getServerName();
    /** N for JACK's period: the option's, raised to twice the period when that is longer than N/2. */
    static int fftSizeFor (const JackOptions& options, int period) noexcept;

private:
    static int processCallback (jack_nframes_t frames, void* self) noexcept;
    static int bufferSizeCallback (jack_nframes_t frames, void* self);
    static int xrunCallback (void* self) noexcept;
    static void shutdownCallback (jack_status_t code, const char* reason, void* self) noexcept;
    static void plainShutdownCallback (void* self) noexcept;
    static void latencyCallback (jack_latency_callback_mode_t mode, void* self);

    int process (jack_nframes_t frames) noexcept;
    EngineSettings settingsFor (int periodSize) const noexcept;
    bool rebuildFor (int periodSize);
    void unregisterPorts() noexcept;

    const JackOptions options;
    const int fileSampleRate;
    FilterEngine engine;
    jack_client_t* client = nullptr;
    int sampleRate = 0;
    bool active = false;
    std::vector<jack_port_t*> inputPorts;
    std::vector<jack_port_t*> outputPorts;
    // Filled by the process callback from the port buffers: sized before activation.
    std::vector<float*> inputBuffers;
    std::vector<float*> outputBuffers;
    ProcessObserver* processObserver = nullptr;
    std::unique_ptr<FileWatcher> watcher;

    std::atomic<int> period { 0 };
    std::atomic<int> fftSize { 0 };
    std::atomic<int> irLength { 0 };
    std::atomic<int64_t> xruns { 0 };
    std::atomic<int64_t> processCalls { 0 };
    std::atomic<int64_t> reloads { 0 };
    std::atomic<bool> serverGone { false };
    std::atomic<bool> rebuilding { false };
    bool serverAbandoned = false;
    std::atomic<bool> latencyStale { false };
    // Written once by the shutdown callback, which may run on the process thread: no allocation there.
    char shutdownReason[256] {};
};

} // namespace MN::Cli
