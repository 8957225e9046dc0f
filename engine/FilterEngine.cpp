/*
 * Runs the engine's two filters: it feeds host blocks into the shared input window, reads the
 * active filter's output, and hands over to the standby filter at a period boundary.
 * newFilterReady moves from 0 to 1 when an edit publishes, and process claims it by moving it from
 * 1 to 2. The swap happens once both filters have dispatched jobs for the same window, and it
 * returns the value to 0. crossfadePending stays set until one host block of crossfade has been
 * read. beginStandbyEdit grants access to the standby only when the value is 0 or 1 and no
 * crossfade is pending.
 */
#include "engine/FilterEngine.h"

#include "engine/SoundFile.h"
#include "engine/VectorOps.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace MN
{

namespace
{
int nextFilterSerial() noexcept
{
    // The counter is static, so serials are unique across every engine in the process. It starts
    // at 400.
    static std::atomic<int> serial { 400 };
    return serial.fetch_add (1);
}

void zeroChannels (float* const* channels, int first, int last, int n) noexcept
{
    // Null channel pointers are skipped, and a negative first index starts at 0.
    for (int c = std::max (0, first); c < last; ++c)
        if (channels[c] != nullptr)
            Vec::zero (channels[c], n);
}
} // namespace

int FilterEngine::fftSizeFor (const PropertiesBase& properties) noexcept
{
    int n = properties.getFftSize();
    if (properties.getZeroLatency())
    {
        // With a host block of 256, N becomes 512; with no block size given, it becomes 1024. An
        // odd value or one below 2, from either path, becomes 2048.
        const int block = properties.getSamplesPerBlock();
        n = 2 * (block > 0 ? block : 512);
    }
    if (n < 2 || (n % 2) != 0)
        n = 2048;
    return n;
}

FilterEngine::~FilterEngine()
{
    // The filters are destroyed first because their job inputs point into inputBuffer.
    filters[0].reset();
    filters[1].reset();
    inputBuffer.release();
}

void FilterEngine::createFilters (const PropertiesBase& properties)
{
    filters[0].reset();
    filters[1].reset();
    // Flags left from the old pair must not send the new pair into a half-finished switch.
    resetChangeState();

    numInputs = std::clamp (properties.getInputs(), 1, maxChannels);
    numOutputs = std::clamp (properties.getOutputs(), 1, maxChannels);
    fftSize = fftSizeFor (properties);
    halfSize = fftSize / 2;
    inputBuffer.resize (numInputs, fftSize);
    // The window starts half full, so the first full window arrives after N/2 input samples.
    inputBuffer.setWritePosition (halfSize);

    for (auto& filter : filters)
    {
        filter = std::make_unique<FilterMT>();
        filter->create (*this, properties, nextFilterSerial());
    }
    // Each filter sees the other so that updateIR can compare IR lengths.
    filters[0]->setPartner (filters[1].get());
    filters[1]->setPartner (filters[0].get());

    log ("Created new multi threaded filtering engine (FFT size: " + std::to_string (fftSize) + ").");
}

void FilterEngine::checkConfiguration (const PropertiesBase& properties)
{
    const FilterMT* active = activeFilter();
    if (active == nullptr || ! active->hasSameConfiguration (properties))
        createFilters (properties);
}

void FilterEngine::resetChangeState() noexcept
{
    // A change prepared for the old pair means nothing to the new one.
    newFilterReady.store (0);
    crossfadePending.store (false);
    switchPending = standbyStarted = crossfadeArmed = changeRequested = false;
    fadePosition = fadeLength = 0;
    muteCountdown = 0;
}

FilterMT* FilterEngine::filterWithSerial (int serial) noexcept
{
    for (auto& filter : filters)
        if (filter != nullptr && filter->getSerial() == serial)
            return filter.get();
    return nullptr;
}

int FilterEngine::getActiveStatus() const noexcept
{
    const FilterMT* active = activeFilter();
    return active != nullptr ? active->getStatus() : 0;
}

void FilterEngine::process (float* const* inputs, int numInputsGiven, float* const* outputs, int numOutputsGiven, int numSamples) noexcept
{
    if (numSamples <= 0 || outputs == nullptr)
        return;
    FilterMT* active = activeFilter();
    if (active == nullptr || ! hasFilters())
    {
        zeroChannels (outputs, 0, numOutputsGiven, numSamples);
        return;
    }
    // A call that overlaps another process call does not run. It outputs silence and marks the
    // active filter as busy.
    if (inProcess.exchange (true, std::memory_order_acquire))
    {
        active->setStatusBit (Filter::statusBusy);
        active->countBusyCall();
        zeroChannels (outputs, 0, numOutputsGiven, numSamples);
        return;
    }

    totalSamples.fetch_add (numSamples, std::memory_order_relaxed);
    active->setBlockSize (numSamples);
    // A block longer than N/2 could pass a window boundary more than once before jobs are
    // collected, so it gives silence instead.
    if (numSamples > halfSize)
    {
        active->setStatusBit (Filter::statusLongBlock);
        zeroChannels (outputs, 0, numOutputsGiven, numSamples);
        inProcess.store (false, std::memory_order_release);
        return;
    }

    // A published change is claimed by moving it from 1 to 2 only when no switch or crossfade is
    // already running. While the value is 2, beginStandbyEdit cannot take the change back.
    if (! switchPending && ! crossfadePending.load())
    {
        int ready = 1;
        if (newFilterReady.compare_exchange_strong (ready, 2))
        {
            changeRequested = true;
            crossfadeArmed = false;
            standbyStarted = false;
            switchPending = true;
        }
    }

    blockLength = numSamples;
    const float wet = wetGain.load (std::memory_order_relaxed);
    const int usableInputs = inputs != nullptr ? std::min (numInputsGiven, numInputs) : 0;
    const int usableOutputs = std::min (numOutputsGiven, numOutputs);

    for (int done = 0; done < numSamples;)
    {
        // Chunks are split at the window end so that each processChunk fills the window at most
        // once. With 100 samples left to the end and a 256-sample block, the chunks are 100 and
        // then 156.
        const int n = std::min (numSamples - done, inputBuffer.samplesToWindowEnd());
        for (int i = 0; i < numInputs; ++i)
            chunkInputs[static_cast<size_t> (i)] = (i < usableInputs && inputs[i] != nullptr) ? inputs[i] + done : nullptr;
        for (int o = 0; o < usableOutputs; ++o)
            chunkOutputs[static_cast<size_t> (o)] = outputs[o] != nullptr ? outputs[o] + done : nullptr;
        processChunk (n, usableOutputs, wet);
        done += n;
    }

    // Channels the matrix has no row for stay silent rather than pass the input on.
    zeroChannels (outputs, numOutputs, numOutputsGiven, numSamples);
    inProcess.store (false, std::memory_order_release);
}

void FilterEngine::processChunk (int n, int numOutputsGiven, float wet) noexcept
{
    FilterMT& active = *activeFilter();
    inputBuffer.write (chunkInputs.data(), numInputs, n);
    // While the mute countdown runs, the output is held at muteGain instead of the wet gain.
    const float gain = muteCountdown > 0 ? muteGain : wet;

    // The active filter's jobs for this period must finish before its ring is read. Jobs no worker
    // has started are run here.
    active.waitForJobs();
    // The fade length is the whole host block, so a block of 256 split into chunks of 100 and 156
    // fades across both. fadePosition reaches 256, and the crossfade is cleared after the second
    // chunk.
    if (crossfadeArmed)
    {
        // First read of the period after a swap: one host block of crossfade.
        crossfadeArmed = false;
        changeRequested = false;
        standbyStarted = false;
        fadePosition = 0;
        fadeLength = blockLength;
    }

    if (fadeLength > 0)
    {
        FilterMT& outgoing = *standbyFilter();
        outgoing.waitForJobs();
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
    // The countdown can go below zero, which counts as finished.
    if (muteCountdown > 0)
        muteCountdown -= n;

    // Transforming and dispatching happen only once the input window is full, which is a period
    // boundary.
    if (! inputBuffer.isFull())
        return;

    active.transformInputs (inputBuffer);
    active.advance();
    if (changeRequested)
    {
        FilterMT& incoming = *standbyFilter();
        // The incoming filter is rewound and started from an empty ring on the same transformed
        // window. Both filters then produce the same period, and the next read can fade from one
        // into the other.
        incoming.rewindRead();
        incoming.startJobsFromEmptyRing();
        standbyStarted = true;
        crossfadeArmed = true;
    }
    active.startJobs();
    if (standbyStarted)
        swapFilters();
}

void FilterEngine::swapFilters() noexcept
{
    crossfadePending.store (true);
    // Toggling the index is the one store that switches which filter process runs.
    activeIndex.store (activeIndex.load (std::memory_order_relaxed) ^ 1);
    switchPending = false;
    newFilterReady.store (0);
    standbyStarted = false;
    // After a reconfigure, the first swap also mutes the output for N/2 samples.
    if (reconfigured.exchange (false))
        muteCountdown = halfSize;
}

StandbyEdit FilterEngine::beginStandbyEdit (int maxWaitMs)
{
    if (! hasFilters())
        return {};
    // A negative wait counts as zero, which allows exactly one attempt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (0, maxWaitMs));
    for (;;)
    {
        int idle = 0;
        if (changeInProgress.compare_exchange_strong (idle, 1))
        {
            int ready = 1;
            // A change that is ready but not yet claimed is taken back (1 to 0), so the new edit
            // starts from it.
            if (newFilterReady.compare_exchange_strong (ready, 0))
                return StandbyEdit (*this, *standbyFilter(), true);
            // At 2, or while a crossfade runs, the claim is let go and the loop tries again every
            // millisecond until the deadline passes.
            if (ready == 0 && ! crossfadePending.load())
                return StandbyEdit (*this, *standbyFilter(), false);
            changeInProgress.store (0);
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return {};
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

IrMatrixCell* FilterEngine::loadCell (const std::string& path, int row, int col)
{
    if (row < 0 || col < 0 || row >= numOutputs || col >= numInputs)
        return nullptr;
    StandbyEdit edit = beginStandbyEdit();
    if (! edit)
    {
        log ("Cell (" + std::to_string (row) + ", " + std::to_string (col) + ") not loaded: a filter change is still in progress.");
        return nullptr;
    }
    // The edit starts from the matrix that is currently playing, so cells that are not edited
    // carry over.
    edit.copyActiveMatrix();

    SoundFile file;
    if (file.open (path, SFM_READ) == nullptr || file.info.frames <= 0 || file.info.channels <= 0)
        return nullptr;
    file.readAll();
    const int frames = file.getBufferFrames();
    if (frames <= 0)
        return nullptr;
    if (file.info.channels > 1)
        log ("Cell (" + std::to_string (row) + ", " + std::to_string (col) + "): " + path + " has "
             + std::to_string (file.info.channels) + " channels, using the first.");

    FilterMT& standby = *edit.getFilter();
    IrMatrixCell* cell = standby.getIrMatrix().cell (row, col);
    cell->samples.resize (frames);
    for (int i = 0; i < frames; ++i)
        cell->samples.data[i] = file.getBuffer().data[i * file.info.channels];
    cell->name = path;
    cell->loaded = true;
    // Refresh the range, transform at unit gain, then commit, which publishes the change for the
    // audio thread.
    standby.getIrMatrix().updateRange();
    standby.updateIR (1.0f);
    edit.commit();
    return cell;
}

IrMatrixCell* FilterEngine::copyCell (int srcRow, int srcCol, int dstRow, int dstCol)
{
    // Every index must be within the matrix, and one min and one max test check all four.
    if (std::min ({ srcRow, srcCol, dstRow, dstCol }) < 0 || std::max (srcRow, dstRow) >= numOutputs
        || std::max (srcCol, dstCol) >= numInputs)
        return nullptr;
    StandbyEdit edit = beginStandbyEdit();
    if (! edit)
    {
        log ("Cell (" + std::to_string (dstRow) + ", " + std::to_string (dstCol) + ") not copied: a filter change is still in progress.");
        return nullptr;
    }
    edit.copyActiveMatrix();

    FilterMT& standby = *edit.getFilter();
    IrMatrix& matrix = standby.getIrMatrix();
    const IrMatrixCell& source = *matrix.cell (srcRow, srcCol);
    IrMatrixCell& target = *matrix.cell (dstRow, dstCol);
    // Copying a cell onto itself changes no samples, but the cell is still marked loaded and
    // republished.
    if (&source != &target)
    {
        if (target.samples.size != source.samples.size)
            target.samples.resize (source.samples.size);
        target.samples.copyFrom (source.samples);
        target.name = source.name;
    }
    target.loaded = true;
    matrix.updateRange();
    standby.updateIR (1.0f);
    edit.commit();
    return &target;
}

void FilterEngine::log (const std::string& line) const
{
    // With no logger set, the line is dropped.
    if (logger != nullptr)
        logger->logMessage (line);
}

} // namespace MN
