#include "engine/convolution/FilterEngine.h"

#include "engine/kit/SoundFile.h"
#include "engine/kit/VectorOps.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace MN
{

namespace
{
int nextFilterSerial() noexcept
{
    static std::atomic<int> serial { 400 };
    return serial.fetch_add (1);
}

void zeroChannels (float* const* channels, int first, int last, int n, int offset = 0) noexcept
{
    for (int c = std::max (0, first); c < last; ++c)
        if (channels[c] != nullptr)
            Vec::zero (channels[c] + offset, n);
}

int64_t nanosOf (std::chrono::steady_clock::time_point time) noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (time.time_since_epoch()).count();
}

int64_t nowNanos() noexcept
{
    return nanosOf (std::chrono::steady_clock::now());
}

/** A change needs at most two periods of process calls to finish; hosts call
    irregularly, so a margin of 100 ms comes on top. */
int64_t stallLimitNanos (int halfSize, int sampleRate) noexcept
{
    const double rate = sampleRate > 0 ? sampleRate : 48000.0;
    return static_cast<int64_t> ((0.1 + 2.0 * halfSize / rate) * 1e9);
}
} // namespace

/** Keeps the audio thread out of a rebuild without making it wait: process
    sees the flag and outputs silence. Both sides store their own flag before
    they read the other's (sequentially consistent), so they never both go on. */
class FilterEngine::AudioThreadExclusion
{
public:
    explicit AudioThreadExclusion (FilterEngine& owner) noexcept : engine (owner)
    {
        engine.rebuilding.store (true);
        while (engine.inProcess.load())
            std::this_thread::yield();
    }
    ~AudioThreadExclusion() { engine.rebuilding.store (false); }
    AudioThreadExclusion (const AudioThreadExclusion&) = delete;
    AudioThreadExclusion& operator= (const AudioThreadExclusion&) = delete;

private:
    FilterEngine& engine;
};

FilterEngine::~FilterEngine()
{
    for (auto& filter : filters)
        filter.release();
    inputBuffer.release();
}

bool FilterEngine::rebuild (const EngineSettings& wanted, MatrixOnRebuild matrix)
{
    std::lock_guard<std::mutex> pairLock (pairMutex);
    if (hasFilters() && wanted.buildsSameFiltersAs (settings))
        return false;

    AudioThreadExclusion audioKeptOut (*this);
    for (auto& filter : filters)
        filter.waitForJobs (Filter::noDeadline); // the last period's jobs may still run on the workers

    // The IRs heard next: a change not yet heard wins over the active matrix.
    const bool keepIrs = matrix == MatrixOnRebuild::keep && hasFilters()
                      && wanted.clampedInputs() == numInputs && wanted.clampedOutputs() == numOutputs;
    IrMatrix kept;
    std::string keptFile;
    if (keepIrs)
    {
        FilterMT& source = newFilterReady.load() != 0 ? *standbyFilter() : *activeFilter();
        source.getIrMatrix().moveTo (kept);
        keptFile = source.fileName;
    }

    settings = wanted;
    numInputs = settings.clampedInputs();
    numOutputs = settings.clampedOutputs();
    fftSize = settings.filterFftSize();
    halfSize = fftSize / 2;
    inputBuffer.resize (numInputs, fftSize);
    inputBuffer.setWritePosition (halfSize);
    audioStallNanos.store (stallLimitNanos (halfSize, settings.sampleRate));

    for (auto& filter : filters)
    {
        filter.create (settings, inputBuffer, logger, nextFilterSerial());
        filter.fileName.clear();
    }
    filters[0].setPartner (&filters[1]);
    filters[1].setPartner (&filters[0]);
    resetChangeState();

    FilterMT& active = *activeFilter();
    if (kept.hasCells() && kept.getRows() == active.getNumOutputs() && kept.getCols() == active.getNumInputs())
    {
        kept.moveTo (active.getIrMatrix());
        active.fileName = keptFile;
        active.updateIR (1.0f);
    }
    built.store (true, std::memory_order_release);

    log ("Created new multi threaded filtering engine (FFT size: " + std::to_string (fftSize) + ").");
    return true;
}

void FilterEngine::resetChangeState() noexcept
{
    // A change prepared for the old pair means nothing to the new one.
    newFilterReady.store (0);
    crossfadePending.store (false);
    switchPending = standbyStarted = crossfadeArmed = changeRequested = fadeInFromSilence = false;
    fadePosition = fadeLength = 0;
    muteCountdown = 0;
}

