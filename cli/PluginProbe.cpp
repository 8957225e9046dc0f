// Loads a VST3 bundle through JUCE's VST3 hosting and prints its identity,
// buses and parameters, then runs a few blocks through it.
//
//   vevidove_probe [BUNDLE]      (default: ~/.vst3/vevidove.vst3)

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
int probe (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        std::cerr << "No VST3 plug-in found in " << bundle.getFullPathName() << std::endl;
        return 1;
    }

    const auto& description = *found[0];
    juce::String error;
    auto plugin = format.createInstanceFromDescription (description, 48000.0, 512, error);
    if (plugin == nullptr)
    {
        std::cerr << "Cannot load " << bundle.getFullPathName() << ": " << error << std::endl;
        return 1;
    }

    std::cout << "Plug-in:    " << description.name << " " << description.version << " by "
              << description.manufacturerName << " (" << description.category << ")\n"
              << "Bundle:     " << bundle.getFullPathName() << "\n";

    for (const bool isInput : { true, false })
        for (int i = 0; i < plugin->getBusCount (isInput); ++i)
            if (auto* bus = plugin->getBus (isInput, i))
                std::cout << (isInput ? "Input bus:  " : "Output bus: ") << bus->getName() << ", "
                          << bus->getNumberOfChannels() << " channels ("
                          << bus->getCurrentLayout().getDescription() << ")\n";

    std::cout << "MIDI in/out: " << (plugin->acceptsMidi() ? "yes" : "no") << "/" << (plugin->producesMidi() ? "yes" : "no")
              << ", latency " << plugin->getLatencySamples() << " samples, tail " << plugin->getTailLengthSeconds() << " s\n"
              << "Parameters:\n";

    for (int i = 0; i < plugin->getParameters().size(); ++i)
    {
        auto* parameter = plugin->getHostedParameter (i);
        std::cout << "  " << i << "  " << parameter->getName (64).paddedRight (' ', 28)
                  << " id " << parameter->getParameterID().paddedRight (' ', 11)
                  << " " << parameter->getText (0.0f, 32) << " .. " << parameter->getText (1.0f, 32)
                  << ", default " << parameter->getText (parameter->getDefaultValue(), 32)
                  << (parameter->getLabel().isNotEmpty() ? "  label " + parameter->getLabel() : juce::String()) << "\n";
    }

    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (plugin->getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        plugin->processBlock (buffer, midi);
    }
    plugin->releaseResources();
    std::cout << "Processed 8 blocks of 512 samples at 48000 Hz." << std::endl;
    return 0;
}
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                 : juce::File ("~/.vst3/vevidove.vst3");
    return probe (bundle);
}
