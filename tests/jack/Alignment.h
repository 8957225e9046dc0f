#pragma once

#include "tests/engine/TestSupport.h"

#include <cstdint>
#include <filesystem>

namespace MN::Test
{

/** Writes a Multi matrix file (32-bit float WAV): channel o holds output o's
    IRs, one per input, one after another. */
bool writeMultiMatrix (const std::filesystem::path& path, const IrSet& irs, int sampleRate);

/** length samples of reference from index shift on: result[s] = reference[s + shift], 0 outside it. */
Signal shifted (const Signal& reference, int64_t shift, int length);
Signal slice (const Signal& signal, int from, int to);

/** The delay within [minDelay, maxDelay] at which recording[s] best matches
    reference[s + offset - delay] over [from, to), and the error there
    relative to the reference's peak. offset: the recording's first frame
    minus the reference's. */
struct Alignment
{
    int delay = -1;
    double error = 1.0;
};
Alignment findDelay (const Signal& recording, const Signal& reference, int64_t offset, int minDelay, int maxDelay, int from, int to);

} // namespace MN::Test