size_t FilterEngine::dataBytes() const noexcept
{
    return filters[0].dataBytes() + filters[1].dataBytes() + inputBuffer.dataBytes();
}

FilterMT* FilterEngine::filterWithSerial (int serial) noexcept
{
    for (auto& filter : filters)
        if (filter.getSerial() == serial)
            return &filter;
    return nullptr;
}

int FilterEngine::getActiveStatus() const noexcept
{
    return activeFilter()->getStatus();
}

void FilterEngine::setWorkerPriority (ThreadPriority priority) noexcept
{
    workerPriorityFixed.store (true);
    for (auto& filter : filters)
        filter.getPool().followPriority (priority);
}

int FilterEngine::getWorkerPriorityRefusals() const noexcept
{
    return filters[0].getPool().getPriorityRefusals() + filters[1].getPool().getPriorityRefusals();
}

void FilterEngine::followCallingThreadPriority() noexcept
{
    // Sampled when another thread calls, and every so many calls, as a host
    // may raise its audio thread's priority after the first blocks.
    constexpr int callsBetweenSamples = 64;
    const auto caller = std::this_thread::get_id();
    if (caller == priorityTakenFrom && ++callsSincePrioritySample < callsBetweenSamples)
        return;
    priorityTakenFrom = caller;
    callsSincePrioritySample = 0;
    const ThreadPriority priority = ThreadPriority::ofCallingThread();
    callerIsRealtime = priority.isRealtime();
    if (workerPriorityFixed.load())
        return;
    for (auto& filter : filters)
        if (filter.getPool().getWantedPriority() != priority)
            filter.getPool().followPriority (priority);
}

bool FilterEngine::isAudioStopped() const noexcept
{
    const int64_t last = lastProcessNanos.load (std::memory_order_acquire);
    return last == 0 || nowNanos() - last > audioStallNanos.load (std::memory_order_relaxed);
}

Filter::Deadline FilterEngine::jobWaitDeadlineFor (int numSamples, std::chrono::steady_clock::time_point callStart) const noexcept
{
    const double rate = realtimeRate.load (std::memory_order_relaxed);
    // A deadline is real only on a thread the system schedules in real time: a
    // host that renders faster than real time on an ordinary thread, without
    // saying it renders offline, would lose audio nobody needed to lose.
    if (rate <= 0.0 || ! callerIsRealtime)
        return Filter::noDeadline;
    // By then the block is late whatever follows: stop the stall there, not later.
    return callStart + std::chrono::nanoseconds (static_cast<int64_t> (0.9e9 * numSamples / rate));
}

