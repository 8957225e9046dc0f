#pragma once

#include "engine/convolution/EngineSettings.h"
#include "engine/convolution/FilterMT.h"
#include "engine/convolution/InputDataBuffer.h"
#include "engine/convolution/LoadResult.h"
#include "engine/kit/LogSink.h"
#include "engine/kit/ThreadPriority.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace MN
{

/** The processor's pair of convolution filters and the change between them.

    One filter is active: the audio thread runs only that one. New IR matrices
    and cell edits are written into the standby off the audio thread and
    published with one atomic store; the audio thread takes the standby over at
    the next period boundary with a crossfade of one host block.

    Threading: process runs on the audio thread and never allocates, locks,
    logs or sleeps; it may spin while the period's output jobs finish, running
    jobs itself meanwhile. rebuild and editStandby may be called from any other
    thread: they are serialised with each other, and a rebuild keeps the audio
    thread out (process outputs silence meanwhile) instead of waiting for it.
    The two filter objects live as long as the engine, so pointers to them stay
    valid across rebuilds.

    Liveness: the worker threads follow the priority of the thread that calls
    process, so a real-time audio thread never waits on ordinary-priority
    workers; in real-time use the audio thread's wait for a job a worker holds
    is bounded; and a change left unfinished because process is no longer
    called is completed by the next edit, as no crossfade is needed when
    nothing plays. */
class FilterEngine
{
public:
    static constexpr int maxChannels = EngineSettings::maxChannels;
    static constexpr float muteGain = 1e-6f;
    /** How long an edit waits for a filter change in flight before it is refused. */
    static constexpr int defaultEditWaitMs = 1000;

    FilterEngine() = default;
    ~FilterEngine();
    FilterEngine (const FilterEngine&) = delete;
    FilterEngine& operator= (const FilterEngine&) = delete;

    /** Any thread but the audio thread; allocates, may start threads. The only
        way the pair is built or replaced: does nothing (false) when filters for
        these settings exist already. Otherwise rebuilds both filters in place,
        keeping their worker threads while the output count stays, and carries
        the IRs that are to be heard next over when asked to and the channel
        counts allow it. */
    bool rebuild (const EngineSettings& wanted, MatrixOnRebuild matrix);
    /** Any thread, wait-free. */
    bool hasFilters() const noexcept { return built.load (std::memory_order_acquire); }

    /** Audio thread. Blocks of 1 .. N/2 samples, any length from call to call;
        outputs are the inputs convolved and delayed by N/2 samples. inputs and
        outputs may be the same channels. Longer blocks give silence, set the
        long-block status bit and are remembered (takeLongestRefusedBlock),
        unless setLongBlocksSplit is on; blocks during a rebuild are silent. */
    void process (float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int numSamples) noexcept;

    /** Any thread; taken over at the next block. */
    void setWetGain (float linearGain) noexcept { wetGain.store (linearGain, std::memory_order_relaxed); }
    float getWetGain() const noexcept { return wetGain.load (std::memory_order_relaxed); }

    /** Any thread: a fixed priority for the worker threads. Without one (the
        default) they follow the thread that calls process, sampled when a
        thread first calls and every 64 calls after. Where the system
        refuses, workers keep their own. */
    void setWorkerPriority (ThreadPriority priority) noexcept;
    /** Workers that could not take the priority they were given. */
    int getWorkerPriorityRefusals() const noexcept;

    /** Any thread: with a positive sample rate, process runs under a real-time
        deadline: it waits on output jobs a worker holds only until 90% of its
        block's duration (at that rate) has passed since the call began, when
        the block is late anyway; then the rest of the block is silent and
        unheard (the latency stays), the busy status is set and the block is
        counted. 0, the default for offline work, waits as long as it takes.
        In real time a period whose estimated work fits a quarter of the
        block is done on the audio thread alone. */
    void setRealtimeJobWait (double sampleRate) noexcept { realtimeRate.store (sampleRate, std::memory_order_relaxed); }
    /** Any thread: offline work, whose delay must not change mid-render,
        processes blocks longer than N/2 period by period instead of refusing
        them; the delay stays N/2. Off by default. */
    void setLongBlocksSplit (bool split) noexcept { splitLongBlocks.store (split, std::memory_order_relaxed); }
    /** Blocks cut short because a worker held a job past the bound. */
    int64_t getLateJobBlocks() const noexcept { return lateJobBlocks.load (std::memory_order_relaxed); }

    /** Any thread: the longest block refused as longer than N/2 since the last
        call (0 when none), and forgets it. */
    int takeLongestRefusedBlock() noexcept { return longestRefusedBlock.exchange (0, std::memory_order_acq_rel); }

    /** Any thread: status word of the active filter (see Filter::StatusBits). */
    int getActiveStatus() const noexcept;

    /** Before the first rebuild, or with no rebuild or edit running. */
    void setLogger (SharedLog newLogger) { logger = std::move (newLogger); }
    const SharedLog& getLogger() const noexcept { return logger; }

    /** Any thread: the swap after the next load mutes the output for N/2 samples. */
    void setReconfigured() noexcept { reconfigured.store (true, std::memory_order_release); }

    FilterMT* activeFilter() noexcept { return &filters[static_cast<size_t> (activeIndex.load (std::memory_order_acquire))]; }
    FilterMT* standbyFilter() noexcept { return &filters[static_cast<size_t> (activeIndex.load (std::memory_order_acquire) ^ 1)]; }
    const FilterMT* activeFilter() const noexcept { return &filters[static_cast<size_t> (activeIndex.load (std::memory_order_acquire))]; }
    FilterMT* filterWithSerial (int serial) noexcept;
    InputDataBuffer& getInputBuffer() noexcept { return inputBuffer; }

    /** Writes new IRs into the standby filter: given exclusive use of the
        standby, which starts as a copy of the active matrix, and returns loaded
        or refused. A refusing fill must leave the matrix as it found it. */
    using StandbyFill = std::function<LoadResult (FilterMT& standby)>;

    /** Any thread but the audio thread; allocates. The one road for new IRs:
        waits up to maxWaitMs for a change in flight (taken by the audio thread,
        or its crossfade not yet heard) or a rebuild, and is busy after that.
        A change that is ready but not yet taken is taken back, so consecutive
        edits build on each other. Then fills, transforms and publishes the
        standby; a refused fill publishes nothing new. */
    LoadResult editStandby (const StandbyFill& fill, int maxWaitMs = defaultEditWaitMs);

    /** Allocates: the first channel of a sound file into cell (row, col) of a
        copy of the active matrix, published. Refused with a reason when the
        file cannot be read or the cell is outside the matrix. */
    LoadResult loadCellFile (const std::string& path, int row, int col);
    /** Allocates: length samples, read from path beforehand (at the rate the
        matrix plays at), as the IR of cell (row, col) of a copy of the active
        matrix, published. Refused with a reason when the cell is outside the matrix. */
    LoadResult putCell (const std::string& path, const float* samples, int length, int row, int col);
    /** As loadCellFile: null when not loaded. */
    IrMatrixCell* loadCell (const std::string& path, int row, int col);
    /** Allocates: copies cell (srcRow, srcCol) onto (dstRow, dstCol) in a copy
        of the active matrix and publishes it; null when refused. */
    IrMatrixCell* copyCell (int srcRow, int srcCol, int dstRow, int dstCol);

    /** Any thread but the audio thread: runs reader with the filter heard
        now. Its matrix stays as it is until reader returns: edits and
        rebuilds wait meanwhile, and a swap makes it the standby, which only
        an edit would change. */
    void readPlayingFilter (const std::function<void (const FilterMT&)>& reader);
    /** Any thread but the audio thread: runs reader with the filter of that
        serial (0: the one heard now), its matrix held still as above. false
        when there is no such filter. */
    bool readFilter (int serial, const std::function<void (const FilterMT&)>& reader);

    /** 0 idle, 1 a new matrix is ready in the standby, 2 the audio thread is switching to it. */
    int getNewFilterReady() const noexcept { return newFilterReady.load(); }
    /** A change is ready, switching, or its crossfade is not finished. */
    bool isChangePending() const noexcept { return newFilterReady.load() != 0 || crossfadePending.load(); }
    /** A change is pending and process is being called to finish it; one
        stalled by stopped audio is not in flight: the next edit completes it. */
    bool isChangeInFlight() const noexcept { return isChangePending() && ! isAudioStopped(); }
    /** Any thread: process has not been called for longer than a change needs
        (two periods and a margin), or never. */
    bool isAudioStopped() const noexcept;
    int64_t getTotalSamples() const noexcept { return totalSamples.load (std::memory_order_relaxed); }
    /** Bytes of both filters' data and the shared input windows. Not while
        a rebuild or an edit runs. */
    size_t dataBytes() const noexcept;
    /** N of the current pair. Not while a rebuild runs. */
    int getFftSize() const noexcept { return fftSize; }
    /** For tests of the race it guards: runs on the editing thread between
        seeing a change stalled by stopped audio and keeping the audio thread out. */
    void setStalledChangeProbe (std::function<void()> probe) { stalledChangeProbe = std::move (probe); }

private:
    class AudioThreadExclusion;

    /** false when a worker held a job past the deadline: nothing was consumed. */
    bool processChunk (int n, int numOutputsGiven, float wet, Filter::Deadline deadline) noexcept;
    Filter::Deadline jobWaitDeadlineFor (int numSamples, std::chrono::steady_clock::time_point callStart) const noexcept;
    void followCallingThreadPriority() noexcept;
    /** With the audio thread kept out: ends a change process left unfinished. */
    void completeStalledChange (bool& tookBackReadyChange) noexcept;
    void swapFilters() noexcept;
    void resetChangeState() noexcept;
    /** Waits for a change in flight to end; true with the standby free to edit. */
    bool claimStandby (std::chrono::steady_clock::time_point deadline, bool& tookBackReadyChange);
    void log (const std::string& line) const;
    /** Logs why a cell was not loaded and hands the result back. */
    LoadResult refuseCell (int row, int col, LoadResult result) const;

    std::array<FilterMT, 2> filters;
    std::atomic<int> activeIndex { 0 };
    std::atomic<bool> built { false };
    std::atomic<bool> inProcess { false };
    std::atomic<bool> rebuilding { false };
    std::atomic<int> newFilterReady { 0 };
    std::atomic<bool> crossfadePending { false };
    std::atomic<bool> reconfigured { false };
    std::atomic<float> wetGain { 1.0f };
    std::atomic<int64_t> totalSamples { 0 };
    std::atomic<double> realtimeRate { 0.0 };
    std::atomic<int64_t> lateJobBlocks { 0 };
    std::atomic<int> longestRefusedBlock { 0 };
    std::atomic<bool> splitLongBlocks { false };
    std::atomic<int64_t> lastProcessNanos { 0 };
    std::atomic<int64_t> audioStallNanos { 0 };
    std::atomic<bool> workerPriorityFixed { false };
    static_assert (std::atomic<double>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free);

    // Serialises rebuilds and standby edits; the audio thread never takes it.
    std::mutex pairMutex;
    std::function<void()> stalledChangeProbe;

    // Owned by the audio thread (and by a rebuild, which keeps it out).
    bool switchPending = false;
    bool standbyStarted = false;
    bool crossfadeArmed = false;
    bool changeRequested = false;
    bool fadeInFromSilence = false;      // the change taken follows live blocks already heard
    int muteCountdown = 0;
    int blockLength = 0;
    int fadePosition = 0;
    int fadeLength = 0;
    std::thread::id priorityTakenFrom {};
    int callsSincePrioritySample = 0;
    bool callerIsRealtime = false;       // the audio thread, as last sampled
    std::array<const float*, maxChannels> chunkInputs {};
    std::array<float*, maxChannels> chunkOutputs {};

    // Written by rebuilds only.
    EngineSettings settings;
    int numInputs = 0;
    int numOutputs = 0;
    int fftSize = 0;
    int halfSize = 0;
    SharedLog logger;
    InputDataBuffer inputBuffer;
};

} // namespace MN
