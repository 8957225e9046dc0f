#pragma once

#include "processor/MNAudioProcessor.h"
#include "tests/engine/TestSupport.h"

#include <algorithm>

namespace MN::test
{

/** Plays input (one row per input channel, a whole number of blocks) through
    the processor block by block, as a host does; returns the first `outputs`
    output channels. */
inline MN::Test::Signal renderThroughProcessor (MNAudioProcessor& processor, const MN::Test::Signal& input, int outputs, int blockSize)
{
    const int channels = std::max ((int) input.size(), outputs);
    const int length = (int) input[0].size();
    MN::Test::Signal output ((size_t) outputs, std::vector<float> ((size_t) length));
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += blockSize)
    {
        buffer.clear();
        for (size_t c = 0; c < input.size(); ++c)
            buffer.copyFrom ((int) c, 0, input[c].data() + start, blockSize);
        processor.processBlock (buffer, midi);
        for (int c = 0; c < outputs; ++c)
            std::copy_n (buffer.getReadPointer (c), blockSize, output[(size_t) c].begin() + start);
    }
    return output;
}

} // namespace MN::test
