// Changes a host makes between two blocks while a long matrix plays: a
// channel count, a restored state, a new rate, zero latency, the FFT size.
// Each is made at several points of the slower levels' cycle, with host
// blocks of several sizes; afterwards the matrix plays as a direct
// convolution says.

#include "tests/engine/TestSupport.h"
#include "tests/loading/SoundFileWriter.h"
#include "tests/support/ProcessorFixture.h"
#include "tests/support/TemporaryFolder.h"

#include <cmath>
#include <map>
#include <numeric>
#include <tuple>

namespace
{
using MN::Test::IrSet;
using MN::Test::Signal;

struct HostChange
{
    const char* name;
    void (*apply) (MNAudioProcessor&, const juce::MemoryBlock& otherState);
};

struct HostBlocks
{
    const char* name;
    std::vector<int> pattern;
};

void setPlainValue (juce::RangedAudioParameter& parameter, float plainValue)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
}

void PrintTo (const HostChange& c, std::ostream* os) { *os << c.name; }
void PrintTo (const HostBlocks& b, std::ostream* os) { *os << b.name; }

constexpr int hostBlockSize = 256;
// Long against the default period, so slower levels owe work between blocks.
constexpr int irLength = 20000;

class ProcessorRebuildWhilePlaying : public MN::test::ProcessorFixture,
                                     public ::testing::WithParamInterface<std::tuple<HostChange, HostBlocks>>
{
protected:
    /** Plays input (or silence) through the processor in the pattern's blocks, from where the last call left it. */
    Signal play (const Signal& input, int length)
    {
        Signal out (2, std::vector<float> (static_cast<size_t> (length)));
        juce::AudioBuffer<float> buffer (2, 1);
        juce::MidiBuffer midi;
        for (int pos = 0; pos < length;)
        {
            const int n = std::min (pattern[next++ % pattern.size()], length - pos);
            buffer.setSize (2, n, false, false, true);
            buffer.clear();
            for (int c = 0; c < 2 && ! input.empty(); ++c)
                buffer.copyFrom (c, 0, input[static_cast<size_t> (c)].data() + pos, n);
            processor->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                std::copy_n (buffer.getReadPointer (c), n, out[static_cast<size_t> (c)].begin() + pos);
            pos += n;
        }
        return out;
    }

    void settle()
    {
        for (int i = 0; i < 2000 && processor->getFilterEngine().isChangePending(); ++i)
            play ({}, 256);
        // Whatever the old matrix left in the ring.
        play ({}, irLength + 8192);
    }

    std::vector<int> pattern;
    size_t next = 0;
};

/** The reference for the input heard after a change, by the delay it is heard with. */
const Signal& referenceFor (const Signal& input, const IrSet& irs, int delay)
{
    static std::map<int, Signal> byDelay;
    auto found = byDelay.find (delay);
    if (found == byDelay.end())
        found = byDelay.emplace (delay, MN::Test::referenceConvolution (input, irs, 2, delay, false)).first;
    return found->second;
}

TEST_P (ProcessorRebuildWhilePlaying, TheMatrixPlaysExactlyAfterAChangeAtAnyPointOfTheCycle)
{
    const HostChange& change = std::get<0> (GetParam());
    pattern = std::get<1> (GetParam()).pattern;

    MN::test::TemporaryFolder folder;
    const IrSet irs = MN::Test::makeIrSet (2, 2, irLength, 31);
    const auto path = folder / "long.wav";
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (path, irs));
    // A new rate plays the same IRs: what is checked here is the rebuild, not resampling.
    properties().setResampleIrs (false);
    processor->prepareToPlay (48000.0, hostBlockSize);

    // The state a host restores: another FFT size, the same file.
    ASSERT_GE (processor->loadFilter (path.string()).code(), 400);
    setPlain (properties().getFftSizeParameter(), 2); // 4096
    juce::MemoryBlock otherState;
    processor->getStateInformation (otherState);
    setPlain (properties().getFftSizeParameter(), 0); // 1024
    settle();
    ASSERT_FALSE (processor->getFilterEngine().activeFilter()->getPlan().isUniform()) << "the matrix must have slower levels";

    const Signal input = MN::Test::makeNoise (2, irLength + 12000, 32);
    const int cycle = 48 * 512; // beyond every level's cycle at this period
    const Signal warmUp = MN::Test::makeNoise (2, cycle, 33);
    for (const int before : { 0, 1, 300, 513, 1024 + 37, 4096 + 200, cycle / 2 + 77, cycle - 1 })
    {
        SCOPED_TRACE ("changed after " + std::to_string (before) + " samples");
        play (warmUp, before);
        change.apply (*processor, otherState);
        // A change that drops the matrix ends in silence, the file loaded again plays.
        if (! processor->getFilterEngine().activeFilter()->hasAudibleIrs() && ! processor->getFilterEngine().isChangePending())
        {
            const Signal out = play (input, 4096);
            for (const auto& channel : out)
                for (float x : channel)
                    ASSERT_TRUE (std::isfinite (x));
            setPlain (properties().getInsParameter(), 2);
            ASSERT_GE (processor->loadFilter (path.string()).code(), 400);
        }
        settle();
        const int delay = processor->getLatencySamples();
        const Signal out = play (input, static_cast<int> (input[0].size()));
        ASSERT_LT (MN::Test::relativeError (out, referenceFor (input, irs, delay)), 1e-5) << "delay " << delay;

        // Back to where the next point starts from.
        processor->prepareToPlay (48000.0, hostBlockSize);
        if (properties().getZeroLatency())
            setPlain (properties().getZeroLatencyParameter(), 0.0f);
        setPlain (properties().getFftSizeParameter(), 0);
        settle();
    }
}

const HostChange changes[] = {
    { "InputsToThree", [] (MNAudioProcessor& p, const juce::MemoryBlock&) {
         setPlainValue (p.getProperties().getInsParameter(), 3);
     } },
    { "StateRestored", [] (MNAudioProcessor& p, const juce::MemoryBlock& state) {
         p.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
     } },
    { "NewSampleRate", [] (MNAudioProcessor& p, const juce::MemoryBlock&) { p.prepareToPlay (44100.0, hostBlockSize); } },
    { "ZeroLatency", [] (MNAudioProcessor& p, const juce::MemoryBlock&) {
         setPlainValue (p.getProperties().getZeroLatencyParameter(), 1.0f);
     } },
    { "LargerFft", [] (MNAudioProcessor& p, const juce::MemoryBlock&) {
         setPlainValue (p.getProperties().getFftSizeParameter(), 1); // 2048
     } },
};

const HostBlocks blocks[] = {
    { "Blocks256", { 256 } },
    { "Blocks100", { 100 } },
    { "Blocks37", { 37 } },
    { "Blocks1", { 1 } },
    { "Varying", { 256, 100, 37, 1, 200, 13, 256 } },
};

INSTANTIATE_TEST_SUITE_P (Table, ProcessorRebuildWhilePlaying, ::testing::Combine (::testing::ValuesIn (changes), ::testing::ValuesIn (blocks)),
                          [] (const auto& info) {
                              return std::string (std::get<0> (info.param).name) + "_" + std::get<1> (info.param).name;
                          });

} // namespace