void FilterEngine::process (float* const* inputs, int numInputsGiven, float* const* outputs, int numOutputsGiven, int numSamples) noexcept
{
    if (numSamples <= 0 || outputs == nullptr)
        return;
    FilterMT* active = activeFilter();
    if (inProcess.exchange (true))
    {
        active->setStatusBit (Filter::statusBusy);
        active->countBusyCall();
        zeroChannels (outputs, 0, numOutputsGiven, numSamples);
        return;
    }
    if (rebuilding.load() || ! hasFilters())
    {
        inProcess.store (false);
        zeroChannels (outputs, 0, numOutputsGiven, numSamples);
        return;
    }

    followCallingThreadPriority();
    const bool audioHeardBefore = totalSamples.fetch_add (numSamples, std::memory_order_relaxed) > 0;
    active->setBlockSize (numSamples);
    if (numSamples > halfSize && ! splitLongBlocks.load (std::memory_order_relaxed))
    {
        active->setStatusBit (Filter::statusLongBlock);
        int longest = longestRefusedBlock.load (std::memory_order_relaxed);
        while (numSamples > longest && ! longestRefusedBlock.compare_exchange_weak (longest, numSamples, std::memory_order_acq_rel))
        {
        }
        zeroChannels (outputs, 0, numOutputsGiven, numSamples);
        inProcess.store (false);
        return;
    }

    // Only calls that can move a change on count as audio running.
    const auto callStart = std::chrono::steady_clock::now();
    lastProcessNanos.store (nanosOf (callStart), std::memory_order_release);
    if (! switchPending && ! crossfadePending.load())
    {
        int ready = 1;
        if (newFilterReady.compare_exchange_strong (ready, 2))
        {
            // Live, a listener hears the step from silence to the first matrix
            // as a click; offline, or before the first block, nothing was heard.
            fadeInFromSilence = audioHeardBefore && realtimeRate.load (std::memory_order_relaxed) > 0.0;
            changeRequested = true;
            crossfadeArmed = false;
            standbyStarted = false;
            switchPending = true;
        }
    }

    blockLength = numSamples;
    // In real time, work that fits a quarter of the block stays on this thread:
    // waking a sleeping core and waiting for it costs more of the block than that.
    const double rate = realtimeRate.load (std::memory_order_relaxed);
    const double inlineLimit = rate > 0.0 ? 0.25 * numSamples / rate * PartitionPlan::costUnitsPerSecond : 0.0;
    for (auto& filter : filters)
    {
        filter.setInlineWorkLimit (inlineLimit);
        filter.setSpreadOverBlocks (numSamples < halfSize);
    }
    const float wet = wetGain.load (std::memory_order_relaxed);
    const int usableInputs = inputs != nullptr ? std::min (numInputsGiven, numInputs) : 0;
    const int usableOutputs = std::min (numOutputsGiven, numOutputs);
    const auto deadline = jobWaitDeadlineFor (numSamples, callStart);

    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, inputBuffer.samplesToWindowEnd());
        for (int i = 0; i < numInputs; ++i)
            chunkInputs[static_cast<size_t> (i)] = (i < usableInputs && inputs[i] != nullptr) ? inputs[i] + done : nullptr;
        for (int o = 0; o < usableOutputs; ++o)
            chunkOutputs[static_cast<size_t> (o)] = outputs[o] != nullptr ? outputs[o] + done : nullptr;
        if (! processChunk (n, usableOutputs, wet, deadline))
        {
            // The input and output streams both skip the rest of the block, so
            // the latency stays; only the block itself is lost.
            zeroChannels (outputs, 0, usableOutputs, numSamples - done, done);
            active->setStatusBit (Filter::statusBusy);
            active->countBusyCall();
            lateJobBlocks.fetch_add (1, std::memory_order_relaxed);
            break;
        }
        done += n;
    }

    // Channels the matrix has no row for stay silent rather than pass the input on.
    zeroChannels (outputs, numOutputs, numOutputsGiven, numSamples);
    inProcess.store (false);
}

bool FilterEngine::processChunk (int n, int numOutputsGiven, float wet, Filter::Deadline deadline) noexcept
{
    FilterMT& active = *activeFilter();
    // The period's jobs before anything else, so a chunk given up on leaves every buffer as it was.
    if (! active.waitForJobs (deadline))
        return false;
    if ((crossfadeArmed || fadeLength > 0) && ! standbyFilter()->waitForJobs (deadline))
        return false;
    // A block that completes the period sooner than foreseen: the level units
    // the period deferred run first, as the new period's jobs expect.
    if (n >= inputBuffer.samplesToWindowEnd() && active.hasDeferredUnits() && ! active.finishDeferredUnits (deadline))
        return false;

    inputBuffer.write (chunkInputs.data(), numInputs, n);
    const float gain = muteCountdown > 0 ? muteGain : wet;

    if (crossfadeArmed)
    {
        // First read of the period after a swap: one host block of crossfade,
        // at most the period (the outgoing filter's ring holds no more). From a
        // silent filter only live audio fades in: a render stays exact from
        // its first sample.
        crossfadeArmed = false;
        changeRequested = false;
        standbyStarted = false;
        fadePosition = 0;
        const bool fades = standbyFilter()->hasAudibleIrs() || fadeInFromSilence;
        fadeLength = fades ? std::min (blockLength, halfSize) : 0;
        if (fadeLength == 0)
            crossfadePending.store (false);
    }

    if (fadeLength > 0)
    {
        const FilterMT& outgoing = *standbyFilter();
        active.readCrossfade (chunkOutputs.data(), numOutputsGiven, n, outgoing, fadePosition, fadeLength, gain);
        fadePosition += n;
        if (fadePosition >= fadeLength)
        {
            fadeLength = 0;
            crossfadePending.store (false);
        }
    }
    else
    {
        active.readBlock (chunkOutputs.data(), numOutputsGiven, n, gain);
    }
    if (muteCountdown > 0)
        muteCountdown -= n;

    if (! inputBuffer.isFull())
    {
        // This block's share of the work the period still owes, so blocks
        // shorter than the period carry even loads.
        const int periodStart = halfSize;
        active.startTailSlice (static_cast<double> (inputBuffer.getWritePosition() - periodStart) / halfSize,
                               inputBuffer.samplesToWindowEnd() <= blockLength);
        return true;
    }

    active.advance();
    if (! changeRequested)
    {
        // The block is complete: a transform still running when the deadline
        // passes only moves the period's jobs to the next block's wait.
        active.startJobsAfterInputTransforms (deadline);
        return true;
    }
    // Both filters' jobs read the new spectra: transformed here, before either starts.
    active.transformInputs (inputBuffer);
    FilterMT& incoming = *standbyFilter();
    incoming.rewindRead();
    incoming.startJobsFromEmptyRing();
    standbyStarted = true;
    crossfadeArmed = true;
    active.startJobs();
    swapFilters();
    return true;
}

