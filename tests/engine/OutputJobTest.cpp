// The output job as a plain function, run on the calling thread: the period
// steps of the engine, without any worker.

#include "TestSupport.h"

#include "engine/convolution/InputDataBuffer.h"
#include "engine/convolution/IrMatrix.h"
#include "engine/convolution/OutputDataBuffer.h"
#include "engine/convolution/OutputJob.h"

#include <gtest/gtest.h>

namespace MN::Test
{
namespace
{

// Each period's job adds the previous period's later partitions (those a slice
// in the middle of the period has not added yet), then the newest input's
// partition 0, and transforms back: every split gives the delayed convolution.
TEST (OutputJob, SumsInputsIntoFutureSlotsAndGivesTheDelayedConvolution)
{
    constexpr int n = 16, half = n / 2, inputs = 2, irLength = 28, periods = 9;
    const int partitions = IrMatrix::partitionsFor (irLength, half);
    ASSERT_EQ (partitions, 4);

    RealFft fft;
    ASSERT_TRUE (fft.init (n));
    const IrSet irs = makeIrSet (1, inputs, irLength, 5);
    IrMatrix matrix;
    matrix.allocate (1, inputs, irLength, n);
    for (int i = 0; i < inputs; ++i)
    {
        IrMatrixCell& cell = *matrix.cell (0, i);
        cell.samples.resize (irLength);
        cell.samples.copyFrom (irs[0][static_cast<size_t> (i)].data(), irLength);
        cell.loaded = true;
    }
    matrix.transform (irLength, fft, 1.0f, false);
    const Signal signal = makeNoise (inputs, periods * half, 6);
    const Signal reference = referenceConvolution (signal, irs, 1, half, false);

    // Partitions of the previous period's products added by mid-period slices.
    for (const int slicedUpTo : { 1, 2, 4 })
    {
        SCOPED_TRACE ("tail added mid-period up to partition " + std::to_string (slicedUpTo));
        InputDataBuffer input;
        input.resize (inputs, n);
        input.setWritePosition (half);
        OutputDataBuffer output;
        output.setup (1, partitions, half);
        JobScratch scratch;
        ASSERT_TRUE (scratch.configure (n, inputs));
        OutputJobInputs job { &matrix, &input, &output, inputs, partitions, false, 1.0f / n, false };

        Signal result = makeSilence (1, periods * half);
        for (int p = 0; p + 1 < periods; ++p)
        {
            const int pending = p == 0 ? partitions : slicedUpTo;
            if (p > 0 && slicedUpTo > 1)
            {
                job.tailFrom = 1;
                job.tailTo = slicedUpTo;
                job.completesPeriod = false;
                runOutputJob (job, 0, scratch);
            }
            const float* period[inputs] = { signal[0].data() + p * half, signal[1].data() + p * half };
            input.write (period, inputs, half);
            ASSERT_TRUE (input.isFull());
            input.transformWindows (fft);
            output.advance();
            job.tailFrom = pending;
            job.tailTo = partitions;
            job.completesPeriod = true;
            runOutputJob (job, 0, scratch);
            // What this job made is heard during the next period.
            std::copy (output.timeBlock (0), output.timeBlock (0) + half, result[0].begin() + (p + 1) * half);
        }
        EXPECT_LT (relativeError (result, reference), 1e-5);
    }
}

} // namespace
} // namespace MN::Test
