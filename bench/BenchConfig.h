#pragma once

#include <string>
#include <vector>

namespace MN::Bench
{

/** One benchmark configuration at 48 kHz. */
struct BenchConfig
{
    std::string name;
    int inputs;
    int outputs;
    int irLength;
    int fftSize;
    int block;
    bool oneToOne;
    /** N follows the block: N = 2 x block. */
    bool zeroLatency = false;
};

const std::vector<BenchConfig>& standardConfigs();

/** Bytes the engine's data needs for a configuration: both filters' IR samples,
    partition spectra and output rings, the shared input windows and their
    spectra, and the host's input and output blocks. */
double engineDataBytes (const BenchConfig& config);

/** Deterministic white noise, one cycle of 2^16 samples per input, the same in every run. */
std::vector<std::vector<float>> makeNoise (int inputs);

} // namespace MN::Bench
