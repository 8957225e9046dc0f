#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

namespace MN::hosttest
{

using Signal = std::vector<std::vector<float>>;
using IrSet = std::vector<std::vector<std::vector<float>>>; // [output][input][sample]; empty cell = silent

constexpr int defaultBlockSize = 512;

/** The built bundle, loaded through JUCE's VST3 hosting as a host does. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::PluginDescription* descriptionOut = nullptr);

juce::AudioPluginInstance::HostedParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name);

/** The host's saved state for a plug-in whose own chunk carries these
    parameter values (plain, by ID) and one last-file setting. */
juce::MemoryBlock hostStateFor (const std::vector<std::pair<const char*, double>>& parameters,
                                const juce::String& lastPathKey, const juce::String& path);

/** Decaying noise IRs of `length` samples for every cell, or the diagonal only. */
IrSet makeIrs (int channels, int length, bool diagonalOnly, unsigned seed = 11);

/** Double-precision direct convolution, delayed like the plug-in. */
Signal reference (const Signal& input, const IrSet& irs, int delay);

/** Runs the host's message loop for a while, so the hosted plug-in's parameter
    changes reach it. */
void pumpHostMessages (int milliseconds);

/** Plays silence until a restored matrix file has had time to load and take
    over, then plays noise through the first `channels` channels and returns
    the worst error against the direct convolution, relative to its peak
    (infinity when any output sample is not finite). */
double relativeErrorOfRender (juce::AudioPluginInstance& plugin, const IrSet& irs, int fftSize, int blockSize = defaultBlockSize);

} // namespace MN::hosttest
