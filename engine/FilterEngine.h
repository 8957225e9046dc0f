#pragma once

#include "engine/FilterMT.h"
#include "engine/InputDataBuffer.h"
#include "engine/LogSink.h"
#include "engine/PropertiesBase.h"
#include "engine/StandbyEdit.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace MN
{

/** The processor's pair of convolution filters and the change between them.

    One filter is active: the audio thread runs only that one. New IR matrices
    and cell edits are written into the standby off the audio thread and
    published with one atomic store; the audio thread takes the standby over at
    the next period boundary with a crossfade of one host block.

    Threading: process runs on the audio thread and never allocates, locks,
    logs or sleeps; it may spin while the period's output jobs finish, running
    jobs itself meanwhile. createFilters and checkConfiguration run while the
    owner keeps the audio thread out. Cell edits and matrix loads run on the
    message or a loading thread, one at a time, and never touch a filter the
    audio thread may run or switch to. */
class FilterEngine
{
public:
    static constexpr int maxChannels = 64;
    static constexpr float muteGain = 1e-6f;
    /** How long an edit waits for a filter change in flight before it is refused. */
    static constexpr int defaultEditWaitMs = 1000;

    /** N: 2 * samples per block in zero-latency mode (512 when the host has
        not said), the FFT size otherwise. */
    static int fftSizeFor (const PropertiesBase& properties) noexcept;

    FilterEngine() = default;
    ~FilterEngine();
    FilterEngine (const FilterEngine&) = delete;
    FilterEngine& operator= (const FilterEngine&) = delete;

    /** Message thread with the audio thread kept out; allocates, starts threads. */
    void createFilters (const PropertiesBase& properties);
    /** Message thread with the audio thread kept out: rebuilds when the active
        filter's B, M, K or N differ from the properties. */
    void checkConfiguration (const PropertiesBase& properties);
    bool hasFilters() const noexcept { return filters[0] != nullptr && filters[0]->isReady(); }

    /** Audio thread. Blocks of 1 .. N/2 samples, any length from call to call;
        outputs are the inputs convolved and delayed by N/2 samples. inputs and
        outputs may be the same channels. Longer blocks give silence and set the
        long-block status bit. */
    void process (float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int numSamples) noexcept;

    /** Any thread; taken over at the next block. */
    void setWetGain (float linearGain) noexcept { wetGain.store (linearGain, std::memory_order_relaxed); }
    float getWetGain() const noexcept { return wetGain.load (std::memory_order_relaxed); }

    /** Message thread, before createFilters: SCHED_FIFO priority for the worker
        threads, as the host's audio thread has (0, the default: the priority of
        the thread that builds the filters). Ignored where not permitted. */
    void setWorkerRealtimePriority (int priority) noexcept { workerRealtimePriority = priority; }
    int getWorkerRealtimePriority() const noexcept { return workerRealtimePriority; }

    /** Any thread: status word of the active filter (bit 0 busy, bit 1 long block). */
    int getActiveStatus() const noexcept;

    /** Message thread. */
    void setLogger (SharedLog newLogger) { logger = std::move (newLogger); }
    const SharedLog& getLogger() const noexcept { return logger; }

    /** Any thread: the swap after the next load mutes the output for N/2 samples. */
    void setReconfigured() noexcept { reconfigured.store (true, std::memory_order_release); }

    FilterMT* activeFilter() noexcept { return filters[static_cast<size_t> (activeIndex.load (std::memory_order_acquire))].get(); }
    FilterMT* standbyFilter() noexcept { return filters[static_cast<size_t> (activeIndex.load (std::memory_order_acquire) ^ 1)].get(); }
    const FilterMT* activeFilter() const noexcept { return filters[static_cast<size_t> (activeIndex.load (std::memory_order_acquire))].get(); }
    FilterMT* filterWithSerial (int serial) noexcept;
    InputDataBuffer& getInputBuffer() noexcept { return inputBuffer; }

    /** Message or loading thread: exclusive access to the standby filter for an
        edit. While a change is in flight (taken by the audio thread, or its
        crossfade not yet heard) it waits up to maxWaitMs and then refuses (the
        result is empty). A change that is ready but not yet taken is taken
        back, so consecutive edits build on each other. */
    StandbyEdit beginStandbyEdit (int maxWaitMs = defaultEditWaitMs);

    /** Message thread, allocates: loads the first channel of a sound file into
        cell (row, col) of a copy of the active matrix and publishes it.
        Null when the file cannot be read or the edit is refused. */
    IrMatrixCell* loadCell (const std::string& path, int row, int col);
    /** Message thread, allocates: copies cell (srcRow, srcCol) onto
        (dstRow, dstCol) in a copy of the active matrix and publishes it. */
    IrMatrixCell* copyCell (int srcRow, int srcCol, int dstRow, int dstCol);

    /** 0 idle, 1 a new matrix is ready in the standby, 2 the audio thread is switching to it. */
    int getNewFilterReady() const noexcept { return newFilterReady.load(); }
    /** A change is ready, switching, or its crossfade is not finished. */
    bool isChangePending() const noexcept { return newFilterReady.load() != 0 || crossfadePending.load(); }
    int64_t getTotalSamples() const noexcept { return totalSamples.load (std::memory_order_relaxed); }
    int getFftSize() const noexcept { return fftSize; }

private:
    friend class StandbyEdit;

    void processChunk (int n, int numOutputsGiven, float wet) noexcept;
    void swapFilters() noexcept;
    void resetChangeState() noexcept;
    void log (const std::string& line) const;

    std::array<std::unique_ptr<FilterMT>, 2> filters;
    std::atomic<int> activeIndex { 0 };
    std::atomic<bool> inProcess { false };
    std::atomic<int> changeInProgress { 0 };
    std::atomic<int> newFilterReady { 0 };
    std::atomic<bool> crossfadePending { false };
    std::atomic<bool> reconfigured { false };
    std::atomic<float> wetGain { 1.0f };
    std::atomic<int64_t> totalSamples { 0 };

    // Owned by the audio thread.
    bool switchPending = false;
    bool standbyStarted = false;
    bool crossfadeArmed = false;
    bool changeRequested = false;
    int muteCountdown = 0;
    int blockLength = 0;
    int fadePosition = 0;
    int fadeLength = 0;
    std::array<const float*, maxChannels> chunkInputs {};
    std::array<float*, maxChannels> chunkOutputs {};

    int workerRealtimePriority = 0;
    int numInputs = 0;
    int numOutputs = 0;
    int fftSize = 0;
    int halfSize = 0;
    SharedLog logger;
    InputDataBuffer inputBuffer;
};

} // namespace MN
