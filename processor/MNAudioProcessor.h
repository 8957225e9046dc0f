#pragma once

#include "engine/convolution/FilterEngine.h"
#include "engine/convolution/LoadResult.h"
#include "engine/files/MatrixLoadOptions.h"
#include "processor/EditorNotifier.h"
#include "processor/HeardBlockSize.h"
#include "processor/MatrixRequests.h"
#include "processor/MNFilterReloader.h"
#include "processor/PluginLog.h"
#include "processor/ProcessorEditorModel.h"
#include "processor/Properties.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <thread>

/** The plug-in's audio processor: identity, buses, parameters, state, and the
    block path into the filter engine.

    Threading: processBlock runs on the audio thread and never locks, allocates,
    logs or waits; only in an offline render, where no deadline holds, may its
    first block load a restored matrix file. Parameter changes made on the message thread are acted on at
    once; changes from any other thread (the audio thread above all, where VST3
    hosts deliver automation) are only recorded, lock-free, and acted on by the
    message thread a moment later. Rebuilds of the filter pair may run on any
    thread but the audio thread: the engine serialises them and keeps the
    audio thread out meanwhile.
*/
class MNAudioProcessor final : public juce::AudioProcessor,
                               public juce::MessageListener,
                               public juce::AudioProcessorParameter::Listener,
                               public juce::Timer
{
public:
    MNAudioProcessor();
    ~MNAudioProcessor() override;

    const juce::String getName() const override { return "vevidove"; }
    /** Only the 64-channel buses: a narrower layout is refused, so the host
        falls back to them (some hosts accept a narrower arrangement and then
        deliver every pin anyway, which the VST3 client answers with silence). */
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void handleMessage (const juce::Message& message) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override;

    using MatrixRequest = MN::MatrixRequests::Request;

    /** Message thread: loads one IR file as the whole matrix. A refusal is
        logged and shown with its reason; only a loaded file becomes the last file. */
    MN::LoadResult loadFilter (const juce::String& path);
    /** Any thread but the audio thread: path, in the current mode, is the
        newest matrix request from now on; older ones give way to it. A SOFA
        file keeps the directions it was last loaded with in Multi mode. */
    MatrixRequest requestMatrix (const juce::String& path);
    /** As above, with the SOFA directions to load path with (a layout's name
        or a direction list; empty: the file as it is). */
    MatrixRequest requestMatrix (const juce::String& path, const juce::String& sofaDirections);
    /** Any thread but the audio thread: the engine's half of loadFilter, the
        file read into the standby filter (no settings, windows or reloader);
        finishLoad follows on the message thread unless it was busy. A
        request overtaken before the standby came free reads nothing. */
    MN::LoadResult loadMatrixIntoEngine (const MatrixRequest& request);
    /** Message thread: the rest of loadFilter after a load that was not busy;
        the result of an overtaken request changes nothing (false). */
    bool finishLoad (const MatrixRequest& request, const MN::LoadResult& result);
    /** How matrix files and cell files are read now: resampled to the host's
        rate when the setting allows, otherwise as they are. */
    MN::MatrixLoadOptions matrixLoadOptions() const;
    /** Any thread but a real-time one: before an offline block, loads a
        restored matrix file that is still waiting, blocking meanwhile. */
    void loadRestoredMatrixNow();
    /** Message thread: what the last loaded matrix file is and the rates it
        was read at and plays at (a LoadResult's fileRate, playRate, source). */
    MN::LoadResult getLoadedMatrixInfo() const;
    /** Message thread: the inputs' names (a SOFA measurement's direction) of
        the matrix last loaded from filePath; empty when it has none or another file was loaded since. */
    juce::StringArray getInputNames (const juce::String& filePath) const;
    void startReloader (const juce::String& path);
    void stopReloader();

    /** Any thread but the audio thread: brings the filter pair in line with the
        parameters (nothing when it already is); the next swap after a rebuild
        is muted for N/2 samples. */
    void rebuildFilters (bool keepMatrix);
    /** Message thread: acts on the parameter changes recorded on other threads. */
    void runDeferredReactions();
    /** Audio thread: hands the current output gain to the engine. */
    void applyWetGain() noexcept;

    /** Message thread: after blocks longer than the filters take, makes room
        for blocks of blockLength samples: a larger FFT size, or with zero
        latency that block size. Only ever grows. */
    void growForLongBlocks (int blockLength);
    /** Message thread: with zero latency, builds the filters for the blocks
        the host delivers when they are shorter than it announced. */
    void followHeardBlockSize();

    /** The filters' delay in samples: N/2, one block with zero latency. */
    int getFilterDelay() const { return currentSettings().filterFftSize() / 2; }
    /** Any thread but the audio thread: tells the host the delay, or 0 when
        the user (or a project saved before the setting) asks not to. */
    void updateReportedLatency();
    /** Message thread: switches the delay report and tells the host. */
    void setReportLatency (bool report);

    MN::Properties& getProperties() noexcept { return properties; }
    /** What this instance's editors are told of. */
    MN::EditorNotifier& getEditorNotifier() noexcept { return editorNotifier; }
    /** What the editor's grid asks of this instance. */
    MN::EditorModel& getEditorModel() noexcept { return editorModel; }
    MN::FilterEngine& getFilterEngine() noexcept { return filterEngine; }
    const std::shared_ptr<MN::PluginLog>& getLogger() const noexcept { return logger; }
    bool isReloadPending() const noexcept { return reloadPending; }
    /** Any thread: parameter changes made on a host thread that the message thread has not acted on yet. */
    bool hasDeferredReactions() const noexcept { return deferredRequests.hasReactions(); }
    bool isZeroLatencyActive() const noexcept { return zeroLatencyActive; }
    MNFilterReloader& getReloader() noexcept { return reloader; }

    /** A warning for the user, kept for the editor to show: the processor opens
        no window of its own (a host may have no display, or many instances). */
    struct Warning
    {
        juce::String title;
        juce::String message;
        /** Counts the warnings so far; 0: none yet. */
        int number = 0;
    };
    /** Any thread: the last warning. */
    Warning getLastWarning() const;
    /** Any thread: the last warning when no editor has shown it yet; each
        warning is taken once, by whichever editor is open first. */
    bool takeUnshownWarning (Warning& warning);

    /** Also told of each warning as it is kept (tests). */
    using AlertFunction = std::function<void (const juce::String& title, const juce::String& message)>;
    void setAlertFunction (AlertFunction newAlert) { showAlert = std::move (newAlert); }

    /** linear = 10^(dB / 20) above -100 dB, silence at or below. */
    static float wetGainFromDecibels (float gainDb) noexcept;

private:
    /** Requests recorded lock-free on other threads (the audio thread above
        all) and carried out by the message thread. */
    class DeferredRequests final : private juce::Timer
    {
    public:
        explicit DeferredRequests (MNAudioProcessor& owner);
        ~DeferredRequests() override;
        void stop() { stopTimer(); }

        void requestSettingsSync() noexcept { pendingSettingsSync.store (true, std::memory_order_release); }
        /** Message thread: loads the changed file at a later tick, and again while busy. */
        void reloadSoon (const juce::String& path) { autoreloadRetryPath = path; }
        void recordReaction (int parameterIndex) noexcept { pendingReactions.fetch_or (1u << parameterIndex, std::memory_order_acq_rel); }
        /** The recorded parameter indices as bits, cleared. */
        uint32_t takeReactions() noexcept { return pendingReactions.exchange (0, std::memory_order_acq_rel); }
        bool hasReactions() const noexcept { return pendingReactions.load (std::memory_order_acquire) != 0; }

    private:
        void timerCallback() override;

        void reportWorkerTrouble();
        void retryPendingAutoreload();

        MNAudioProcessor& processor;
        std::atomic<uint32_t> pendingReactions { 0 };
        int priorityRefusalsReported = 0;
        juce::int64 lateBlocksReported = 0;
        juce::uint32 lastLateReportMs = 0;
        std::atomic<bool> pendingSettingsSync { false };
        juce::String autoreloadRetryPath;
        juce::uint32 lastAutoreloadTryMs = 0;
    };

    /** Marks the thread inside processBlock: nothing there may rebuild or log.
        An atomic rather than a thread-local, whose first use on a thread may
        allocate in a plug-in loaded at run time. */
    struct BlockInProgress
    {
        explicit BlockInProgress (std::atomic<std::thread::id>& slot) noexcept : mark (slot) { mark.store (std::this_thread::get_id()); }
        ~BlockInProgress() { mark.store (std::thread::id()); }
        std::atomic<std::thread::id>& mark;
    };
    static_assert (std::atomic<std::thread::id>::is_always_lock_free);

    static BusesProperties busLayout();

    enum ParameterIndex { insIndex = 0, outsIndex, wetGainIndex, fftSizeIndex, modeIndex, zeroLatencyIndex };

    void log (const juce::String& line);
    /** Parameter changes are acted on here only on the message thread outside a
        block and outside a state restore; elsewhere they are recorded. */
    bool mayReactHere() const noexcept;
    void reactToParameter (int parameterIndex);
    void reconfigureChannels (const juce::String& request, int newCount);
    void applyMode (int mode);
    void applyZeroLatency (bool enabled);
    void applyModeFallbackAfterRestore();
    MN::EngineSettings currentSettings() const;
    MN::MatrixOnRebuild matrixOnRebuild (bool keepMatrix) const noexcept;
    /** Any thread but the audio one: after the host's rate became newRate, the
        newest matrix request is read again for it, unless it already is. */
    void rereadForRate (int previousRate, int newRate);
    /** Any thread but the audio one: `path` (none when empty) is the newest
        request, which the timer, or an offline block, loads as the matrix. */
    void scheduleMatrixLoad (const juce::String& path);
    void scheduleMatrixLoad (const juce::String& path, const juce::String& sofaDirections);
    /** Message thread: says in the status line why the mode's matrix is silent, or takes that back (empty). */
    void showSilentMatrixReason (const juce::String& reason);
    void keepWarning (const juce::String& title, const juce::String& message);
    /** Message thread: what follows an autoreload's load that was not busy. */
    void finishReload (const MN::LoadResult& result);

    MN::Properties properties;
    MN::EditorNotifier editorNotifier;
    std::atomic<bool> blockProcessed { false };
    std::atomic<bool> reloadPending { false };
    std::atomic<bool> zeroLatencyActive { false };
    std::atomic<bool> restoringState { false };
    /** The mode the filter pair and the newest matrix request were made for. */
    std::atomic<int> pairMode { MN::PropertiesBase::multi };
    std::atomic<double> preparedSampleRate { 0.0 };
    std::atomic<std::thread::id> threadInProcessBlock {};
    MN::HeardBlockSize heardBlocks;
    std::mutex latencyLock;
    std::atomic<int> reportedLatency { 0 };
    /** With zero latency: the block size heard when shorter than announced; 0: the announced one. */
    std::atomic<int> zeroLatencyBlockSize { 0 };
    std::atomic<int> announcedBlockSize { 0 };
    MN::MatrixRequests matrixRequests;
    /** The scheduled file's load runs once, by the timer or by an offline block. */
    std::mutex restoreLoadLock;
    MatrixRequest scheduledRequest;
    bool restoreLoadedEarly = false;
    MN::LoadResult earlyRestoreResult;
    /** The rate the matrix's file was read for (0: none loaded). */
    std::atomic<int> matrixPlayRate { 0 };
    MN::LoadResult loadedMatrixInfo; // message thread
    juce::String loadedMatrixPath;   // message thread
    juce::String silentMatrixStatus; // message thread
    MNFilterReloader reloader;
    MN::FilterEngine filterEngine;
    std::shared_ptr<MN::PluginLog> logger;
    MN::ProcessorEditorModel editorModel { *this };
    DeferredRequests deferredRequests { *this };
    AlertFunction showAlert;
    mutable std::mutex warningLock;
    Warning lastWarning;
    int warningNumberShown = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MNAudioProcessor)
};
