#pragma once

#include "tests/engine/TestSupport.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace MN::ardourtest
{

// The project's test signals, IRs and double-precision direct convolution
// (tests/engine/TestSupport.h) make the reference.
using MN::Test::IrSet;
using MN::Test::Signal;

/** The project's test noise at a lower level, as a recording would be. */
Signal makeNoise (int channels, int length, float level, uint32_t seed);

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
