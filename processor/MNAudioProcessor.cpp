#include "processor/MNAudioProcessor.h"

#include "editor/MNAudioProcessorEditor.h"
#include "editor/WindowSystem.h"

#include "processor/StateChunk.h"

#include "engine/files/DirectionRequest.h"
#include "engine/files/IrMatrixLoader.h"

namespace
{
    constexpr int requestPollPeriodMs = 20;
    constexpr int restoreReloadPeriodMs = 100;
}

MNAudioProcessor::MNAudioProcessor()
    : juce::AudioProcessor (busLayout()),
      properties (*this)
{
    // Before this plug-in's copy of the GUI library first meets the display.
    MN::prepareWindowSystem();

    logger = MN::PluginLog::createForNewInstance();
    juce::Logger::writeToLog ("Created KTB engine");
    filterEngine.setLogger (logger);

    // Every parameter up to ZeroLatency; FilterAutoreload only matters when a file loads.
    for (int index = insIndex; index <= zeroLatencyIndex; ++index)
        getParameters()[index]->addListener (this);

    properties.setSampleRate ((float) getSampleRate());
    // New instances tell the host their delay and resample IRs; a restored state
    // without these settings does neither.
    properties.setReportLatency (true);
    properties.setResampleIrs (true);
    filterEngine.rebuild (currentSettings(), MN::MatrixOnRebuild::drop);
    updateReportedLatency();
}

MNAudioProcessor::~MNAudioProcessor()
{
    // A load an editor asked for may be running on the model's worker.
    editorModel.stopJobs();
    deferredRequests.stop();
    stopTimer();
    stopReloader();

    for (auto* parameter : getParameters())
        parameter->removeListener (this);

    filterEngine.setLogger (nullptr);
    logger.reset();
}

juce::AudioProcessor::BusesProperties MNAudioProcessor::busLayout()
{
    return BusesProperties()
        .withInput ("Input64", juce::AudioChannelSet::discreteChannels (MN::EngineSettings::maxChannels), true)
        .withOutput ("Output64", juce::AudioChannelSet::discreteChannels (MN::EngineSettings::maxChannels), true);
}

bool MNAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return layout.inputBuses.size() == 1 && layout.outputBuses.size() == 1
        && layout.getMainInputChannels() == MN::EngineSettings::maxChannels
        && layout.getMainOutputChannels() == MN::EngineSettings::maxChannels;
}

MN::EngineSettings MNAudioProcessor::currentSettings() const
{
    auto settings = MN::EngineSettings::from (properties);
    if (const int heard = zeroLatencyBlockSize.load(); heard > 0 && heard < settings.samplesPerBlock)
        settings.samplesPerBlock = heard;
    return settings;
}

//==============================================================================
void MNAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Only for the audio thread's deadline and the rate files are read at; the
    // stored rate is the editor's business.
    const double previousRate = preparedSampleRate.exchange (sampleRate > 0.0 ? sampleRate : 0.0);
    rereadForRate (juce::roundToInt (previousRate), juce::roundToInt (sampleRate));

    // Hosts prepare again with the same maximum (to change latency, say): the
    // block size heard so far still holds then, and only then.
    if (announcedBlockSize.exchange (samplesPerBlock) != samplesPerBlock)
    {
        zeroLatencyBlockSize = 0;
        heardBlocks.reset();
    }

    // The engine takes the host's block size at once, the value tree (the
    // message thread's) there.
    properties.noteSamplesPerBlock (samplesPerBlock);
    if (juce::MessageManager::existsAndIsCurrentThread())
        properties.syncSamplesPerBlockSetting();
    else
        deferredRequests.requestSettingsSync();

    // A new block size changes the filters only with zero latency; the IRs stay.
    filterEngine.rebuild (currentSettings(), matrixOnRebuild (true));
    updateReportedLatency();
}

void MNAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // An offline render must not play a block without the restored matrix;
    // its thread may wait for the file, a real-time one never does.
    if (isNonRealtime() && reloadPending.load())
        loadRestoredMatrixNow();

    const BlockInProgress blockInProgress (threadInProcessBlock);

    if (! filterEngine.hasFilters() || isSuspended())
    {
        buffer.clear();
        return;
    }

    const int channels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    heardBlocks.note (numSamples);
    // The host may give fewer channels than the matrix has: absent inputs are silent.
    const int inputs = juce::jmin (properties.getInputs(), channels);
    const int outputs = juce::jmin (properties.getOutputs(), channels);

    applyWetGain();
    // An offline bounce waits for its workers however long they take; live audio must not.
    filterEngine.setRealtimeJobWait (isNonRealtime() ? 0.0 : juce::jmax (1.0, preparedSampleRate.load()));
    // An offline render keeps the delay the host was told from its first block to its last.
    filterEngine.setLongBlocksSplit (isNonRealtime());

    auto* const* channelData = buffer.getArrayOfWritePointers();
    filterEngine.process (channelData, inputs, channelData, outputs, numSamples);

    // Channels past the outputs still hold their input (in-place buffer); a convolver
    // outputs only its convolution.
    for (int channel = outputs; channel < channels; ++channel)
        buffer.clear (channel, 0, numSamples);

    blockProcessed.store (true, std::memory_order_release);
}

float MNAudioProcessor::wetGainFromDecibels (float gainDb) noexcept
{
    return gainDb > -100.0f ? std::pow (10.0f, gainDb * 0.05f) : 0.0f;
}

void MNAudioProcessor::applyWetGain() noexcept
{
    filterEngine.setWetGain (wetGainFromDecibels (properties.getWetGainDb()));
}

void MNAudioProcessor::growForLongBlocks (int blockLength)
{
    if (properties.getZeroLatency())
    {
        if (blockLength > currentSettings().samplesPerBlock)
        {
            if (blockLength > properties.getSamplesPerBlock())
            {
                // The FFT follows the block size here: the host's blocks are longer than it said.
                zeroLatencyBlockSize = 0;
                properties.setSamplesPerBlock (blockLength);
            }
            else
            {
                zeroLatencyBlockSize = blockLength;
            }
            rebuildFilters (true);
        }
        return;
    }
    if (2 * blockLength > properties.getFftSize())
        properties.setFftSize (2 * blockLength); // the parameter's reaction rebuilds
}

void MNAudioProcessor::followHeardBlockSize()
{
    // An offline render keeps its delay from start to end.
    if (! properties.getZeroLatency() || isNonRealtime())
        return;
    const int heard = heardBlocks.settledLongest();
    if (heard <= 0 || heard >= currentSettings().samplesPerBlock)
        return;

    zeroLatencyBlockSize = heard;
    log ("Zero latency follows the host's blocks of " + juce::String (heard) + " samples (fftSize -> "
         + juce::String (2 * heard) + ")");
    rebuildFilters (true);
}

void MNAudioProcessor::updateReportedLatency()
{
    // Rebuilds run on host threads and on the message thread: only a real
    // change is written, one writer at a time, and JUCE's plain field is never
    // read here while another thread may write it.
    const std::lock_guard<std::mutex> lock (latencyLock);
    const int wanted = properties.getReportLatency() ? getFilterDelay() : 0;
    if (reportedLatency.exchange (wanted) != wanted)
        setLatencySamples (wanted);
}

void MNAudioProcessor::setReportLatency (bool report)
{
    properties.setReportLatency (report);
    log (juce::String ("Delay reported to the host: ") + (report ? juce::String (getFilterDelay()) + " samples" : "0 (off)"));
    updateReportedLatency();
}

//==============================================================================
juce::AudioProcessorEditor* MNAudioProcessor::createEditor()
{
    MN::prepareWindowSystem();
    return new MNAudioProcessorEditor (*this, editorModel, properties.getValueTreeState());
}

//==============================================================================
void MNAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto tree = properties.copyState();
    if (const auto xml = tree.createXml())
        MN::StateChunk::write (*xml, destData);
}

void MNAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = MN::StateChunk::read (data, sizeInBytes);

    if (xml != nullptr && xml->hasTagName (properties.getValueTreeState().state.getType()))
    {
        // Parameters arrive one by one in the tree's order; rules that relate
        // several of them apply to the restored whole, not to each step.
        restoringState = true;
        properties.replaceState (juce::ValueTree::fromXml (*xml));
        restoringState = false;

        applyModeFallbackAfterRestore();
        filterEngine.takeLongestRefusedBlock(); // seen under the state just replaced
        filterEngine.rebuild (currentSettings(), matrixOnRebuild (true));
        pairMode = properties.getMode();
        if (mayReactHere())
            runDeferredReactions();
    }

    scheduleMatrixLoad (properties.getLastPath());

    zeroLatencyActive = properties.getZeroLatency();
    updateReportedLatency();
    editorNotifier.notify (MN::EditorNotifier::matrixChanged | MN::EditorNotifier::infoChanged | MN::EditorNotifier::channelsChanged);
}