void FilterEngine::swapFilters() noexcept
{
    crossfadePending.store (true);
    activeIndex.store (activeIndex.load (std::memory_order_relaxed) ^ 1);
    switchPending = false;
    newFilterReady.store (0);
    standbyStarted = false;
    if (reconfigured.exchange (false))
        muteCountdown = halfSize;
}

bool FilterEngine::claimStandby (std::chrono::steady_clock::time_point deadline, bool& tookBackReadyChange)
{
    for (;;)
    {
        int ready = 1;
        if (newFilterReady.compare_exchange_strong (ready, 0))
        {
            tookBackReadyChange = true;
            return true;
        }
        if (ready == 0 && ! crossfadePending.load())
        {
            tookBackReadyChange = false;
            return true;
        }
        if (isAudioStopped())
        {
            if (stalledChangeProbe)
                stalledChangeProbe();
            AudioThreadExclusion audioKeptOut (*this);
            // Audio may have resumed, and swapped, before it was kept out: then
            // its change is in flight again, with a crossfade to be heard.
            if (isAudioStopped())
            {
                completeStalledChange (tookBackReadyChange);
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

void FilterEngine::completeStalledChange (bool& tookBackReadyChange) noexcept
{
    for (auto& filter : filters)
        filter.waitForJobs (Filter::noDeadline);

    tookBackReadyChange = false;
    if (newFilterReady.load() == 2)
    {
        // Taken but not yet swapped in: the standby still holds it, as a ready change would.
        newFilterReady.store (0);
        switchPending = changeRequested = standbyStarted = crossfadeArmed = false;
        tookBackReadyChange = true;
    }
    // Swapped in but its crossfade not heard: nothing plays, so it needs none.
    crossfadeArmed = changeRequested = standbyStarted = false;
    fadePosition = fadeLength = 0;
    crossfadePending.store (false);
}

LoadResult FilterEngine::editStandby (const StandbyFill& fill, int maxWaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (0, maxWaitMs));
    // Polled rather than a timed lock, whose wait sanitizers cannot follow.
    std::unique_lock<std::mutex> pairLock (pairMutex, std::try_to_lock);
    while (! pairLock.owns_lock())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return LoadResult::busy ("a filter change is still in progress");
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        pairLock.try_lock();
    }
    if (! hasFilters())
        return LoadResult::refused ("the engine has no filters");

    bool tookBack = false;
    if (! claimStandby (deadline, tookBack))
        return LoadResult::busy ("a filter change is still in progress");

    FilterMT& standby = *standbyFilter();
    if (! tookBack)
    {
        // A ready change already holds the active matrix plus earlier edits.
        const FilterMT& active = *activeFilter();
        standby.getIrMatrix().copyFrom (active.getIrMatrix());
        standby.fileName = active.fileName;
    }

    LoadResult result = fill (standby);
    if (result.isLoaded())
    {
        standby.getIrMatrix().updateRange();
        standby.updateIR (1.0f);
        result.serial = standby.getSerial();
        result.irLength = standby.getIrLength();
    }
    if (result.isLoaded() || tookBack)
        newFilterReady.store (1);
    return result;
}

LoadResult FilterEngine::loadCellFile (const std::string& path, int row, int col)
{
    // Read before the pair is claimed: a long file never holds up other edits or rebuilds.
    SoundFile file;
    if (file.open (path, SFM_READ) == nullptr)
        return refuseCell (row, col, LoadResult::refused (path + ": cannot open the file"));
    if (file.info.frames <= 0 || file.info.channels <= 0)
        return refuseCell (row, col, LoadResult::refused (path + ": the file holds no samples"));
    file.readAll();
    const int frames = file.getBufferFrames();
    if (frames <= 0)
        return refuseCell (row, col, LoadResult::refused (path + ": cannot read the file"));
    if (file.info.channels > 1)
        log ("Cell (" + std::to_string (row) + ", " + std::to_string (col) + "): " + path + " has "
             + std::to_string (file.info.channels) + " channels, using the first.");

    std::vector<float> ir (static_cast<size_t> (frames));
    for (int i = 0; i < frames; ++i)
        ir[static_cast<size_t> (i)] = file.getBuffer().data[static_cast<size_t> (i) * static_cast<size_t> (file.info.channels)];
    return putCell (path, ir.data(), frames, row, col);
}

LoadResult FilterEngine::putCell (const std::string& path, const float* samples, int length, int row, int col)
{
    const std::string cellName = "cell (" + std::to_string (row) + ", " + std::to_string (col) + ")";
    if (row < 0 || col < 0)
        return refuseCell (row, col, LoadResult::refused (path + ": " + cellName + " is outside the matrix"));
    if (samples == nullptr || length <= 0)
        return refuseCell (row, col, LoadResult::refused (path + ": the file holds no samples"));

    LoadResult result = editStandby ([&] (FilterMT& standby) {
        IrMatrix& matrix = standby.getIrMatrix();
        if (row >= matrix.getRows() || col >= matrix.getCols())
            return LoadResult::refused (path + ": " + cellName + " is outside the matrix");
        IrMatrixCell& cell = *matrix.cell (row, col);
        cell.samples.resize (length);
        std::copy (samples, samples + length, cell.samples.data);
        cell.name = path;
        cell.loaded = true;
        return LoadResult::loaded (0, length);
    });
    if (result.isBusy())
        result.reason = path + ": not loaded into " + cellName + ", " + result.reason;
    return result.isLoaded() ? result : refuseCell (row, col, std::move (result));
}

LoadResult FilterEngine::refuseCell (int row, int col, LoadResult result) const
{
    log ("Cell (" + std::to_string (row) + ", " + std::to_string (col) + ") not loaded: " + result.reason + ".");
    return result;
}

IrMatrixCell* FilterEngine::loadCell (const std::string& path, int row, int col)
{
    // The filter that received the edit, even if the audio thread has already swapped to it.
    const LoadResult result = loadCellFile (path, row, col);
    FilterMT* edited = result.isLoaded() ? filterWithSerial (result.serial) : nullptr;
    return edited != nullptr ? edited->getIrMatrix().cell (row, col) : nullptr;
}

IrMatrixCell* FilterEngine::copyCell (int srcRow, int srcCol, int dstRow, int dstCol)
{
    if (std::min ({ srcRow, srcCol, dstRow, dstCol }) < 0)
        return nullptr;

    const LoadResult result = editStandby ([&] (FilterMT& standby) {
        IrMatrix& matrix = standby.getIrMatrix();
        if (std::max (srcRow, dstRow) >= matrix.getRows() || std::max (srcCol, dstCol) >= matrix.getCols())
            return LoadResult::refused ("the cells are outside the matrix");
        const IrMatrixCell& source = *matrix.cell (srcRow, srcCol);
        IrMatrixCell& target = *matrix.cell (dstRow, dstCol);
        if (&source != &target)
        {
            if (target.samples.size != source.samples.size)
                target.samples.resize (source.samples.size);
            target.samples.copyFrom (source.samples);
            target.name = source.name;
        }
        target.loaded = true;
        return LoadResult::loaded (0, target.samples.size);
    });
    if (! result.isLoaded())
    {
        log ("Cell (" + std::to_string (dstRow) + ", " + std::to_string (dstCol) + ") not copied: " + result.reason + ".");
        return nullptr;
    }
    FilterMT* edited = filterWithSerial (result.serial);
    return edited != nullptr ? edited->getIrMatrix().cell (dstRow, dstCol) : nullptr;
}

void FilterEngine::readPlayingFilter (const std::function<void (const FilterMT&)>& reader)
{
    const std::lock_guard<std::mutex> pairLock (pairMutex);
    if (hasFilters())
        reader (*activeFilter());
}

bool FilterEngine::readFilter (int serial, const std::function<void (const FilterMT&)>& reader)
{
    const std::lock_guard<std::mutex> pairLock (pairMutex);
    if (! hasFilters())
        return false;
    const FilterMT* filter = serial == 0 ? activeFilter() : filterWithSerial (serial);
    if (filter == nullptr)
        return false;
    reader (*filter);
    return true;
}

void FilterEngine::log (const std::string& line) const
{
    if (logger != nullptr)
        logger->logMessage (line);
}

} // namespace MN
