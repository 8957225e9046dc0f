#pragma once

#include "engine/kit/ArrayOf.h"
#include "engine/kit/RealFft.h"

#include <cstdint>
#include <vector>

namespace MN
{

class ConvolutionLevel;
class IrMatrix;
class IrMatrixCell;
class InputDataBuffer;
class OutputDataBuffer;

/** What one thread needs to run output jobs: its own inverse transform and
    buffers, so no two threads share writable memory. Sized off the audio
    thread; used wait-free. */
class JobScratch
{
public:
    /** Loading or message thread; allocates and plans. largestLevelSize: the
        largest partition of a non-uniform plan (0: none). */
    bool configure (int fftSize, int numInputs, int largestLevelSize = 0);
    void release() noexcept;
    size_t dataBytes() const noexcept
    {
        return sizeof (float) * static_cast<size_t> (inverseOut.size + levelOut.size);
    }

    RealFft fft;
    ArrayOf<float> inverseOut;
    ArrayOf<float> levelOut;     // a level's inverse transform
    std::vector<const float*> inputSpectra;
    std::vector<const float*> irSpectra;
    std::vector<const IrMatrixCell*> cells;
};

/** Everything an output job reads and writes for one period. */
struct OutputJobInputs
{
    const IrMatrix* matrix = nullptr;
    const InputDataBuffer* input = nullptr;
    OutputDataBuffer* output = nullptr;
    int numInputs = 0;
    int partitions = 1;
    bool oneToOne = false;
    float scale = 1.0f;      // 1/N: the transforms do not scale
    bool startFromEmpty = false;
    // A period's products of partitions k >= 1 are not needed before the end
    // of the following period, so they are added while it plays, spread over
    // its blocks: this job adds partitions [tailFrom, tailTo) of the pending
    // input's products. completesPeriod: the ring has turned and the newest
    // period is transformed, so the pending input is the previous one and its
    // slots moved one nearer; the job then adds the newest input's partition
    // 0 and transforms slot 0 back.
    int tailFrom = 0;
    int tailTo = 0;
    bool completesPeriod = true;
    // The slower levels of a non-uniform plan, and the period the job is for.
    ConvolutionLevel* const* levels = nullptr;
    int levelCount = 0;
    int64_t periodIndex = 0;
};

/** Any thread, wait-free: output o's share of a dispatch.

    Adds, for the partitions k the job names, the sum over the inputs of
    X_i * H(o, i, k) to the spectral slot of output o that is heard k periods
    after X's (in One-to-One mode only input o and cell (o, o)). A job that
    completes a period then adds the newest input's partition 0 to slot 0,
    transforms slot 0 back once, keeps the second half scaled by 1/N as the
    time block of the coming period, adds the levels' output for that period,
    and empties that slot for reuse. Writes only output o's row of the output
    buffer (and, starting from empty, o's future spectra in the levels). */
void runOutputJob (const OutputJobInputs& job, int o, JobScratch& scratch) noexcept;

} // namespace MN