void MNAudioProcessor::applyModeFallbackAfterRestore()
{
    if (properties.getMode() == MN::PropertiesBase::oneToOne && properties.getInputs() != properties.getOutputs())
        properties.getModeParameter() = MN::PropertiesBase::multi;
}

//==============================================================================
bool MNAudioProcessor::mayReactHere() const noexcept
{
    return threadInProcessBlock.load() != std::this_thread::get_id() && ! restoringState.load()
        && juce::MessageManager::existsAndIsCurrentThread();
}

void MNAudioProcessor::parameterValueChanged (int parameterIndex, float)
{
    if (parameterIndex < insIndex || parameterIndex > zeroLatencyIndex)
        return;
    if (mayReactHere())
        reactToParameter (parameterIndex);
    else
        deferredRequests.recordReaction (parameterIndex);
}

void MNAudioProcessor::runDeferredReactions()
{
    const uint32_t pending = deferredRequests.takeReactions();
    for (int index = insIndex; index <= zeroLatencyIndex; ++index)
        if ((pending & (1u << index)) != 0)
            reactToParameter (index);
}

void MNAudioProcessor::reactToParameter (int parameterIndex)
{
    // Reactions read the parameters' current values: a burst of changes is acted on once.
    switch (parameterIndex)
    {
        case insIndex:
            reconfigureChannels ("Requested new inputs -> ", properties.getInputs());
            break;
        case outsIndex:
            reconfigureChannels ("Requested new outputs -> ", properties.getOutputs());
            break;
        case fftSizeIndex:
            log ("Requested new fftSize -> " + juce::String (properties.getFftSize()));
            rebuildFilters (true);
            break;
        case modeIndex:
            applyMode (properties.getMode());
            break;
        case zeroLatencyIndex:
            applyZeroLatency (properties.getZeroLatency());
            break;
        default:
            log ("Parameter " + juce::String (parameterIndex) + " changed to "
                 + juce::String (getParameters()[parameterIndex]->getValue()));
            break;
    }
}

void MNAudioProcessor::reconfigureChannels (const juce::String& request, int newCount)
{
    log (request + juce::String (newCount));
    rebuildFilters (false);
    editorNotifier.notify (MN::EditorNotifier::channelsChanged | MN::EditorNotifier::matrixChanged);
}

void MNAudioProcessor::applyMode (int mode)
{
    if (mode == MN::PropertiesBase::oneToOne && properties.getInputs() != properties.getOutputs())
    {
        properties.getModeParameter() = MN::PropertiesBase::multi; // calls back here with Multi
        return;
    }

    log ("New mode selected -> " + juce::String (mode));
    editorNotifier.notify (MN::EditorNotifier::modeChanged | MN::EditorNotifier::matrixChanged);
    // A restore has built the pair for this mode and scheduled its file already.
    if (pairMode.exchange (mode) == mode)
        return;

    // The mode decides how files are laid out and which cells play: another
    // mode's IRs mean another matrix. The pair starts silent and the mode's
    // own file is read again; this request overtakes any older one first, so
    // no load still running for the old mode lands after the rebuild.
    const juce::String path = mode == MN::PropertiesBase::mono ? juce::String() : properties.getLastPath();
    scheduleMatrixLoad (path);
    rebuildFilters (false);
    if (path.isNotEmpty())
        showSilentMatrixReason ({});
    else
        showSilentMatrixReason (mode == MN::PropertiesBase::mono ? "Mono mode: the matrix is silent until files are dropped on its cells."
                                                                 : "No file loaded in this mode yet: the matrix is silent.");
}

void MNAudioProcessor::applyZeroLatency (bool enabled)
{
    if (enabled == zeroLatencyActive)
        return;

    if (enabled)
        heardBlocks.reset(); // the host's blocks may have shrunk since they were last measured
    const int fftSize = enabled ? 2 * currentSettings().samplesPerBlock : properties.getFftSize();
    log (juce::String ("Requested zeroLatency ") + (enabled ? "on" : "off") + " (fftSize -> " + juce::String (fftSize) + ")");
    rebuildFilters (true);
    zeroLatencyActive = enabled;
    editorNotifier.notify (MN::EditorNotifier::matrixChanged);
}

