/*
 * Implements Properties on top of one AudioProcessorValueTreeState: the parameters come from a
 * layout built from the host's block size, and every other setting is a property of the same state
 * tree, read and written only through getSetting and setSetting under treeLock. Block size, sample
 * rate, latency reporting and IR resampling are also mirrored in atomics. Each setter writes the
 * tree first and then refreshes its atomic from what the tree now reads back, clamped.
 * replaceState cleans a restored tree before the parameters take it and then reloads every atomic,
 * while copyState patches the block size into the copy it saves.
 */
#include "processor/Properties.h"

#include <cmath>

#include <algorithm>
#include <limits>

namespace MN
{
namespace
{
    const juce::Identifier sampleRateKey { "SampleRate" };
    const juce::Identifier samplesPerBlockKey { "SamplesPerBlock" };
    const juce::Identifier autoreloadPeriodKey { "FilterAutoreloadPeriod" };
    const juce::Identifier dropDownListKey { "DropDownList" };
    // Older states carry every file name their scans ever listed; nothing reads them.
    const juce::Identifier droppedMultiFilesListKey { "MultiFilesList" };
    const juce::Identifier guiSizeKey { "GuiSize" };
    const juce::Identifier reportLatencyKey { "ReportLatency" };
    const juce::Identifier resampleIrsKey { "ResampleIrs" };
    // A SOFA file's measurements chosen by direction, and the file they were chosen in.
    const juce::Identifier sofaDirectionsKey { "MultiSofaDirections" };
    const juce::Identifier sofaDirectionsFileKey { "MultiSofaDirectionsFile" };

    // Index 0, 1 and 2 follow the order of the MODE parameter's choices (Mono, Multi, One-to-One);
    // a mode outside that range is clamped, so it reads the nearest key instead of running off the
    // array.
    const juce::Identifier& lastPathKey (int mode)
    {
        static const juce::Identifier keys[] { "MonoLastPath", "MultiLastPath", "OneToOneLastPath" };
        return keys[juce::jlimit (0, 2, mode)];
    }

    constexpr int defaultSamplesPerBlock = 512;
    constexpr int maxSamplesPerBlock = 1 << 16;
    constexpr int defaultSampleRate = 48000;
    constexpr int defaultAutoreloadPeriodMs = 1000;
    // Packs width 1024 and height 850 the way getGuiSize unpacks them: (packed >> 16) & 0xffff
    // gives 1024, packed & 0xffff gives 850.
    constexpr int defaultGuiSize = 1024 * 65536 + 850;
    constexpr int largestFftSize = 8192;

