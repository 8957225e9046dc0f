#include "processor/MNAudioProcessor.h"

#include "editor/MNAudioProcessorEditor.h"
#include "editor/WindowSystem.h"

#include "processor/StateChunk.h"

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
    MN::UpdateFlags::clearAll();

    logger = MN::PluginLog::createForNewInstance();
    juce::Logger::writeToLog ("Created KTB engine");
    filterEngine.setLogger (logger);

    // Every parameter up to ZeroLatency; FilterAutoreload only matters when a file loads.
    for (int index = insIndex; index <= zeroLatencyIndex; ++index)
        getParameters()[index]->addListener (this);

    properties.setSampleRate ((float) getSampleRate());
    filterEngine.rebuild (currentSettings(), MN::MatrixOnRebuild::drop);
}

MNAudioProcessor::~MNAudioProcessor()
{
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
        .withInput ("Input64", juce::AudioChannelSet::discreteChannels (64), true)
        .withOutput ("Output64", juce::AudioChannelSet::discreteChannels (64), true);
}

//==============================================================================
void MNAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Only for the audio thread's deadline; the stored rate is the editor's business.
    preparedSampleRate.store (sampleRate > 0.0 ? sampleRate : 0.0);

    // The engine takes the host's block size at once, the value tree (the
    // message thread's) there.
    properties.noteSamplesPerBlock (samplesPerBlock);
    if (juce::MessageManager::existsAndIsCurrentThread())
        properties.syncSamplesPerBlockSetting();
    else
        deferredRequests.requestSettingsSync();

    // A new block size changes the filters only with zero latency; the IRs stay.
    filterEngine.rebuild (currentSettings(), MN::MatrixOnRebuild::keep);
}

void MNAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const BlockInProgress blockInProgress (threadInProcessBlock);

    if (! filterEngine.hasFilters() || isSuspended())
    {
        buffer.clear();
        return;
    }

    const int channels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    // The host may give fewer channels than the matrix has: absent inputs are silent.
    const int inputs = juce::jmin (properties.getInputs(), channels);
    const int outputs = juce::jmin (properties.getOutputs(), channels);

    applyWetGain();
    // An offline bounce waits for its workers however long they take; live audio must not.
    filterEngine.setRealtimeJobWait (isNonRealtime() ? 0.0 : juce::jmax (1.0, preparedSampleRate.load()));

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
        // The FFT follows the block size here: the host's blocks are longer than it said.
        if (blockLength > properties.getSamplesPerBlock())
        {
            properties.setSamplesPerBlock (blockLength);
            rebuildFilters (true);
        }
        return;
    }
    if (2 * blockLength > properties.getFftSize())
        properties.setFftSize (2 * blockLength); // the parameter's reaction rebuilds
}

//==============================================================================
juce::AudioProcessorEditor* MNAudioProcessor::createEditor()
{
    MN::prepareWindowSystem();
    return new MNAudioProcessorEditor (*this, properties.getValueTreeState());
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
        filterEngine.rebuild (currentSettings(), MN::MatrixOnRebuild::keep);
        if (mayReactHere())
            runDeferredReactions();
    }

    if (properties.getLastPath().isNotEmpty())
    {
        reloadPending = true;
        startTimer (restoreReloadPeriodMs);
    }

    zeroLatencyActive = properties.getZeroLatency();
    MN::UpdateFlags::refreshPending = true;
    MN::UpdateFlags::infoUpdatePending = true;
    MN::UpdateFlags::ioChangePending = true;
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
    MN::UpdateFlags::ioChangePending = true;
    MN::UpdateFlags::refreshPending = true;
}

void MNAudioProcessor::applyMode (int mode)
{
    if (mode == MN::PropertiesBase::oneToOne && properties.getInputs() != properties.getOutputs())
    {
        properties.getModeParameter() = MN::PropertiesBase::multi; // calls back here with Multi
        return;
    }

    log ("New mode selected -> " + juce::String (mode));

    // The mode decides how files are laid out and which cells play: the pair is
    // rebuilt for it, keeping the IRs.
    rebuildFilters (true);
    MN::UpdateFlags::modeChangePending = true;
}

void MNAudioProcessor::applyZeroLatency (bool enabled)
{
    if (enabled == zeroLatencyActive)
        return;

    const int fftSize = enabled ? 2 * properties.getSamplesPerBlock() : properties.getFftSize();
    log (juce::String ("Requested zeroLatency ") + (enabled ? "on" : "off") + " (fftSize -> " + juce::String (fftSize) + ")");
    rebuildFilters (true);
    zeroLatencyActive = enabled;
    MN::UpdateFlags::refreshPending = true;
}

void MNAudioProcessor::rebuildFilters (bool keepMatrix)
{
    if (filterEngine.rebuild (currentSettings(), keepMatrix ? MN::MatrixOnRebuild::keep : MN::MatrixOnRebuild::drop))
        filterEngine.setReconfigured();
}

//==============================================================================
void MNAudioProcessor::timerCallback()
{
    if (! (blockProcessed && reloadPending))
        return;

    // Another change still in flight: try again at a later tick rather than
    // hold the message thread while it waits. One stalled by stopped audio is
    // completed by the load itself.
    if (filterEngine.isChangeInFlight())
        return;
    const auto path = properties.getLastPath();
    if (loadFilter (path).isBusy())
        return;

    stopTimer();
    reloadPending = false;

    if (properties.getFilterAutoreload())
        startReloader (path);

    MN::UpdateFlags::refreshPending = true;
    MN::UpdateFlags::infoUpdatePending = true;
}

void MNAudioProcessor::handleMessage (const juce::Message& message)
{
    if (const auto* change = dynamic_cast<const MNFilterChangeMessage*> (&message))
    {
        // Posted before a stop or before another file was loaded: no longer wanted.
        if (! reloader.isThreadRunning() || change->path != reloader.getWatchedFile())
            return;
        const auto path = change->path;
        if (loadFilter (path).isLoaded())
            MN::UpdateFlags::refreshPending = true;
    }
}

MN::LoadResult MNAudioProcessor::loadFilter (const juce::String& path)
{
    auto result = MN::loadNewMatrix (filterEngine, path.toStdString(), properties.getInputs(), properties.getOutputs());
    if (result.isBusy())
        return result; // the file was not loaded, so it is not the last file either

    if (! result.isLoaded())
    {
        keepWarning ("File Open Error...", "Multichannel format unsupported.\n" + juce::String (result.reason));
        return result;
    }

    properties.setLastPath (MN::PropertiesBase::multi, path);
    if (properties.getFilterAutoreload())
        startReloader (path);
    return result;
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
    if (const int longest = processor.getFilterEngine().takeLongestRefusedBlock(); longest > 0)
        processor.growForLongBlocks (longest);
    reportWorkerTrouble();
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