MN::MatrixOnRebuild MNAudioProcessor::matrixOnRebuild (bool keepMatrix) const noexcept
{
    // IRs mean a matrix only in the mode they were read for: in another one's
    // layout they would play until that mode's file is read (a mode change
    // still waiting for the message thread, or restored with the state).
    return keepMatrix && properties.getMode() == pairMode.load() ? MN::MatrixOnRebuild::keep : MN::MatrixOnRebuild::drop;
}

void MNAudioProcessor::rebuildFilters (bool keepMatrix)
{
    if (filterEngine.rebuild (currentSettings(), matrixOnRebuild (keepMatrix)))
        filterEngine.setReconfigured();
    updateReportedLatency();
}

//==============================================================================
void MNAudioProcessor::timerCallback()
{
    MatrixRequest request;
    MN::LoadResult result;
    bool loadedEarly = false;
    {
        // An offline block loading the file holds the lock: look again at the next tick.
        std::unique_lock<std::mutex> lock (restoreLoadLock, std::try_to_lock);
        if (! lock.owns_lock())
            return;
        if (! reloadPending)
        {
            stopTimer();
            return;
        }
        request = scheduledRequest;
        loadedEarly = restoreLoadedEarly;
        if (loadedEarly)
            result = earlyRestoreResult;
    }

    if (! loadedEarly)
    {
        if (! blockProcessed)
            return;
        // Another change still in flight: try again at a later tick rather than
        // hold the message thread while it waits. One stalled by stopped audio is
        // completed by the load itself.
        if (filterEngine.isChangeInFlight())
            return;
        // Outside the lock: a host thread scheduling a newer request meanwhile
        // (a rate change) does not wait for this load.
        result = loadMatrixIntoEngine (request);
        if (result.isBusy())
            return;
    }

    {
        const std::lock_guard<std::mutex> lock (restoreLoadLock);
        if (scheduledRequest.number != request.number)
            return; // a newer one was scheduled meanwhile: its own tick follows
        reloadPending = false;
        restoreLoadedEarly = false;
    }

    stopTimer();
    finishLoad (request, result);

    editorNotifier.notify (MN::EditorNotifier::matrixChanged | MN::EditorNotifier::infoChanged);
}

void MNAudioProcessor::loadRestoredMatrixNow()
{
    const std::lock_guard<std::mutex> lock (restoreLoadLock);
    if (! reloadPending || restoreLoadedEarly)
        return;
    auto result = loadMatrixIntoEngine (scheduledRequest);
    if (result.isBusy())
        return; // the next block tries again
    earlyRestoreResult = std::move (result);
    restoreLoadedEarly = true; // the timer tells the rest of the plug-in
}

namespace
{
const juce::String reloadingStatus = "Reloading filter...";
} // namespace

void MNAudioProcessor::handleMessage (const juce::Message& message)
{
    if (const auto* change = dynamic_cast<const MNFilterChangeMessage*> (&message))
    {
        // Posted before a stop or before another file was loaded: no longer wanted.
        if (! reloader.isThreadRunning() || change->path != reloader.getWatchedFile())
            return;
        // Said first; the load follows at the next tick of the deferred
        // requests, so that an open window can show the notice meanwhile.
        log (reloadingStatus);
        editorNotifier.pushStatus (reloadingStatus);
        deferredRequests.reloadSoon (change->path);
    }
}

void MNAudioProcessor::finishReload (const MN::LoadResult& result)
{
    if (result.isLoaded())
    {
        log ("Filter reloaded.");
        editorNotifier.notify (MN::EditorNotifier::matrixChanged);
    }
    editorNotifier.popStatus (reloadingStatus);
}

MN::MatrixLoadOptions MNAudioProcessor::matrixLoadOptions() const
{
    MN::MatrixLoadOptions options;
    options.resample = properties.getResampleIrs();
    // Without resampling a file is read as it is, as it always was.
    if (const double rate = preparedSampleRate.load(); options.resample && rate > 0.0)
        options.targetRate = juce::roundToInt (rate);
    return options;
}

