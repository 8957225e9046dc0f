#pragma once

#include "engine/convolution/PropertiesBase.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <mutex>

namespace MN
{

/** The plug-in's parameters and the settings saved with them, behind one typed interface.

    Threading: parameter reads are lock-free and may run on the audio thread.
    Settings live in the value tree, which hosts touch from several threads
    (prepareToPlay, saving and restoring the state): every access to it here
    takes one lock, never on the audio thread. The two settings the engine is
    built from (block size, sample rate) are also kept as atomics, so building
    filters never waits for that lock. The value tree is what the processor saves.
*/
class Properties final : public PropertiesBase
{
public:
    struct GuiSize
    {
        int width = 0;
        int height = 0;
    };

    /** Message thread: adds the parameters to the processor. */
    explicit Properties (juce::AudioProcessor& processor);

    int getInputs() const override;
    int getOutputs() const override;
    int getFftSize() const override;
    int getSamplesPerBlock() const override;
    int getSampleRate() const override;
    int getMode() const override;
    bool getZeroLatency() const override;

    /** Selects FFT size n through the parameter, which notifies its listeners on this
        thread. Sizes that are not a listed choice select the next larger one, so a
        host block of n/2 samples always fits; past the largest the largest is taken. */
    bool setFftSize (int n) override;

    bool getFilterAutoreload() const;
    float getWetGainDb() const;
    int getMinimumFftSize() const noexcept { return minimumFftSize; }

    /** Message thread: the host's block size, in the tree and for the engine. */
    void setSamplesPerBlock (int samplesPerBlock);
    /** Any thread: the host's block size for the engine at once; the tree, which
        the message thread's parameter timer also writes, takes it from
        syncSamplesPerBlockSetting, and a saved state always carries it. From
        then on a restored state's block size no longer replaces the host's. */
    void noteSamplesPerBlock (int samplesPerBlock) noexcept;
    /** Message thread: writes a block size noted on another thread into the tree. */
    void syncSamplesPerBlockSetting();
    void setSampleRate (float sampleRate);
    int getAutoreloadPeriod() const;
    void setAutoreloadPeriod (int periodMs);

    /** Whether the host is told the filter's delay. Off when the tree lacks the
        setting: projects saved before it stay where their users aligned them.
        Any thread: read without the tree's lock. */
    bool getReportLatency() const;
    void setReportLatency (bool report);

    /** Whether IR files at another sample rate are resampled to the host's on
        load rather than refused. Off when the tree lacks the setting, so a
        project saved before plays as it did. Any thread. */
    bool getResampleIrs() const;
    void setResampleIrs (bool resample);

    /** The last file of the current mode. */
    juce::String getLastPath() const;
    void setLastPath (int mode, const juce::String& path);
    /** The directions a SOFA file was last loaded with in Multi mode (a
        layout's name or a direction list), when path is that file; empty
        otherwise and in states saved before they existed. */
    juce::String getSofaDirections (const juce::String& path) const;
    /** Records the directions path was loaded with in Multi mode; empty
        directions leave nothing in the state. */
    void setSofaDirections (const juce::String& path, const juce::String& directions);
    /** getLastPath() up to its last path separator ('/' or '\\'), or the whole path without one. */
    juce::String getLastDirectory() const;

    GuiSize getGuiSize() const;
    /** Message thread: the window's size, kept in the saved state. */
    void setGuiSize (GuiSize size);

    juce::StringArray getDropDownList() const;
    void setDropDownList (const juce::StringArray& folders);
    void removeFromDropDownList (const juce::String& folder);

    /** Any thread but the audio thread: the whole tree, parameters flushed into it. */
    juce::ValueTree copyState();
    /** Any thread but the audio thread: replaces the tree; the parameters take
        its values and notify their listeners on this thread, under the lock. */
    void replaceState (const juce::ValueTree& newState);

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return valueTreeState; }
    juce::ValueTree getSettings() const { return valueTreeState.state; }

    juce::AudioParameterInt& getInsParameter() noexcept { return *ins; }
    juce::AudioParameterInt& getOutsParameter() noexcept { return *outs; }
    juce::AudioParameterFloat& getWetGainParameter() noexcept { return *wetGain; }
    juce::AudioParameterChoice& getFftSizeParameter() noexcept { return *fftSize; }
    juce::AudioParameterChoice& getModeParameter() noexcept { return *mode; }
    juce::AudioParameterBool& getZeroLatencyParameter() noexcept { return *zeroLatency; }
    juce::AudioParameterBool& getFilterAutoreloadParameter() noexcept { return *filterAutoreload; }

    static juce::String joinList (const juce::StringArray& entries);

private:
    /** Parameters of a restored tree whose value is not a number take their defaults. */
    void replaceValuesThatAreNotNumbers (juce::ValueTree& state) const;
    static constexpr int maxFftChoices = 8;

    juce::AudioProcessorValueTreeState::ParameterLayout createLayout (int processorBlockSize);
    juce::var getSetting (const juce::Identifier& key, const juce::var& fallback) const;
    void setSetting (const juce::Identifier& key, const juce::var& value);

    int minimumFftSize = 1024;
    std::array<int, maxFftChoices> fftChoiceSizes {};
    int numFftChoices = 0;

    static int limitSamplesPerBlock (int block) noexcept;
    int readSamplesPerBlock() const;
    int readSampleRate() const;

    mutable std::recursive_mutex treeLock;
    std::atomic<int> samplesPerBlock { 512 };
    std::atomic<bool> hostGaveBlockSize { false };
    std::atomic<int> sampleRate { 48000 };
    // Read where parameter listeners run, which must not wait for the tree's lock.
    std::atomic<bool> reportLatency { false };
    std::atomic<bool> resampleIrs { false };
    juce::AudioProcessorValueTreeState valueTreeState;

    juce::AudioParameterInt* ins = nullptr;
    juce::AudioParameterInt* outs = nullptr;
    juce::AudioParameterFloat* wetGain = nullptr;
    juce::AudioParameterChoice* fftSize = nullptr;
    juce::AudioParameterChoice* mode = nullptr;
    juce::AudioParameterBool* zeroLatency = nullptr;
    juce::AudioParameterBool* filterAutoreload = nullptr;
};

} // namespace MN
