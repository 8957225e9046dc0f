// Rebuilds between two blocks while a long matrix plays: at every block of a
// whole level cycle, so some find a period's deferred level work owed, and
// the audio afterwards against a direct convolution.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <numeric>
#include <tuple>

namespace MN::Test
{
namespace
{

struct RebuildKind
{
    const char* name;
    void (*change) (EngineSettings&);
    MatrixOnRebuild matrix;
};

struct HostBlocks
{
    const char* name;
    std::vector<int> pattern;
    int stride; // blocks between the rebuild points tried (1: every block)
};

void PrintTo (const RebuildKind& k, std::ostream* os) { *os << k.name; }
void PrintTo (const HostBlocks& b, std::ostream* os) { *os << b.name; }

// Long enough against a period of 256 for slower levels with several periods per block.
constexpr int irLength = 8000;
constexpr int basePeriod = 256;

EngineSettings baseSettings()
{
    EngineSettings s;
    s.inputs = 2;
    s.outputs = 2;
    s.fftSize = 2 * basePeriod;
    s.samplesPerBlock = basePeriod;
    s.mode = PropertiesBase::multi;
    return s;
}

IrSet irsFor (const EngineSettings& s, uint32_t seed)
{
    return makeIrSet (s.outputs, s.inputs, irLength, seed);
}

Signal slice (const Signal& s, int channels, int length)
{
    Signal part;
    for (int c = 0; c < channels; ++c)
        part.emplace_back (s[static_cast<size_t> (c)].begin(), s[static_cast<size_t> (c)].begin() + length);
    return part;
}

/** Processes blocks of a host pattern that goes on where the last call left it. */
class Host
{
public:
    Host (FilterEngine& e, std::vector<int> p) : engine (e), pattern (std::move (p)) {}

    /** `count` blocks of silence; returns the samples played. */
    int playSilence (int inputs, int outputs, int count)
    {
        int played = 0;
        for (int b = 0; b < count; ++b)
            played += playBlock (nullptr, inputs, nullptr, outputs, 0);
        return played;
    }

    /** Plays input from its start in the pattern's blocks until `length`
        samples have been heard; the output in the same layout. */
    Signal play (const Signal& input, int outputs, int length)
    {
        Signal out = makeSilence (outputs, length);
        for (int pos = 0; pos < length;)
            pos += playBlock (&input, static_cast<int> (input.size()), &out, outputs, pos, length - pos);
        return out;
    }

    /** Silent blocks until a published change is the only one heard. */
    void settle (int inputs, int outputs)
    {
        for (int guard = 0; guard < 100000 && engine.isChangePending(); ++guard)
            playBlock (nullptr, inputs, nullptr, outputs, 0);
    }

private:
    int playBlock (const Signal* in, int inputs, Signal* out, int outputs, int pos, int limit = 1 << 30)
    {
        const int n = std::min (pattern[next++ % pattern.size()], limit);
        scratchIn.assign (static_cast<size_t> (inputs), std::vector<float> (static_cast<size_t> (n), 0.0f));
        scratchOut.assign (static_cast<size_t> (outputs), std::vector<float> (static_cast<size_t> (n), 0.0f));
        std::vector<float*> ins, outs;
        for (int i = 0; i < inputs; ++i)
        {
            if (in != nullptr)
                std::copy_n ((*in)[static_cast<size_t> (i)].begin() + pos, n, scratchIn[static_cast<size_t> (i)].begin());
            ins.push_back (scratchIn[static_cast<size_t> (i)].data());
        }
        for (auto& c : scratchOut)
            outs.push_back (c.data());
        engine.process (ins.data(), inputs, outs.data(), outputs, n);
        if (out != nullptr)
            for (int o = 0; o < outputs; ++o)
                std::copy_n (scratchOut[static_cast<size_t> (o)].begin(), n, (*out)[static_cast<size_t> (o)].begin() + pos);
        return n;
    }

