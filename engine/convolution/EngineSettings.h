#pragma once

#include "engine/convolution/PropertiesBase.h"

namespace MN
{

/** The settings a filter pair is built for, as a plain value: the host's and
    the user's choices, read once and handed to the engine. */
struct EngineSettings
{
    static constexpr int maxChannels = 64;
    /** Samples per block assumed before the host has said. */
    static constexpr int defaultBlockSize = 512;

    int inputs = 2;
    int outputs = 2;
    int fftSize = 1024;
    int samplesPerBlock = defaultBlockSize;
    int sampleRate = 48000;
    int mode = PropertiesBase::multi;
    bool zeroLatency = false;
    /** Cut every IR into partitions of N/2 even where growing ones cost less
        (for comparisons; not a user setting). */
    bool uniformPartitions = false;

    static EngineSettings from (const PropertiesBase& properties);

    /** N: twice the block size with zero latency, the chosen FFT size otherwise. */
    int filterFftSize() const noexcept;
    int clampedInputs() const noexcept;
    int clampedOutputs() const noexcept;

    /** Filters built for either would be the same: M, K, N, mode and partitioning agree. */
    bool buildsSameFiltersAs (const EngineSettings& other) const noexcept;
};

/** What a rebuild does with the IRs: carries them over to the new pair (when
    the channel counts allow it) or starts from an empty matrix. */
enum class MatrixOnRebuild { keep, drop };

} // namespace MN