    template <typename ParameterType>
    ParameterType* findParameter (juce::AudioProcessorValueTreeState& state, const char* id)
    {
        // Null when the id is missing or names a parameter of another type; the assertion catches
        // that only in debug builds, and release builds keep the null pointer.
        auto* parameter = dynamic_cast<ParameterType*> (state.getParameter (id));
        jassert (parameter != nullptr);
        return parameter;
    }
}

Properties::Properties (juce::AudioProcessor& processor)
    : valueTreeState (processor, nullptr, "PARAMETERS", createLayout (processor.getBlockSize()))
{
    // Matches the fallback createLayout uses: an unknown block size (0 or less) counts as 512,
    // giving a minimum of 1024, the same as the first FFT choice.
    minimumFftSize = processor.getBlockSize() > 0 ? 2 * processor.getBlockSize() : 1024;

    // Looked up after valueTreeState is built, since the parameters exist only once its layout has
    // been added to the processor.
    ins = findParameter<juce::AudioParameterInt> (valueTreeState, "INS");
    outs = findParameter<juce::AudioParameterInt> (valueTreeState, "OUTS");
    wetGain = findParameter<juce::AudioParameterFloat> (valueTreeState, "WGAIN");
    fftSize = findParameter<juce::AudioParameterChoice> (valueTreeState, "FFTSIZE");
    mode = findParameter<juce::AudioParameterChoice> (valueTreeState, "MODE");
    zeroLatency = findParameter<juce::AudioParameterBool> (valueTreeState, "ZeroLatency");
    filterAutoreload = findParameter<juce::AudioParameterBool> (valueTreeState, "FilterAutoreload");
}

juce::AudioProcessorValueTreeState::ParameterLayout Properties::createLayout (int processorBlockSize)
{
    const int blockSize = processorBlockSize > 0 ? processorBlockSize : 512;

    // Runs inside the member initialiser of valueTreeState; fftChoiceSizes and numFftChoices are
    // declared before it, so their default initialisers have already run and do not wipe what this
    // loop writes.
    juce::StringArray fftChoices;
    numFftChoices = 0;
    // Doubles from twice the block until 8192 is reached or eight choices exist. Block 512 gives
    // 1024, 2048, 4096, 8192; block 16 stops at eight choices, 32 through 4096; block 5000 gives
    // only 10000, because the first size already passes 8192.
    for (int size = 2 * blockSize; numFftChoices < maxFftChoices; size *= 2)
    {
        fftChoices.add (juce::String (size));
        fftChoiceSizes[(size_t) numFftChoices++] = size;
        if (size >= largestFftSize)
            break;
    }

    using namespace juce;
    return {
        std::make_unique<AudioParameterInt> (ParameterID { "INS", 1 }, "Inputs", 1, 64, 2,
                                             AudioParameterIntAttributes().withLabel ("Ins:")),
        std::make_unique<AudioParameterInt> (ParameterID { "OUTS", 1 }, "Outputs", 1, 64, 2,
                                             AudioParameterIntAttributes().withLabel ("Outs:")),
        std::make_unique<AudioParameterFloat> (ParameterID { "WGAIN", 1 }, "Output Gain",
                                               NormalisableRange<float> (-24.0f, 24.0f), 0.0f),
        std::make_unique<AudioParameterChoice> (ParameterID { "FFTSIZE", 1 }, "FFT:", fftChoices, 0),
        std::make_unique<AudioParameterChoice> (ParameterID { "MODE", 1 }, "Mode",
                                                StringArray { "Mono", "Multi", "One-to-One" }, 1),
        std::make_unique<AudioParameterBool> (ParameterID { "ZeroLatency", 1 }, "Enables zero-latency", false),
        std::make_unique<AudioParameterBool> (ParameterID { "FilterAutoreload", 1 }, "Autoreload current matrix", false),
    };
}

int Properties::getInputs() const { return ins->get(); }
int Properties::getOutputs() const { return outs->get(); }

int Properties::getFftSize() const
{
    // The loop above always adds at least one choice, so numFftChoices - 1 is never negative, and
    // the clamp keeps a stray index inside the filled part of the array.
    return fftChoiceSizes[(size_t) juce::jlimit (0, numFftChoices - 1, fftSize->getIndex())];
}

int Properties::getSamplesPerBlock() const { return samplesPerBlock.load (std::memory_order_acquire); }
int Properties::getSampleRate() const { return sampleRate.load (std::memory_order_acquire); }

int Properties::limitSamplesPerBlock (int block) noexcept
{
    // A restored chunk may hold any number, and zero latency builds an FFT of twice the block.
    return block < 1 ? defaultSamplesPerBlock : std::min (block, maxSamplesPerBlock);
}

int Properties::readSamplesPerBlock() const
{
    return limitSamplesPerBlock ((int) getSetting (samplesPerBlockKey, defaultSamplesPerBlock));
}

void Properties::noteSamplesPerBlock (int newSamplesPerBlock) noexcept
{
    hostGaveBlockSize.store (true, std::memory_order_release);
    samplesPerBlock.store (limitSamplesPerBlock (newSamplesPerBlock), std::memory_order_release);
}

void Properties::syncSamplesPerBlockSetting()
{
    const std::lock_guard<std::recursive_mutex> lock (treeLock);
    // Compares the clamped tree value with the atomic, so the tree is written only when a block
    // size noted elsewhere has not yet arrived in it.
    if (readSamplesPerBlock() != getSamplesPerBlock())
        setSetting (samplesPerBlockKey, getSamplesPerBlock());
}
int Properties::readSampleRate() const
{
    // A restored chunk may hold any number; converting one past int's range is undefined.
    const double rate = getSetting (sampleRateKey, defaultSampleRate);
    // A NaN fails both comparisons, and a negative or too-large rate fails one of them, so each of
    // these falls back to 48000.
    return rate >= 0.0 && rate <= (double) std::numeric_limits<int>::max() ? (int) rate : defaultSampleRate;
}
int Properties::getMode() const { return mode->getIndex(); }
bool Properties::getZeroLatency() const { return zeroLatency->get(); }
bool Properties::getFilterAutoreload() const { return filterAutoreload->get(); }
float Properties::getWetGainDb() const { return wetGain->get(); }

bool Properties::setFftSize (int n)
{
    // Refuses a size smaller than twice the block; it is not rounded up. With block 512, n = 1000
    // returns false and leaves the parameter as it was.
    if (n < minimumFftSize)
        return false;

    // Starts at the largest choice, so a size past every choice keeps it. With 1024 to 8192, n =
    // 3000 stops at index 2 (4096) and n = 20000 stays at index 3 (8192).
    int index = numFftChoices - 1;
    for (int i = 0; i < numFftChoices; ++i)
    {
        if (fftChoiceSizes[(size_t) i] >= n)
        {
            index = i;
            break;
        }
    }

    *fftSize = index; // notifies only when the index changes
    return true;
}

void Properties::setSamplesPerBlock (int newSamplesPerBlock)
{
    const std::lock_guard<std::recursive_mutex> lock (treeLock);
    // The tree keeps the value as given; the atomic is read back through readSamplesPerBlock, so
    // the engine sees it clamped. For example 0 is stored as 0 but used as 512.
    setSetting (samplesPerBlockKey, newSamplesPerBlock);
    hostGaveBlockSize.store (true, std::memory_order_release);
    samplesPerBlock.store (readSamplesPerBlock(), std::memory_order_release);
}

void Properties::setSampleRate (float newSampleRate)
{
    const std::lock_guard<std::recursive_mutex> lock (treeLock);
    setSetting (sampleRateKey, (double) newSampleRate);
    // The float is widened to double before storing; readSampleRate then turns it back into an
    // int, or into 48000 when it is out of range.
    sampleRate.store (readSampleRate(), std::memory_order_release);
}
int Properties::getAutoreloadPeriod() const { return (int) getSetting (autoreloadPeriodKey, defaultAutoreloadPeriodMs); }
void Properties::setAutoreloadPeriod (int periodMs) { setSetting (autoreloadPeriodKey, periodMs); }
bool Properties::getReportLatency() const { return reportLatency.load (std::memory_order_acquire); }

void Properties::setReportLatency (bool report)
{
    const std::lock_guard<std::recursive_mutex> lock (treeLock);
    setSetting (reportLatencyKey, report);
    reportLatency.store (report, std::memory_order_release);
}

bool Properties::getResampleIrs() const { return resampleIrs.load (std::memory_order_acquire); }

void Properties::setResampleIrs (bool resample)
{
    const std::lock_guard<std::recursive_mutex> lock (treeLock);
    setSetting (resampleIrsKey, resample);
    resampleIrs.store (resample, std::memory_order_release);
}

juce::String Properties::getLastPath() const
{
    return getSetting (lastPathKey (getMode()), juce::String()).toString();
}

void Properties::setLastPath (int modeIndex, const juce::String& path)
{
    // Out-of-range modes are ignored here, not clamped as lastPathKey would do, so they cannot
    // overwrite another mode's path.
    if (modeIndex >= 0 && modeIndex <= 2)
        setSetting (lastPathKey (modeIndex), path);
}

juce::String Properties::getSofaDirections (const juce::String& path) const
{
    const std::lock_guard<std::recursive_mutex> lock (treeLock);
    // Directions only count for the exact file they were saved with; any other path, or an empty
    // one, reads as none.
    if (path.isEmpty() || getSetting (sofaDirectionsFileKey, juce::String()).toString() != path)
        return {};
    return getSetting (sofaDirectionsKey, juce::String()).toString();
}

void Properties::setSofaDirections (const juce::String& path, const juce::String& directions)
{
    const std::lock_guard<std::recursive_mutex> lock (treeLock);
    auto& state = valueTreeState.state;
    // Clearing removes both keys instead of storing empty strings, so the saved state looks as it
    // did before directions were ever recorded.
    if (directions.isEmpty())
    {
        state.removeProperty (sofaDirectionsKey, nullptr);
        state.removeProperty (sofaDirectionsFileKey, nullptr);
        return;
    }
    setSetting (sofaDirectionsFileKey, path);
    setSetting (sofaDirectionsKey, directions);
}

juce::String Properties::getLastDirectory() const
{
    const auto path = getLastPath();
    // The later of the two separators wins: "C:\a/b.wav" gives "C:\a", and "x.wav" comes back
    // whole.
    const int separator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return separator < 0 ? path : path.substring (0, separator);
}

Properties::GuiSize Properties::getGuiSize() const
{
    const int packed = (int) getSetting (guiSizeKey, defaultGuiSize);
    return { (packed >> 16) & 0xffff, packed & 0xffff };
}

void Properties::setGuiSize (GuiSize size)
{
    // A size with zero or a negative side is dropped, so the stored size, or the default, stays in
    // place.
    if (size.width <= 0 || size.height <= 0)
        return;
    // Each side keeps only its low 16 bits, the same split getGuiSize undoes.
    setSetting (guiSizeKey, ((size.width & 0xffff) << 16) | (size.height & 0xffff));
}

juce::StringArray Properties::getDropDownList() const
{
    const auto text = getSetting (dropDownListKey, juce::String()).toString();
    // An empty or missing setting gives an empty list; otherwise each line of the stored text is
    // one folder.
    return text.isEmpty() ? juce::StringArray() : juce::StringArray::fromLines (text);
}

void Properties::setDropDownList (const juce::StringArray& folders)
{
    // A list of fewer than two folders is not written, so the previously saved list stays.
    if (folders.size() >= 2)
        setSetting (dropDownListKey, joinList (folders));
}

void Properties::removeFromDropDownList (const juce::String& folder)
{
    auto folders = getDropDownList();
    if (folders.isEmpty())
        return;

    // The match is case-sensitive; removing the last folder writes an empty string, which
    // getDropDownList reads back as an empty list.
    folders.removeString (folder, false);
    setSetting (dropDownListKey, joinList (folders));
}

juce::String Properties::joinList (const juce::StringArray& entries)
{
    return entries.joinIntoString ("\n");
}

juce::var Properties::getSetting (const juce::Identifier& key, const juce::var& fallback) const
{
    // The mutex is recursive because callers such as setSamplesPerBlock and replaceState already
    // hold treeLock when they come through here.
    const std::lock_guard<std::recursive_mutex> lock (treeLock);
    return valueTreeState.state.getProperty (key, fallback);
}

void Properties::setSetting (const juce::Identifier& key, const juce::var& value)
{
    const std::lock_guard<std::recursive_mutex> lock (treeLock);
    valueTreeState.state.setProperty (key, value, nullptr);
}

juce::ValueTree Properties::copyState()
{
    const std::lock_guard<std::recursive_mutex> lock (treeLock);
    // The value tree state's copyState writes the current parameter values into the tree before
    // copying it.
    auto copy = valueTreeState.copyState();
    // A block size noted on a host thread may not have reached the tree yet.
    if (limitSamplesPerBlock ((int) copy.getProperty (samplesPerBlockKey, defaultSamplesPerBlock)) != getSamplesPerBlock())
        copy.setProperty (samplesPerBlockKey, getSamplesPerBlock(), nullptr);
    return copy;
}

void Properties::replaceValuesThatAreNotNumbers (juce::ValueTree& state) const
{
    // A parameter holds whatever a damaged project says, and NaN passes every range check.
    for (auto child : state)
    {
        // Only PARAM children are looked at; infinities fail isfinite just as NaN does, and a
        // finite value is left as it is.
        if (! child.hasType ("PARAM") || std::isfinite ((double) child.getProperty ("value")))
            continue;
        // A child whose id matches no parameter keeps its bad value. convertFrom0to1 turns the
        // normalised default into the parameter's own units, for example 0 dB for the output gain.
        if (auto* parameter = valueTreeState.getParameter (child.getProperty ("id").toString()))
            child.setProperty ("value", parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
    }
}

void Properties::replaceState (const juce::ValueTree& newState)
{
    const std::lock_guard<std::recursive_mutex> lock (treeLock);
    // Works on a deep copy, so the caller's tree is never changed by the clean-up below.
    auto state = newState.createCopy();
    state.removeProperty (droppedMultiFilesListKey, nullptr);
    replaceValuesThatAreNotNumbers (state);
    // The saved block size stands in only until the host says; once it has,
    // the host's blocks are what the filters must take.
    const bool hostSaid = hostGaveBlockSize.load (std::memory_order_acquire);
    if (hostSaid)
        state.setProperty (samplesPerBlockKey, getSamplesPerBlock(), nullptr);
    valueTreeState.replaceState (state);
    if (! hostSaid)
        samplesPerBlock.store (readSamplesPerBlock(), std::memory_order_release);
    // These reads happen after replaceState, so the atomics follow the new tree; a missing latency
    // or resample setting reads as false.
    sampleRate.store (readSampleRate(), std::memory_order_release);
    reportLatency.store ((bool) getSetting (reportLatencyKey, false), std::memory_order_release);
    resampleIrs.store ((bool) getSetting (resampleIrsKey, false), std::memory_order_release);
}

} // namespace MN
