// Behaviour of the partitioned filter seen at the engine's block entry.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace MN::Test
{
namespace
{

// Each case pairs an IR length with the partition count the filter must report for it at N 2048
// and blocks of 1024.
struct PartitionCase
{
    int irLength;
    int partitions;
};

// Cases are named by IR length alone in gtest output; the expected count shows in the failure
// message instead.
void PrintTo (const PartitionCase& c, std::ostream* os) { *os << "L=" << c.irLength; }

class PartitionCount : public ::testing::TestWithParam<PartitionCase>
{
};

TEST_P (PartitionCount, FollowsTheIrLengthForN2048)
{
    // The rig takes inputs, outputs, FFT size and block length, so partitions here are N/2 = 1024
    // samples long.
    EngineRig rig (1, 1, 2048, 1024);
    rig.load ({ { makeIr (GetParam().irLength, 3) } });
    // The expected count rounds the IR length up to whole 1024-sample partitions.
    EXPECT_EQ (rig.engine.activeFilter()->getPartitionCount(), GetParam().partitions);
    // The cell's spectra follow the plan that cuts the IR, whatever P is.
    const PartitionPlan& plan = rig.engine.activeFilter()->getPlan();
    const IrMatrixCell& cell = *rig.engine.activeFilter()->getIrMatrix().cell (0, 0);
    // The head's spectra count must match headPartitions, and each slower level must carry exactly
    // its own count of spectra.
    EXPECT_EQ (cell.spectra.getCount(), plan.headPartitions);
    ASSERT_EQ (cell.levelSpectra.size(), plan.levels.size());
    for (size_t l = 0; l < plan.levels.size(); ++l)
        EXPECT_EQ (cell.levelSpectra[l]->getCount(), plan.levels[l].count);
    // Padding may only extend the IR: the plan must never cut samples off its end.
    EXPECT_GE (plan.coveredLength(), GetParam().irLength);
}

// 1025 needs a second partition for its single extra sample, and 48000 / 1024 = 46.875 rounds up
// to 47.
INSTANTIATE_TEST_SUITE_P (Lengths, PartitionCount,
                          ::testing::Values (PartitionCase { 1024, 1 }, PartitionCase { 1025, 2 }, PartitionCase { 2048, 2 },
                                             PartitionCase { 48000, 47 }));

// Impulse responses whose only non-zero sample sits at `position`: the output is
// the input delayed by N/2 + position, for every block length.
struct DelayCase
{
    // Also used as the generated test name, so it must be a valid gtest identifier.
    const char* name;
    int irLength;
    // Index of the single 1.0 sample; it must be below irLength.
    int position;
    // Host block length for every call to process, which may differ from N/2.
    int block;
};

// Prints the case name so failures identify the case.
void PrintTo (const DelayCase& c, std::ostream* os) { *os << c.name; }

class ImpulseDelay : public ::testing::TestWithParam<DelayCase>
{
};

TEST_P (ImpulseDelay, OutputIsTheInputDelayedByHalfTheFftPlusTheImpulsePosition)
{
    constexpr int n = 2048;
    const DelayCase& c = GetParam();
    EngineRig rig (1, 1, n, c.block);
    std::vector<float> ir (static_cast<size_t> (c.irLength), 0.0f);
    ir[static_cast<size_t> (c.position)] = 1.0f;
    rig.load ({ { ir } });

    // With N 2048 the base latency is 1024, so the last case expects 1024 + 3071 = 4095 samples of
    // delay.
    const int delay = n / 2 + c.position;
    // The run is long enough that both delayed samples, at delay + 10 and delay + 11, fall inside
    // the output.
    Signal input = makeSilence (1, delay + 3000);
    // Two neighbouring samples with different values make a one-sample shift or a sign error show
    // up at a known output index.
    input[0][10] = 1.0f;
    input[0][11] = -0.5f;
    const Signal output = rig.run (input, { c.block });
    for (int t = 0; t < static_cast<int> (output[0].size()); ++t)
    {
        // Every other sample must stay within 1e-6 of zero, so leakage from other partitions or a
        // wrong delay also fails.
        const float expected = t == delay + 10 ? 1.0f : (t == delay + 11 ? -0.5f : 0.0f);
        // ASSERT stops at the first bad sample rather than reporting thousands of failures.
        ASSERT_NEAR (output[0][static_cast<size_t> (t)], expected, 1e-6f) << "sample " << t;
    }
}

// The last two cases put the impulse on the final sample of the third 1024-sample partition, with
// block lengths both equal to and smaller than N/2.
INSTANTIATE_TEST_SUITE_P (Impulses, ImpulseDelay,
                          ::testing::Values (DelayCase { "Unit_HalfBlock", 1, 0, 1024 }, DelayCase { "Unit_Block256", 1, 0, 256 },
                                             DelayCase { "Unit_Block64", 1, 0, 64 }, DelayCase { "OneSampleShift_HalfBlock", 2, 1, 1024 },
                                             DelayCase { "OneSampleShift_Block64", 2, 1, 64 },
                                             DelayCase { "LastOfThreePartitions_HalfBlock", 3 * 1024, 3 * 1024 - 1, 1024 },
                                             DelayCase { "LastOfThreePartitions_Block256", 3 * 1024, 3 * 1024 - 1, 256 }),
                          [] (const ::testing::TestParamInfo<DelayCase>& info) { return std::string (info.param.name); });

TEST (Filter, EverythingIsSilentBeforeAnyMatrixIsLoaded)
{
    EngineRig rig (3, 2, 1024, 512);
    // The input is noise, so a zero peak shows that an empty engine does not pass its input
    // through.
    const Signal output = rig.run (makeNoise (3, 4000, 5), { 512, 100 });
    EXPECT_EQ (peak (output), 0.0f);
}

// Growing partitions spread each level's work over its periods: over a whole
// cycle of the slowest level, no period's jobs weigh more than the plan's
// estimate of its heaviest period, nor more than twice the mean period or
// every period of uniform partitions.
TEST (Filter, NoPeriodCarriesMoreThanThePlanAllows)
{
    struct Case
    {
        int inputs, outputs, fftSize, irLength;
    };
    // All three shapes must produce a plan with slower levels, which the ASSERT below checks;
    // otherwise the bounds would compare a plan with itself.
    for (const Case c : { Case { 4, 4, 128, 480000 }, Case { 16, 16, 128, 96000 }, Case { 8, 8, 2048, 16384 } })
    {
        const int half = c.fftSize / 2;
        EngineRig rig (c.inputs, c.outputs, c.fftSize, half);
        rig.load (makeIrSet (c.outputs, c.inputs, c.irLength, 5));
        const FilterMT& filter = *rig.engine.activeFilter();
        const PartitionPlan& plan = filter.getPlan();
        ASSERT_FALSE (plan.isUniform());

        // In-place buffers sized to the larger channel count let one pointer list serve as both
        // the input and the output list.
        Signal io = makeSilence (std::max (c.inputs, c.outputs), half);
        std::vector<float*> channels;
        for (auto& channel : io)
            channels.push_back (channel.data());
        // A full cycle of the slowest level lasts twice its size in periods; for example, a
        // largest level of 1024 with half 64 gives 32 periods.
        const int cycle = 2 * plan.largestLevelSize() / half;
        double heaviest = 0.0, total = 0.0;
        for (int p = 0; p < cycle; ++p)
        {
            // Each call plays exactly one period of half samples, so getPeriodWork reads one
            // period's load.
            rig.engine.process (channels.data(), c.inputs, channels.data(), c.outputs, half);
            heaviest = std::max (heaviest, filter.getPeriodWork());
            total += filter.getPeriodWork();
        }
        // The shape fields are IR length, period, inputs, outputs and cell count, and this full
        // matrix has inputs × outputs cells.
        const PartitionPlan::Shape shape { c.irLength, half, c.inputs, c.outputs, c.inputs * c.outputs };
        const double uniform = PartitionPlan::estimatedCost (PartitionPlan::uniform (c.irLength, half), shape);
        SCOPED_TRACE (std::to_string (c.inputs) + "x" + std::to_string (c.outputs) + ", N " + std::to_string (c.fftSize));
        EXPECT_LE (heaviest, PartitionPlan::heaviestPeriodCost (plan, shape));
        // The mean is taken over the whole cycle; the uniform plan's cost serves as a floor when
        // the mean is low.
        EXPECT_LE (heaviest, std::max (2.0 * total / cycle, uniform)) << "heaviest " << heaviest << ", mean " << total / cycle;
    }
}

TEST (Filter, ALongBlockGivesSilenceSetsItsBitAndTheStreamContinuesWithoutIt)
{
    constexpr int n = 1024;
    EngineRig rig (2, 2, n, n / 2);
    const IrSet irs = makeIrSet (2, 2, 700, 4);
    rig.load (irs);

    const Signal first = makeNoise (2, 2048, 6);
    const Signal second = makeNoise (2, 2048, 7);
    const Signal outFirst = rig.run (first, { n / 2 });

    // 513 samples is one more than N/2 = 512, the shortest block this engine refuses.
    Signal longIn = makeNoise (2, n / 2 + 1, 8);
    // Outputs are prefilled with 5.0, so a zero peak proves the refused call wrote silence rather
    // than leaving the buffers alone.
    Signal longOut (2, std::vector<float> (n / 2 + 1, 5.0f));
    float* inPtrs[2] = { longIn[0].data(), longIn[1].data() };
    float* outPtrs[2] = { longOut[0].data(), longOut[1].data() };
    rig.engine.process (inPtrs, 2, outPtrs, 2, n / 2 + 1);
    EXPECT_EQ (peak (longOut), 0.0f);
    EXPECT_EQ (rig.engine.getActiveStatus(), Filter::statusLongBlock);

    const Signal outSecond = rig.run (second, { n / 2 });
    // The long block's input is left out of the joined input, so matching the reference proves
    // that block left no trace in the filter's state.
    Signal joinedIn = first, joinedOut = outFirst;
    for (int c = 0; c < 2; ++c)
    {
        joinedIn[static_cast<size_t> (c)].insert (joinedIn[static_cast<size_t> (c)].end(), second[static_cast<size_t> (c)].begin(), second[static_cast<size_t> (c)].end());
        joinedOut[static_cast<size_t> (c)].insert (joinedOut[static_cast<size_t> (c)].end(), outSecond[static_cast<size_t> (c)].begin(), outSecond[static_cast<size_t> (c)].end());
    }
    EXPECT_LT (relativeError (joinedOut, referenceConvolution (joinedIn, irs, 2, n / 2, false)), 1e-5);
    // The status bit stays set even after later blocks have been processed normally.
    EXPECT_EQ (rig.engine.getActiveStatus(), Filter::statusLongBlock);
}

TEST (Filter, ACallDuringAnotherCallIsRefusedAsBusy)
{
    // Large blocks against a long IR keep each host call busy long enough for calls from the two
    // threads to overlap.
    EngineRig rig (8, 8, 8192, 4096);
    rig.load (makeIrSet (8, 8, 40000, 9));

    std::atomic<bool> stop { false };
    std::thread host ([&] {
        const Signal in = makeNoise (8, 4096, 10);
        while (! stop.load())
            rig.run (in, { 4096 });
    });

    Signal in = makeNoise (8, 64, 11);
    // Prefilling with 3.0 makes a refused call, which writes zeros, distinguishable from one that
    // never touched the buffers.
    Signal out (8, std::vector<float> (64, 3.0f));
    std::vector<float*> inPtrs, outPtrs;
    for (int c = 0; c < 8; ++c)
    {
        inPtrs.push_back (in[static_cast<size_t> (c)].data());
        outPtrs.push_back (out[static_cast<size_t> (c)].data());
    }
    // Either side may be the one refused; wait until one of this thread's calls is.
    bool refusedHere = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (! refusedHere && std::chrono::steady_clock::now() < deadline)
    {
        const int before = rig.engine.activeFilter()->getBusyCount();
        // Refilled on each attempt, because an earlier accepted call has overwritten the buffers.
        for (auto& c : out)
            std::fill (c.begin(), c.end(), 3.0f);
        rig.engine.process (inPtrs.data(), 8, outPtrs.data(), 8, 64);
        // The busy count alone could rise because the host thread was refused; a zero peak in this
        // thread's output shows that this call was the one refused.
        refusedHere = rig.engine.activeFilter()->getBusyCount() > before && peak (out) == 0.0f;
    }
    // The host thread is stopped and joined before the checks so it no longer touches the rig.
    stop = true;
    host.join();
    EXPECT_NE (rig.engine.getActiveStatus() & Filter::statusBusy, 0);
    EXPECT_TRUE (refusedHere);
}

TEST (Filter, OneToOneWithMoreOutputsThanInputsLeavesTheExtraOutputsSilent)
{
    EngineRig rig (2, 3, 1024, 512, PropertiesBase::oneToOne);
    // IR sets are laid out as outputs × inputs, so this gives three rows of two IRs each.
    const IrSet irs = makeIrSet (3, 2, 600, 12);
    rig.load (irs);
    const Signal input = makeNoise (2, 3000, 13);
    const Signal output = rig.run (input, { 512 });
    Signal expected = referenceConvolution (input, irs, 3, 512, true);
    EXPECT_LT (relativeError (output, expected), 1e-5);
    // The third output has no input to pair with in one-to-one mode, so it must be exact silence.
    EXPECT_EQ (peak ({ output[2] }), 0.0f);
}

TEST (Filter, ABufferWithFewerChannelsIsNeverReadOrWrittenBeyondItsEnd)
{
    EngineRig rig (3, 3, 1024, 512);
    const IrSet irs = makeIrSet (3, 3, 800, 14);
    rig.load (irs);

    // Two of three inputs, two of three outputs: the buffers hold exactly two
    // pointers, so a read past them would trip the sanitizers.
    Signal input = makeNoise (2, 3000, 15);
    // Two-pointer buffers on a three-channel engine, played in blocks of 512 and 77.
    const Signal output = runEngine (rig.engine, input, 2, { 512, 77 });
    // The reference treats the absent third input as silence and compares only the first two
    // outputs.
    Signal withSilentThird = input;
    withSilentThird.push_back (std::vector<float> (3000, 0.0f));
    const Signal expected = referenceConvolution (withSilentThird, irs, 3, 512, false);
    EXPECT_LT (relativeError (output, Signal (expected.begin(), expected.begin() + 2)), 1e-5);

    // A fourth output channel has no row: it is silenced, not left holding the input.
    Signal in4 = makeNoise (4, 256, 16);
    std::vector<float*> ptrs;
    for (auto& c : in4)
        ptrs.push_back (c.data());
    // The same four-pointer list serves as both input and output, so a fourth channel left
    // untouched would still hold its noise.
    rig.engine.process (ptrs.data(), 4, ptrs.data(), 4, 256);
    EXPECT_EQ (peak ({ in4[3] }), 0.0f);
}

TEST (Filter, InPlaceBuffersGiveTheSameOutputAsSeparateOnes)
{
    EngineRig rig (2, 2, 2048, 1024);
    const IrSet irs = makeIrSet (2, 2, 3000, 18);
    rig.load (irs);
    const Signal input = makeNoise (2, 8000, 19);
    // Block lengths of 1 and 37 do not divide 1024, so blocks straddle period boundaries while the
    // buffers are shared.
    const Signal output = rig.run (input, { 1, 37, 500, 1024 }, true);
    EXPECT_LT (relativeError (output, referenceConvolution (input, irs, 2, 1024, false)), 1e-5);
}

} // namespace
} // namespace MN::Test