    FilterEngine& engine;
    std::vector<int> pattern;
    size_t next = 0;
    Signal scratchIn, scratchOut;
};

/** Periods after which every level's schedule repeats. */
int64_t levelCyclePeriods (const Filter& filter)
{
    int64_t cycle = 1;
    for (const PartitionLevel& level : filter.getPlan().levels)
        cycle = std::lcm (cycle, static_cast<int64_t> (6 * std::max (2, level.periodsPerBlock (filter.getHalfSize()))));
    return cycle;
}

class RebuildWhilePlaying : public ::testing::TestWithParam<std::tuple<RebuildKind, HostBlocks>>
{
};

/** Moves the engine to settings `p` between two blocks and makes `irs` heard:
    kept by the rebuild, or loaded again when it drops them. */
void rebuildTo (FilterEngine& engine, Host& host, const EngineSettings& p, MatrixOnRebuild matrix, const IrSet& irs)
{
    engine.rebuild (p, matrix); // nothing to do when the filters have these settings already
    if (engine.activeFilter()->hasAudibleIrs())
        return;
    ASSERT_TRUE (loadMatrix (engine, irs));
    host.settle (p.inputs, p.outputs);
}

TEST_P (RebuildWhilePlaying, EveryBlockOfALevelCycleThenExact)
{
    const RebuildKind& kind = std::get<0> (GetParam());
    const HostBlocks& blocks = std::get<1> (GetParam());

    const EngineSettings before = baseSettings();
    EngineSettings after = before;
    kind.change (after);
    const IrSet irsBefore = irsFor (before, 11);
    const bool irsKept = kind.matrix == MatrixOnRebuild::keep && after.inputs == before.inputs && after.outputs == before.outputs;
    const IrSet irsAfter = irsKept ? irsBefore : irsFor (after, 12);
    const int nBefore = before.filterFftSize();
    const int nAfter = after.filterFftSize();

    FilterEngine engine;
    Host host (engine, blocks.pattern);
    ASSERT_TRUE (engine.rebuild (before, MatrixOnRebuild::drop));
    ASSERT_TRUE (loadMatrix (engine, irsBefore));
    host.settle (before.inputs, before.outputs);
    const Filter& filter = *engine.activeFilter();
    ASSERT_FALSE (filter.getPlan().isUniform()) << "the matrix must have slower levels";
    const int64_t cycleSamples = levelCyclePeriods (filter) * filter.getHalfSize();
    const int meanBlock = std::accumulate (blocks.pattern.begin(), blocks.pattern.end(), 0) / static_cast<int> (blocks.pattern.size());
    const int cycleBlocks = static_cast<int> ((cycleSamples + meanBlock - 1) / std::max (1, meanBlock));

    // Heard from the start: before the rebuild a stretch of up to a cycle,
    // after it every IR's whole length once.
    const int lengthAfter = irLength + nAfter + 200;
    const Signal input = makeNoise (std::max (before.inputs, after.inputs), static_cast<int> (cycleSamples) + lengthAfter, 5);
    const Signal inputAfter = slice (input, after.inputs, lengthAfter);
    const Signal expectedAfter = referenceConvolution (inputAfter, irsAfter, after.outputs, nAfter / 2, after.mode == PropertiesBase::oneToOne);
    const Signal expectedBefore = referenceConvolution (slice (input, before.inputs, static_cast<int> (cycleSamples)), irsBefore, before.outputs,
                                                        nBefore / 2, false);

    for (int blocksBefore = 0; blocksBefore <= cycleBlocks; blocksBefore += blocks.stride)
    {
        SCOPED_TRACE ("rebuilt after " + std::to_string (blocksBefore) + " blocks");
        // Back to the first settings (itself a rebuild while playing), then
        // this many blocks of the long matrix, exact as far as they go.
        rebuildTo (engine, host, before, kind.matrix, irsBefore);
        const int heardBefore = std::min (static_cast<int> (cycleSamples), blocksBefore * meanBlock);
        if (heardBefore > 0)
        {
            const Signal out = host.play (slice (input, before.inputs, heardBefore), before.outputs, heardBefore);
            ASSERT_LT (relativeError (out, slice (expectedBefore, before.outputs, heardBefore)), 1e-5);
        }

        rebuildTo (engine, host, after, kind.matrix, irsAfter);
        const Signal out = host.play (inputAfter, after.outputs, lengthAfter);
        ASSERT_LT (relativeError (out, expectedAfter), 1e-5);
        ASSERT_EQ (engine.getActiveStatus(), 0);
    }
}

const RebuildKind kinds[] = {
    { "MoreInputs", [] (EngineSettings& p) { p.inputs = 3; }, MatrixOnRebuild::keep },
    { "FewerOutputs", [] (EngineSettings& p) { p.outputs = 1; }, MatrixOnRebuild::keep },
    { "LargerFftIrsKept", [] (EngineSettings& p) { p.fftSize = 4 * basePeriod; }, MatrixOnRebuild::keep },
    { "LargerFftIrsDropped", [] (EngineSettings& p) { p.fftSize = 4 * basePeriod; }, MatrixOnRebuild::drop },
    { "ZeroLatencyAtTheHostBlock", [] (EngineSettings& p) { p.zeroLatency = true; p.samplesPerBlock = 2 * basePeriod; }, MatrixOnRebuild::keep },
    { "OneToOne", [] (EngineSettings& p) { p.mode = PropertiesBase::oneToOne; }, MatrixOnRebuild::keep },
    { "UniformPartitions", [] (EngineSettings& p) { p.uniformPartitions = true; }, MatrixOnRebuild::keep },
};

const HostBlocks hostBlocks[] = {
    { "Blocks1", { 1 }, 61 }, // every 61st sample: a cycle of single samples is thousands of rebuilds
    { "Blocks37", { 37 }, 1 },
    { "HalfFft", { basePeriod }, 1 },
    { "Varying", { 1, 37, 200, 256, 13, 100, 255 }, 1 },
};

INSTANTIATE_TEST_SUITE_P (Table, RebuildWhilePlaying, ::testing::Combine (::testing::ValuesIn (kinds), ::testing::ValuesIn (hostBlocks)),
                          [] (const auto& info) {
                              return std::string (std::get<0> (info.param).name) + "_" + std::get<1> (info.param).name;
                          });

} // namespace
} // namespace MN::Test
