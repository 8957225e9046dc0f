/*
 * Copies the properties into a plain value and derives from it the FFT size and channel counts
 * that filters are built with. buildsSameFiltersAs compares those derived values plus the mode and
 * partitioning. Settings that differ only in sample rate, or in channel counts that clamp alike,
 * therefore count as the same.
 */
#include "engine/convolution/EngineSettings.h"

#include <algorithm>

namespace MN
{

EngineSettings EngineSettings::from (const PropertiesBase& properties)
{
    EngineSettings settings;
    settings.inputs = properties.getInputs();
    settings.outputs = properties.getOutputs();
    settings.fftSize = properties.getFftSize();
    settings.samplesPerBlock = properties.getSamplesPerBlock();
    settings.sampleRate = properties.getSampleRate();
    settings.mode = properties.getMode();
    settings.zeroLatency = properties.getZeroLatency();
    return settings;
}

int EngineSettings::filterFftSize() const noexcept
{
    int n = fftSize;
    if (zeroLatency)
        n = 2 * (samplesPerBlock > 0 ? samplesPerBlock : defaultBlockSize);
    // An FFT size the kit cannot plan falls back to a safe default instead of failing.
    if (n < 2 || (n % 2) != 0)
        n = 2048;
    return n;
}

int EngineSettings::clampedInputs() const noexcept { return std::clamp (inputs, 1, maxChannels); }
int EngineSettings::clampedOutputs() const noexcept { return std::clamp (outputs, 1, maxChannels); }

bool EngineSettings::buildsSameFiltersAs (const EngineSettings& other) const noexcept
{
    return clampedInputs() == other.clampedInputs() && clampedOutputs() == other.clampedOutputs()
        && filterFftSize() == other.filterFftSize() && mode == other.mode && uniformPartitions == other.uniformPartitions;
}

} // namespace MN