MNAudioProcessor::MatrixRequest MNAudioProcessor::requestMatrix (const juce::String& path)
{
    const int mode = properties.getMode();
    return matrixRequests.make (path, mode, mode == MN::PropertiesBase::multi ? properties.getSofaDirections (path) : juce::String());
}

MNAudioProcessor::MatrixRequest MNAudioProcessor::requestMatrix (const juce::String& path, const juce::String& sofaDirections)
{
    return matrixRequests.make (path, properties.getMode(), sofaDirections);
}

MN::LoadResult MNAudioProcessor::loadMatrixIntoEngine (const MatrixRequest& request)
{
    auto options = matrixLoadOptions();
    if (request.sofaDirections.isNotEmpty())
    {
        std::string error;
        if (! MN::parseDirectionRequest (request.sofaDirections.toStdString(), options.sofa.directions, error))
            return MN::LoadResult::refused (request.path.toStdString() + ": its directions \"" + request.sofaDirections.toStdString()
                                            + "\" cannot be read: " + error);
    }
    auto result = MN::loadNewMatrix (filterEngine, request.path.toStdString(), properties.getInputs(), properties.getOutputs(),
                                     options, [this, request] { return matrixRequests.isNewest (request); });
    if (result.isLoaded())
        matrixPlayRate.store (result.playRate > 0 ? result.playRate : result.fileRate);
    return result;
}

void MNAudioProcessor::rereadForRate (int previousRate, int newRate)
{
    if (! properties.getResampleIrs())
        return; // files are read at their own rate, whatever the host's
    const int playing = matrixPlayRate.load();
    const bool rateChanged = previousRate > 0 && newRate != previousRate;
    if (! rateChanged && (playing <= 0 || newRate == playing))
        return;
    // The newest request, not the last file loaded: a load still on its way
    // was read for the old rate, and a file loaded before it is no longer wanted.
    if (const auto wanted = matrixRequests.newest(); wanted.path.isNotEmpty())
        scheduleMatrixLoad (wanted.path, wanted.sofaDirections);
}

void MNAudioProcessor::scheduleMatrixLoad (const juce::String& path)
{
    scheduleMatrixLoad (path, properties.getMode() == MN::PropertiesBase::multi ? properties.getSofaDirections (path) : juce::String());
}

void MNAudioProcessor::scheduleMatrixLoad (const juce::String& path, const juce::String& sofaDirections)
{
    {
        const std::lock_guard<std::mutex> lock (restoreLoadLock);
        scheduledRequest = requestMatrix (path, sofaDirections);
        restoreLoadedEarly = false;
        reloadPending = path.isNotEmpty();
    }
    if (path.isNotEmpty())
        startTimer (restoreReloadPeriodMs);
}

void MNAudioProcessor::showSilentMatrixReason (const juce::String& reason)
{
    if (silentMatrixStatus.isNotEmpty())
        editorNotifier.popStatus (silentMatrixStatus);
    silentMatrixStatus = reason;
    if (reason.isNotEmpty())
        editorNotifier.pushStatus (reason);
}

MN::LoadResult MNAudioProcessor::getLoadedMatrixInfo() const
{
    return loadedMatrixInfo;
}

juce::StringArray MNAudioProcessor::getInputNames (const juce::String& filePath) const
{
    juce::StringArray names;
    if (filePath.isNotEmpty() && filePath == loadedMatrixPath)
        for (const auto& name : loadedMatrixInfo.inputNames)
            names.add (juce::String::fromUTF8 (name.c_str()));
    return names;
}

MN::LoadResult MNAudioProcessor::loadFilter (const juce::String& path)
{
    const auto request = requestMatrix (path);
    auto result = loadMatrixIntoEngine (request);
    if (! result.isBusy()) // a busy file was not loaded, so it is not the last file either
        finishLoad (request, result);
    return result;
}

bool MNAudioProcessor::finishLoad (const MatrixRequest& request, const MN::LoadResult& result)
{
    // Overtaken: what it loaded, or why it did not, no longer concerns anyone.
    if (! matrixRequests.isNewest (request))
        return false;
    if (! result.isLoaded())
    {
        keepWarning ("File Open Error...", "Multichannel format unsupported.\n" + juce::String (result.reason));
        return true;
    }

    loadedMatrixInfo = result;
    loadedMatrixPath = request.path;
    // The file is the last file of the mode it was read in, and of no other;
    // in Multi mode with the directions it was read with.
    properties.setLastPath (request.mode, request.path);
    if (request.mode == MN::PropertiesBase::multi)
        properties.setSofaDirections (request.path, request.sofaDirections);
    showSilentMatrixReason ({});
    if (properties.getFilterAutoreload())
        startReloader (request.path);
    return true;
}

