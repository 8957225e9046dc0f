#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace MN::ardourtest
{

using Signal = std::vector<std::vector<float>>;             // [channel][sample]
using IrSet = std::vector<std::vector<std::vector<float>>>; // [output][input][sample]

/** Decaying noise, a different IR for every cell. */
IrSet makeIrs (int outputs, int inputs, int length, uint32_t seed);
Signal makeNoise (int channels, int length, float level, uint32_t seed);

/** Double-precision direct convolution: out[o][t] = sum_i sum_j h[o][i][j] * in[i][t - j]. */
Signal directConvolution (const Signal& input, const IrSet& irs);

/** The Multi matrix file: channel o holds output o's IRs, input after input. */
bool writeMultiMatrix (const std::filesystem::path& path, const IrSet& irs, int sampleRate);

/** All channels of a sound file, or empty. */
Signal readSoundFile (const std::filesystem::path& path, int* sampleRate = nullptr);

/** How an export compares with the reference: the delay that matches best
    (searched by cross-correlation, then checked sample by sample), the worst
    error relative to the reference's peak at delay 0 and at the best delay. */
struct Comparison
{
    double peak = 0.0;            // of the export
    int bestDelay = 0;
    double errorAtZero = 1.0;     // max |export - reference| / peak of reference
    double errorAtBest = 1.0;
    int firstWrongSample = -1;    // at delay 0, first sample off by more than the tolerance
};
Comparison compare (const Signal& exported, const Signal& reference, int minDelay, int maxDelay, double tolerance);

} // namespace MN::ardourtest
