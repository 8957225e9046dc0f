/*
 * Shared helpers for the host tests. loadPlugin finds the one plug-in type in the built bundle and
 * creates it through JUCE's VST3 hosting at 48 kHz and the default block size. hostStateFor builds
 * a saved state around the plug-in's own chunk. makeIrs and reference produce test impulse
 * responses and the exact output expected from them. relativeErrorOfRender feeds seeded noise
 * through a loaded instance and scores the result against reference.
 */
#include "HostSupport.h"


#include <cmath>
#include <limits>
#include <random>

namespace MN::hosttest
{

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::PluginDescription* descriptionOut)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (VEVIDOVE_VST3_BUNDLE).getFullPathName());
    // Zero types and several types both count as failure, so the caller gets null rather than an
    // arbitrary pick.
    if (found.size() != 1)
        return nullptr;

    if (descriptionOut != nullptr)
        *descriptionOut = *found[0];

    juce::String error;
    // The error text is dropped; a failed instantiation shows only as a null pointer, which the
    // callers assert on.
    return format.createInstanceFromDescription (*found[0], 48000.0, defaultBlockSize, error);
}

juce::AudioPluginInstance::HostedParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // The name is compared after truncation to 100 characters; the first parameter with a matching
    // name wins, and an unknown name returns null.
    for (int i = 0; i < plugin.getParameters().size(); ++i)
        if (auto* parameter = plugin.getHostedParameter (i); parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

juce::MemoryBlock hostStateFor (const std::vector<std::pair<const char*, double>>& parameters,
                                const juce::String& lastPathKey, const juce::String& path)
{
    // The plug-in's own chunk is a PARAMETERS element that carries the last-file attribute and one
    // PARAM child for each id/value pair, in the order given.
    juce::XmlElement root ("PARAMETERS");
    root.setAttribute (lastPathKey, path);
    for (const auto& [id, value] : parameters)
    {
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }

    const auto text = root.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    juce::MemoryBlock chunk;
    {
        // The inner scope ends the stream before chunk is encoded below, so the block holds
        // exactly the bytes written.
        juce::MemoryOutputStream out (chunk, false);
        // The layout is four tag bytes, a 32-bit length written little-endian by writeInt, the
        // UTF-8 text, then a zero byte that the length does not count.
        out.write ("VC2!", 4);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
    }

    // This is the wrapping that componentState in the plug-in host test unpacks: base64 text in an
    // IComponent element, inside copyXmlToBinary's binary envelope.
    juce::XmlElement host ("VST3PluginState");
    host.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (host, state);
    return state;
}

IrSet makeIrs (int channels, int length, bool diagonalOnly, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    // Every cell starts empty. With diagonalOnly, the off-diagonal cells stay empty, which callers
    // treat as silent paths.
    IrSet irs ((size_t) channels, std::vector<std::vector<float>> ((size_t) channels));
    for (int o = 0; o < channels; ++o)
        for (int i = 0; i < channels; ++i)
            if (! diagonalOnly || o == i)
            {
                irs[(size_t) o][(size_t) i].resize ((size_t) length);
                // Each tap is Gaussian noise with deviation 0.3 under the envelope exp(-4 j /
                // length). For example, with length 3000, tap 1500 is scaled by exp(-2), about
                // 0.135.
                for (int j = 0; j < length; ++j)
                    irs[(size_t) o][(size_t) i][(size_t) j] = noise (random) * std::exp (-4.0f * (float) j / (float) length);
            }
    return irs;
}

Signal reference (const Signal& input, const IrSet& irs, int delay)
{
    const size_t channels = irs.size();
    // Every input channel is taken to have the first channel's length, and the output gets that
    // length. The input needs at least irs.size() channels.
    const int length = (int) input[0].size();
    Signal out (channels, std::vector<float> ((size_t) length));
    for (size_t o = 0; o < channels; ++o)
        for (int t = 0; t < length; ++t)
        {
            double sum = 0.0;
            // Output o at time t sums every cell's taps against the input delayed by delay + j
            // samples. Samples before time zero count as silence, so with delay 1024 the first
            // 1024 outputs are exactly zero.
            for (size_t i = 0; i < channels; ++i)
                for (int j = 0; j < (int) irs[o][i].size(); ++j)
                    if (const int k = t - delay - j; k >= 0)
                        sum += (double) irs[o][i][(size_t) j] * (double) input[i][(size_t) k];
            out[o][(size_t) t] = (float) sum;
        }
    return out;
}

void pumpHostMessages (int milliseconds)
{
    // Blocks the calling thread, which must be the message thread, while queued messages are
    // dispatched.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

double relativeErrorOfRender (juce::AudioPluginInstance& plugin, const IrSet& irs, int fftSize, int blockSize)
{
    const int channels = (int) irs.size();
    juce::AudioBuffer<float> buffer (64, blockSize);
    juce::MidiBuffer midi;
    // Each silent block clears the whole 64-channel buffer first, so no output from an earlier
    // block is fed back in.
    auto processSilence = [&] { buffer.clear(); plugin.processBlock (buffer, midi); };

    // The load waits for audio, then the change needs a period and a crossfade block.
    processSilence();
    juce::Thread::sleep (400);
    for (int block = 0; block < 4; ++block)
        processSilence();

    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // The input is eight blocks of seeded uniform noise in [-1, 1) on each IR channel. Channels
    // above irs.size() stay silent.
    const int length = 8 * blockSize;
    Signal input ((size_t) channels, std::vector<float> ((size_t) length));
    for (auto& channel : input)
        for (auto& sample : channel)
            sample = noise (random);

    Signal output ((size_t) channels, std::vector<float> ((size_t) length));
    for (int start = 0; start < length; start += blockSize)
    {
        buffer.clear();
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data() + start, blockSize);
        plugin.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            std::copy_n (buffer.getReadPointer (c), blockSize, output[(size_t) c].begin() + start);
    }

    // The plug-in's delay is taken as half the FFT size, for example 1024 samples for fftSize
    // 2048.
    const auto expected = reference (input, irs, fftSize / 2);
    double peak = 0.0, worst = 0.0;
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < length; ++t)
        {
            const float actual = output[(size_t) c][(size_t) t];
            // A single NaN or infinity anywhere makes the whole result infinite, so no finite
            // threshold can pass it.
            if (! std::isfinite (actual))
                return std::numeric_limits<double>::infinity();
            peak = std::max (peak, (double) std::abs (expected[(size_t) c][(size_t) t]));
            worst = std::max (worst, (double) std::abs (actual - expected[(size_t) c][(size_t) t]));
        }
    // The result is the worst absolute error divided by the largest expected magnitude over all
    // channels. An all-zero expectation also yields infinity.
    return peak > 0.0 ? worst / peak : std::numeric_limits<double>::infinity();
}

} // namespace MN::hosttest
