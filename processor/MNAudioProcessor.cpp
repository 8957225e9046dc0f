#include "processor/MNAudioProcessor.h"

#include "processor/StateChunk.h"

#include "engine/IrMatrixLoader.h"

#include <thread>

namespace
{
    constexpr int requestPollPeriodMs = 20;
    constexpr int restoreReloadPeriodMs = 100;
}

MNAudioProcessor::MNAudioProcessor()
    : juce::AudioProcessor (busLayout()),
      properties (*this)
{
    MN::UpdateFlags::clearAll();

    logger = MN::PluginLog::createForNewInstance();
    juce::Logger::writeToLog ("Created KTB engine");
    filterEngine.setLogger (logger);

    // Every parameter up to ZeroLatency; FilterAutoreload only matters when a file loads.
    for (int index = insIndex; index <= zeroLatencyIndex; ++index)
        getParameters()[index]->addListener (this);

    properties.setSampleRate ((float) getSampleRate());
    filterEngine.createFilters (properties);
}

MNAudioProcessor::~MNAudioProcessor()
{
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
void MNAudioProcessor::prepareToPlay (double, int samplesPerBlock)
{
    if (properties.getSamplesPerBlock() != samplesPerBlock)
    {
        properties.setSamplesPerBlock (samplesPerBlock);
        filterEngine.checkConfiguration (properties);
    }
}

void MNAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (! filterEngine.hasFilters() || isSuspended())
    {
        buffer.clear();
        return;
    }

    processingBlock.store (true, std::memory_order_release);

    const int channels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    // The host may give fewer channels than the matrix has: absent inputs are silent.
    const int inputs = juce::jmin (properties.getInputs(), channels);
    const int outputs = juce::jmin (properties.getOutputs(), channels);

    applyWetGain();

    auto* const* channelData = buffer.getArrayOfWritePointers();
    filterEngine.process (channelData, inputs, channelData, outputs, numSamples);

    // Channels past the outputs still hold their input (in-place buffer); a convolver
    // outputs only its convolution.
    for (int channel = outputs; channel < channels; ++channel)
        buffer.clear (channel, 0, numSamples);

    if ((filterEngine.getActiveStatus() & 2) != 0)
        requestFftSizeForBlock (numSamples);

    blockProcessed.store (true, std::memory_order_release);
    processingBlock.store (false, std::memory_order_release);
}

float MNAudioProcessor::wetGainFromDecibels (float gainDb) noexcept
{
    return gainDb > -100.0f ? std::pow (10.0f, gainDb * 0.05f) : 0.0f;
}

void MNAudioProcessor::applyWetGain() noexcept
{
    filterEngine.setWetGain (wetGainFromDecibels (properties.getWetGainDb()));
}

void MNAudioProcessor::requestFftSizeForBlock (int blockLength) noexcept
{
    audioThreadRequests.requestFftSize (2 * blockLength);
}

//==============================================================================
juce::AudioProcessorEditor* MNAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

//==============================================================================
void MNAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto tree = properties.getValueTreeState().copyState();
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
        properties.getValueTreeState().replaceState (juce::ValueTree::fromXml (*xml));
        restoringState = false;

        applyModeFallbackAfterRestore();
        filterEngine.checkConfiguration (properties);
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
void MNAudioProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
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
            applyZeroLatency (newValue >= 0.5f);
            break;
        default:
            log ("Parameter " + juce::String (parameterIndex) + " changed to " + juce::String (newValue));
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
    if (mode == MN::PropertiesBase::oneToOne && ! restoringState
        && properties.getInputs() != properties.getOutputs())
    {
        properties.getModeParameter() = MN::PropertiesBase::multi; // calls back here with Multi
        return;
    }

    log ("New mode selected -> " + juce::String (mode));

    // The mode decides how files are laid out and which cells play: the pair is
    // rebuilt for it, keeping the IRs.
    if (const auto* active = filterEngine.activeFilter(); active != nullptr && active->getMode() != mode)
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

void MNAudioProcessor::waitUntilNoBlockIsProcessing() const
{
    while (processingBlock.load (std::memory_order_acquire))
        std::this_thread::yield();
}

void MNAudioProcessor::rebuildFilters (bool keepMatrix)
{
    waitUntilNoBlockIsProcessing();

    if (isSuspended())
        return; // a rebuild is under way, or the host has suspended us

    suspendProcessing (true);

    if (keepMatrix)
        rebuildKeepingMatrix();
    else
        filterEngine.checkConfiguration (properties);

    filterEngine.setReconfigured();
    suspendProcessing (false);
}

void MNAudioProcessor::rebuildKeepingMatrix()
{
    // Keep the matrix that is heard next: a loaded change not yet taken over wins.
    MN::IrMatrix kept;
    std::string keptFile;
    auto* source = filterEngine.getNewFilterReady() != 0 ? filterEngine.standbyFilter() : filterEngine.activeFilter();
    if (source != nullptr)
    {
        filterEngine.activeFilter()->waitForJobs();
        source->getIrMatrix().moveTo (kept);
        keptFile = source->fileName;
    }

    filterEngine.createFilters (properties);

    auto* active = filterEngine.activeFilter();
    if (active != nullptr && kept.hasCells() && kept.getRows() == active->getNumOutputs()
        && kept.getCols() == active->getNumInputs())
    {
        kept.moveTo (active->getIrMatrix());
        active->fileName = keptFile;
        active->updateIR (1.0f);
    }
}

//==============================================================================
void MNAudioProcessor::timerCallback()
{
    if (! (blockProcessed && reloadPending))
        return;

    stopTimer();
    const auto path = properties.getLastPath();
    loadFilter (path);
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
        const auto path = change->path;
        loadFilter (path);
    }
}

int MNAudioProcessor::loadFilter (const juce::String& path)
{
    const int result = MN::loadNewMatrix (filterEngine, path.toStdString(), properties.getInputs(), properties.getOutputs());
    if (result == 0)
    {
        showAlert ("File Open Error...", "Multichannel format unsupported.");
        return 0;
    }

    properties.setLastPath (MN::PropertiesBase::multi, path);
    if (properties.getFilterAutoreload())
        startReloader (path);
    return result;
}

void MNAudioProcessor::showAlertIfPossible (const juce::String& title, const juce::String& message)
{
    // Hosts without a display (render farms, test hosts) get the log line only.
    juce::MessageManager::callAsync ([title, message] {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    });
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
MNAudioProcessor::AudioThreadRequests::AudioThreadRequests (MNAudioProcessor& owner)
    : processor (owner)
{
    startTimer (requestPollPeriodMs);
}

MNAudioProcessor::AudioThreadRequests::~AudioThreadRequests()
{
    stopTimer();
}

void MNAudioProcessor::AudioThreadRequests::timerCallback()
{
    if (const int fftSize = pendingFftSize.exchange (0, std::memory_order_acq_rel); fftSize > 0)
        processor.getProperties().setFftSize (fftSize);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MNAudioProcessor();
}
