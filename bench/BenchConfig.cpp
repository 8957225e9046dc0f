/*
 * Holds the fixed list of benchmark configurations, estimates the bytes the engine's data needs
 * for one of them, and builds the input noise. Partition counts and spectrum sizes come from
 * IrMatrix and SpectrumLayout.
 */
#include "BenchConfig.h"

#include "engine/convolution/IrMatrix.h"
#include "engine/kit/Spectrum.h"

#include <random>

namespace MN::Bench
{

const std::vector<BenchConfig>& standardConfigs()
{
    // Built once on first call. Field order is name, inputs, outputs, IR length, FFT size, host
    // block, one-to-one, and zero latency, which is false where left out.
    static const std::vector<BenchConfig> configs {
        { "S2", 2, 2, 96000, 2048, 1024, false },
        { "S2L", 2, 2, 96000, 8192, 4096, false },
        { "M8", 8, 8, 16384, 2048, 1024, false },
        { "M16", 16, 16, 4096, 2048, 512, false },
        { "M16L", 16, 16, 48000, 1024, 512, false },
        // As a JACK user runs M8: periods of 256, four host blocks per filter period.
        { "J8", 8, 8, 16384, 2048, 256, false },
        { "D64", 64, 64, 48000, 2048, 1024, true },
        { "F64", 64, 64, 2048, 2048, 1024, false },
        { "Z2", 2, 2, 96000, 128, 64, false, true },
        { "Z8", 8, 8, 24000, 256, 128, false, true },
        // Zero latency with long IRs: many levels, whose transforms must not crowd one period.
        { "ZL4", 4, 4, 480000, 128, 64, false, true },
        { "ZL16", 16, 16, 96000, 128, 64, false, true },
    };
    return configs;
}

double engineDataBytes (const BenchConfig& c)
{
    const double floatBytes = sizeof (float);
    // Partition length is half the FFT size, e.g. 2048 gives 1024.
    const int half = c.fftSize / 2;
    const double spectrumFloats = SpectrumLayout { half }.floats();
    const int partitions = IrMatrix::partitionsFor (c.irLength, half);
    // One-to-one keeps one cell per output, otherwise outputs times inputs: D64 counts 64 cells,
    // not 4096.
    const double cells = c.oneToOne ? c.outputs : static_cast<double> (c.outputs) * c.inputs;

    const double perFilter = cells * c.irLength * floatBytes                       // samples
                           + cells * partitions * spectrumFloats * floatBytes      // partition spectra
                           + c.outputs * (partitions * spectrumFloats + half) * floatBytes; // spectral ring + time block
    const double shared = c.inputs * (c.fftSize + spectrumFloats) * floatBytes;    // windows and their spectra
    const double io = (c.inputs + c.outputs) * static_cast<double> (c.block) * floatBytes;
    // The per-filter part is doubled for the two filters; the windows and the host blocks are
    // counted once.
    return 2.0 * perFilter + shared + io;
}

std::vector<std::vector<float>> makeNoise (int inputs)
{
    constexpr int noiseLength = 1 << 16;
    // The fixed seed gives the same noise in every run, and the power-of-two length lets readers
    // wrap the position with a mask.
    std::mt19937 random (42);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<std::vector<float>> noise (static_cast<size_t> (inputs), std::vector<float> (noiseLength));
    for (auto& channel : noise)
        for (auto& x : channel)
            x = uniform (random);
    return noise;
}

} // namespace MN::Bench