void MNAudioProcessor::keepWarning (const juce::String& title, const juce::String& message)
{
    {
        const std::lock_guard<std::mutex> lock (warningLock);
        lastWarning = { title, message, lastWarning.number + 1 };
    }
    if (showAlert)
        showAlert (title, message);
}

bool MNAudioProcessor::takeUnshownWarning (Warning& warning)
{
    const std::lock_guard<std::mutex> lock (warningLock);
    if (lastWarning.number <= warningNumberShown)
        return false;
    warningNumberShown = lastWarning.number;
    warning = lastWarning;
    return true;
}

MNAudioProcessor::Warning MNAudioProcessor::getLastWarning() const
{
    const std::lock_guard<std::mutex> lock (warningLock);
    return lastWarning;
}

void MNAudioProcessor::startReloader (const juce::String& path)
{
    log ("Starting filter reloader...");
    if (reloader.isThreadRunning())
        reloader.stopAndWait();

    reloader.watchFile (path, properties.getAutoreloadPeriod());
    reloader.setTarget (this);
    reloader.start (-1);
}

void MNAudioProcessor::stopReloader()
{
    reloader.stop();
}

void MNAudioProcessor::log (const juce::String& line)
{
    if (logger != nullptr)
        logger->logMessage (line);
}

//==============================================================================
MNAudioProcessor::DeferredRequests::DeferredRequests (MNAudioProcessor& owner)
    : processor (owner)
{
    startTimer (requestPollPeriodMs);
}

MNAudioProcessor::DeferredRequests::~DeferredRequests()
{
    stopTimer();
}

void MNAudioProcessor::DeferredRequests::timerCallback()
{
    if (pendingSettingsSync.exchange (false, std::memory_order_acq_rel))
        processor.getProperties().syncSamplesPerBlockSetting();
    processor.runDeferredReactions();
    // Not while an offline render runs: it must keep its delay; growing waits for real time.
    if (! processor.isNonRealtime())
        if (const int longest = processor.getFilterEngine().takeLongestRefusedBlock(); longest > 0)
            processor.growForLongBlocks (longest);
    processor.followHeardBlockSize();
    retryPendingAutoreload();
    reportWorkerTrouble();
}

void MNAudioProcessor::DeferredRequests::retryPendingAutoreload()
{
    constexpr juce::uint32 retryPeriodMs = 250;
    const auto nowMs = juce::Time::getMillisecondCounter();
    if (autoreloadRetryPath.isEmpty() || nowMs - lastAutoreloadTryMs < retryPeriodMs)
        return;
    lastAutoreloadTryMs = nowMs;

    auto& reloader = processor.getReloader();
    // Stopped, or watching another file since: that retry is no longer wanted.
    if (! reloader.isThreadRunning() || autoreloadRetryPath != reloader.getWatchedFile())
    {
        autoreloadRetryPath.clear();
        processor.editorNotifier.popStatus (reloadingStatus);
        return;
    }
    if (processor.getFilterEngine().isChangeInFlight())
        return;
    const auto result = processor.loadFilter (autoreloadRetryPath);
    if (result.isBusy())
        return;
    autoreloadRetryPath.clear();
    processor.finishReload (result);
}

void MNAudioProcessor::DeferredRequests::reportWorkerTrouble()
{
    auto& engine = processor.getFilterEngine();
    if (const int refusals = engine.getWorkerPriorityRefusals(); refusals > priorityRefusalsReported)
    {
        priorityRefusalsReported = refusals;
        processor.log ("Worker threads could not take the audio thread's priority; they keep their own.");
    }

    // At most one line every ten seconds, however long an overload lasts.
    const auto late = (juce::int64) engine.getLateJobBlocks();
    const auto nowMs = juce::Time::getMillisecondCounter();
    if (late > lateBlocksReported && (lateBlocksReported == 0 || nowMs - lastLateReportMs >= 10000))
    {
        processor.log ("Audio blocks cut short waiting for a worker thread: " + juce::String (late) + " so far.");
        lateBlocksReported = late;
        lastLateReportMs = nowMs;
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MNAudioProcessor();
}
