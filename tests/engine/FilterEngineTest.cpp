// The filter pair: building it, changing filters, cell edits and their guards.

#include "TestSupport.h"

#include "engine/convolution/FilterWorker.h"
#include "engine/kit/SoundFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <utility>
#include <unistd.h>

namespace MN::Test
{
namespace
{

Signal concat (const Signal& a, const Signal& b)
{
    Signal joined = a;
    for (size_t c = 0; c < joined.size(); ++c)
        joined[c].insert (joined[c].end(), b[c].begin(), b[c].end());
    return joined;
}

Signal slice (const Signal& s, int from, int to)
{
    Signal part;
    for (const auto& c : s)
        part.emplace_back (c.begin() + from, c.begin() + to);
    return part;
}

std::string writeMonoIr (const std::string& name, const std::vector<float>& ir, int channels = 1)
{
    const std::string path = ::testing::TempDir() + std::to_string (getpid()) + "_" + name;
    SoundFile file;
    file.info.samplerate = 48000;
    file.info.channels = channels;
    file.info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    EXPECT_NE (file.open (path, SFM_WRITE), nullptr);
    std::vector<const float*> rows (static_cast<size_t> (channels), ir.data());
    file.setBufferFrames (static_cast<int> (ir.size()));
    file.allocate();
    file.fromRows (rows.data(), static_cast<int> (ir.size()));
    file.write (-1);
    file.close();
    return path;
}

TEST (FilterEngine, LogsTheNewEngineAndNumbersItsFilters)
{
    auto log = std::make_shared<CollectingLog>();
    FilterEngine engine;
    engine.setLogger (log);
    TestProperties properties;
    engine.rebuild (EngineSettings::from (properties), MatrixOnRebuild::drop);
    const std::vector<std::string> expected { "MN::Filter::create: setting fftsize to 2048 (2/2/1)",
                                              "MN::Filter::create: setting fftsize to 2048 (2/2/1)",
                                              "Created new multi threaded filtering engine (FFT size: 2048)." };
    EXPECT_EQ (log->getLines(), expected);

    const int first = engine.activeFilter()->getSerial();
    EXPECT_GE (first, 400);
    EXPECT_EQ (engine.standbyFilter()->getSerial(), first + 1);
    EXPECT_EQ (engine.filterWithSerial (first + 1), engine.standbyFilter());
    EXPECT_EQ (engine.filterWithSerial (first - 1), nullptr);
}

// Programs print their results and status on stdout (vevidove jack's status
// line, render's report): building filters writes nothing there.
TEST (FilterEngine, BuildingFiltersWritesNothingToStdout)
{
    FilterEngine engine;
    engine.setLogger (std::make_shared<CollectingLog>());
    TestProperties properties;
    ::testing::internal::CaptureStdout();
    engine.rebuild (EngineSettings::from (properties), MatrixOnRebuild::drop);
    properties.fftSize = 4096;
    engine.rebuild (EngineSettings::from (properties), MatrixOnRebuild::keep);
    EXPECT_EQ (::testing::internal::GetCapturedStdout(), "");
}

// Nothing is rebuilt for settings the filters already have; a block size
// matters only with zero latency. A rebuild keeps the filter objects, and
// their worker threads while the output count stays.
TEST (FilterEngine, RebuildsOnlyWhenTheFiltersWouldDifferAndKeepsTheirThreads)
{
    FilterEngine engine;
    TestProperties properties;
    EXPECT_TRUE (engine.rebuild (EngineSettings::from (properties), MatrixOnRebuild::drop));
    FilterMT* const active = engine.activeFilter();
    const int serial = active->getSerial();
    const int firstWorker = active->getPool().getWorker (0).getNumber();

    EXPECT_FALSE (engine.rebuild (EngineSettings::from (properties), MatrixOnRebuild::drop));
    properties.samplesPerBlock = 256;
    EXPECT_FALSE (engine.rebuild (EngineSettings::from (properties), MatrixOnRebuild::drop));
    EXPECT_EQ (engine.activeFilter()->getSerial(), serial);

    for (auto change : { +[] (TestProperties& p) { p.fftSize = 4096; }, +[] (TestProperties& p) { p.zeroLatency = true; },
                         +[] (TestProperties& p) { p.mode = PropertiesBase::oneToOne; },
                         +[] (TestProperties& p) { p.inputs = 3; } })
    {
        const int before = engine.activeFilter()->getSerial();
        change (properties);
        EXPECT_TRUE (engine.rebuild (EngineSettings::from (properties), MatrixOnRebuild::drop));
        EXPECT_GT (engine.activeFilter()->getSerial(), before);
    }
    EXPECT_EQ (engine.activeFilter(), active);
    EXPECT_EQ (active->getPool().getWorker (0).getNumber(), firstWorker);
    EXPECT_EQ (active->getPool().getWorker (0).getStartCount(), 1);
    EXPECT_EQ (waitForThreadCount ("MNFW_", 4), 4);

    properties.outputs = 3;
    EXPECT_TRUE (engine.rebuild (EngineSettings::from (properties), MatrixOnRebuild::drop));
    EXPECT_NE (active->getPool().getWorker (0).getNumber(), firstWorker);
    EXPECT_EQ (waitForThreadCount ("MNFW_", 6), 6);
}

// A rebuild asked to keep the IRs carries over the matrix heard next (a ready
// change wins over the active one) when the channel counts allow it.
TEST (FilterEngine, RebuildKeepsTheIrsHeardNextOrDropsThemWhenTheChannelsChange)
{
    EngineRig rig (2, 2, 1024, 512);
    const IrSet first = makeIrSet (2, 2, 700, 60);
    const IrSet next = makeIrSet (2, 2, 900, 61);
    rig.load (first);
    ASSERT_TRUE (loadMatrix (rig.engine, next)); // ready, not yet taken

    rig.properties.fftSize = 2048;
    ASSERT_TRUE (rig.engine.rebuild (EngineSettings::from (rig.properties), MatrixOnRebuild::keep));
    EXPECT_FALSE (rig.engine.isChangePending());
    const Signal input = makeNoise (2, 6000, 62);
    EXPECT_LT (relativeError (runEngine (rig.engine, input, 2, { 1024 }), referenceConvolution (input, next, 2, 1024, false)), 1e-5);

    rig.properties.inputs = 3;
    ASSERT_TRUE (rig.engine.rebuild (EngineSettings::from (rig.properties), MatrixOnRebuild::keep));
    EXPECT_EQ (peak (runEngine (rig.engine, makeNoise (3, 4096, 63), 2, { 1024 })), 0.0f);
}

// A One-to-One load fills only the diagonal; the off-diagonal cells a Multi
// matrix left behind are silent in that mode and must not set the IR length
// (their length once cost 190 times the work and memory).
TEST (FilterEngine, AOneToOneLoadAfterMultiTakesItsLengthFromTheDiagonal)
{
    EngineRig rig (2, 2, 1024, 512);
    rig.load (makeIrSet (2, 2, 20000, 64));

    rig.properties.mode = PropertiesBase::oneToOne;
    ASSERT_TRUE (rig.engine.rebuild (EngineSettings::from (rig.properties), MatrixOnRebuild::keep));
    IrSet diagonal = makeIrSet (2, 2, 700, 65);
    ASSERT_TRUE (rig.engine.editStandby ([&diagonal] (FilterMT& standby) {
        for (int k = 0; k < 2; ++k)
        {
            IrMatrixCell& cell = *standby.getIrMatrix().cell (k, k);
            const auto& ir = diagonal[static_cast<size_t> (k)][static_cast<size_t> (k)];
            cell.samples.resize (static_cast<int> (ir.size()));
            cell.samples.copyFrom (ir.data(), static_cast<int> (ir.size()));
            cell.loaded = true;
        }
        return LoadResult::loaded (0, 700);
    }).isLoaded());
    settleChange (rig.engine, 2, 2, 512);

    EXPECT_EQ (rig.engine.activeFilter()->getIrLength(), 700);
    EXPECT_EQ (rig.engine.activeFilter()->getPartitionCount(), 2);
    const Signal input = makeNoise (2, 4000, 66);
    EXPECT_LT (relativeError (rig.run (input, { 512 }), referenceConvolution (input, diagonal, 2, 512, true)), 1e-5);
}

TEST (FilterEngine, ZeroLatencyWithoutABlockSizeUsesTheDefaultBlock)
{
    FilterEngine engine;
    TestProperties properties;
    properties.zeroLatency = true;
    properties.samplesPerBlock = 0;
    engine.rebuild (EngineSettings::from (properties), MatrixOnRebuild::drop);
    EXPECT_EQ (engine.getFftSize(), 1024);
    EXPECT_EQ (engine.activeFilter()->getFftSize(), 1024);

    properties.samplesPerBlock = 128;
    engine.rebuild (EngineSettings::from (properties), MatrixOnRebuild::drop);
    EXPECT_EQ (engine.getFftSize(), 256);
}

// A change requested before block k (at a period start) is heard as a crossfade
// in the first block of the next period, and only the new matrix after it;
// after a reconfiguration that crossfade and the rest of N/2 samples are muted.
struct ChangeCase
{
    const char* name;
    int blocksPerPeriod;
    bool reconfigured;
};

void PrintTo (const ChangeCase& c, std::ostream* os) { *os << c.name; }

class FilterChange : public ::testing::TestWithParam<ChangeCase>
{
};

TEST_P (FilterChange, CrossfadesInTheFirstBlockOfTheNextPeriod)
{
    constexpr int n = 1024;
    const ChangeCase& c = GetParam();
    const int block = n / 2 / c.blocksPerPeriod;
    constexpr float wet = 0.5f;
    EngineRig rig (2, 2, n, block);
    const IrSet oldIrs = makeIrSet (2, 2, 400, 20);
    const IrSet newIrs = makeIrSet (2, 2, 300, 21);
    rig.load (oldIrs);
    rig.engine.setWetGain (wet);
    if (c.reconfigured)
        rig.engine.setReconfigured();

    constexpr int k = 4;
    const int total = 12 * c.blocksPerPeriod * block;
    const Signal input = makeNoise (2, total, 22);
    const Signal before = rig.run (slice (input, 0, k * block), { block });
    ASSERT_TRUE (loadMatrix (rig.engine, newIrs));
    const Signal after = rig.run (slice (input, k * block, total), { block });
    const Signal output = concat (before, after);
    EXPECT_FALSE (rig.engine.isChangePending());

    const Signal oldRef = referenceConvolution (input, oldIrs, 2, n / 2, false);
    const Signal newRef = referenceConvolution (input, newIrs, 2, n / 2, false);
    const int fadeStart = (k + c.blocksPerPeriod) * block;
    const int muteEnd = c.reconfigured ? fadeStart + n / 2 : fadeStart;
    Signal expected = makeSilence (2, total);
    for (int ch = 0; ch < 2; ++ch)
        for (int t = 0; t < total; ++t)
        {
            const auto i = static_cast<size_t> (t);
            const float gain = t < muteEnd && t >= fadeStart ? FilterEngine::muteGain : wet;
            float value = newRef[ch][i];
            if (t < fadeStart)
                value = oldRef[ch][i];
            else if (t < fadeStart + block)
            {
                const float ramp = static_cast<float> (t - fadeStart) / static_cast<float> (block);
                value = newRef[ch][i] * ramp + oldRef[ch][i] * (1.0f - ramp);
            }
            expected[static_cast<size_t> (ch)][i] = gain * value;
        }

    // Compare each stretch against its own peak, so the muted one counts too.
    EXPECT_LT (relativeError (slice (output, 0, fadeStart), slice (expected, 0, fadeStart)), 1e-5);
    EXPECT_LT (relativeError (slice (output, fadeStart, fadeStart + block), slice (expected, fadeStart, fadeStart + block)), 1e-5);
    EXPECT_LT (relativeError (slice (output, fadeStart + block, total), slice (expected, fadeStart + block, total)), 1e-5);
    EXPECT_EQ (rig.engine.getWetGain(), wet);
}

INSTANTIATE_TEST_SUITE_P (Timing, FilterChange,
                          ::testing::Values (ChangeCase { "HalfBlocks", 1, false }, ChangeCase { "QuarterBlocks", 2, false },
                                             ChangeCase { "HalfBlocksAfterReconfiguration", 1, true },
                                             ChangeCase { "QuarterBlocksAfterReconfiguration", 2, true }),
                          [] (const ::testing::TestParamInfo<ChangeCase>& info) { return std::string (info.param.name); });

// The same change with IRs long enough to be cut into growing partitions. The
// incoming filter starts from silence, as a uniform one does: in its crossfade
// only its first partition is heard (the IR cut to N/2 taps, over the real
// input), and its whole IR once that many samples have passed.
TEST_P (FilterChange, CrossfadesLikeUniformPartitionsWhenTheIrsHaveLevels)
{
    constexpr int n = 128;
    constexpr int half = n / 2;
    const ChangeCase& c = GetParam();
    const int block = half / c.blocksPerPeriod;
    constexpr float wet = 0.5f;
    EngineRig rig (2, 2, n, block);
    const IrSet oldIrs = makeIrSet (2, 2, 5000, 23);
    const IrSet newIrs = makeIrSet (2, 2, 7000, 24);
    rig.load (oldIrs);
    ASSERT_FALSE (rig.engine.activeFilter()->getPlan().isUniform());
    rig.engine.setWetGain (wet);
    if (c.reconfigured)
        rig.engine.setReconfigured();

    const int k = 40 * c.blocksPerPeriod;
    const int total = k * block + 7000 + 2000;
    const Signal input = makeNoise (2, total, 25);
    const Signal before = rig.run (slice (input, 0, k * block), { block });
    ASSERT_TRUE (loadMatrix (rig.engine, newIrs));
    const Signal after = rig.run (slice (input, k * block, total), { block });
    const Signal output = concat (before, after);
    ASSERT_FALSE (rig.engine.activeFilter()->getPlan().isUniform());

    IrSet firstPartition = newIrs;
    for (auto& row : firstPartition)
        for (auto& ir : row)
            ir.resize (half);
    const Signal oldRef = referenceConvolution (input, oldIrs, 2, half, false);
    const Signal newRef = referenceConvolution (input, newIrs, 2, half, false);
    const Signal firstRef = referenceConvolution (input, firstPartition, 2, half, false);
    const int fadeStart = (k + c.blocksPerPeriod) * block;
    const int warm = fadeStart + 7000 + half;
    const float fadeGain = c.reconfigured ? FilterEngine::muteGain : wet;
    Signal expected = makeSilence (2, fadeStart + block);
    for (int ch = 0; ch < 2; ++ch)
        for (int t = 0; t < fadeStart + block; ++t)
        {
            const auto i = static_cast<size_t> (t);
            const float ramp = static_cast<float> (t - fadeStart) / static_cast<float> (block);
            expected[static_cast<size_t> (ch)][i] = t < fadeStart ? wet * oldRef[ch][i]
                                                                  : fadeGain * (firstRef[ch][i] * ramp + oldRef[ch][i] * (1.0f - ramp));
        }

    EXPECT_LT (relativeError (slice (output, 0, fadeStart), slice (expected, 0, fadeStart)), 1e-5);
    EXPECT_LT (relativeError (slice (output, fadeStart, fadeStart + block), slice (expected, fadeStart, fadeStart + block)), 1e-5);
    Signal newHeard = slice (newRef, warm, total);
    for (auto& channel : newHeard)
        for (float& x : channel)
            x *= wet;
    EXPECT_LT (relativeError (slice (output, warm, total), newHeard), 1e-5);
}

// A first matrix, or the first after a rebuild, fades in over one block
// while live audio plays; offline, and before anything was heard, it starts
// at once, so a render is exact from its first sample.
struct FirstMatrixCase
{
    const char* name;
    bool live;
    int blocksHeardBefore;
    bool fades;
};

void PrintTo (const FirstMatrixCase& c, std::ostream* os) { *os << c.name; }

class FirstMatrix : public ::testing::TestWithParam<FirstMatrixCase>
{
};

TEST_P (FirstMatrix, FadesInOnlyWhereLiveAudioWasHeard)
{
    constexpr int n = 1024;
    constexpr int block = 256;
    const FirstMatrixCase& c = GetParam();
    EngineRig rig (2, 2, n, block);
    // After a rebuild, as a channel change while playing leaves it.
    rig.properties.inputs = 3;
    rig.engine.rebuild (EngineSettings::from (rig.properties), MatrixOnRebuild::drop);
    rig.properties.inputs = 2;
    rig.engine.rebuild (EngineSettings::from (rig.properties), MatrixOnRebuild::drop);
    if (c.live)
        rig.engine.setRealtimeJobWait (48000.0);

    const IrSet irs = makeIrSet (2, 2, 300, 26);
    const int total = c.blocksHeardBefore * block + 3 * n;
    const Signal input = makeNoise (2, total, 27);
    const Signal before = rig.run (slice (input, 0, c.blocksHeardBefore * block), { block });
    ASSERT_TRUE (loadMatrix (rig.engine, irs));
    const Signal output = concat (before, rig.run (slice (input, c.blocksHeardBefore * block, total), { block }));

    // The change is taken in the next block and heard from the period after it.
    const int fadeStart = (c.blocksHeardBefore * block / (n / 2) + 1) * (n / 2);
    // IRs shorter than a partition hear the whole input window from the first period on.
    const Signal heard = referenceConvolution (input, irs, 2, n / 2, false);
    Signal expected = makeSilence (2, total);
    for (int ch = 0; ch < 2; ++ch)
        for (int t = fadeStart; t < total; ++t)
        {
            const float ramp = c.fades ? std::min (1.0f, static_cast<float> (t - fadeStart) / block) : 1.0f;
            expected[static_cast<size_t> (ch)][static_cast<size_t> (t)] = ramp * heard[static_cast<size_t> (ch)][static_cast<size_t> (t)];
        }
    EXPECT_LT (relativeError (output, expected), 1e-5);
    EXPECT_FALSE (rig.engine.isChangePending());
}

INSTANTIATE_TEST_SUITE_P (Cases, FirstMatrix,
                          ::testing::Values (FirstMatrixCase { "LiveAfterHeardBlocks", true, 4, true },
                                             FirstMatrixCase { "LiveBeforeAnyBlock", true, 0, false },
                                             FirstMatrixCase { "OfflineAfterHeardBlocks", false, 4, false }),
                          [] (const ::testing::TestParamInfo<FirstMatrixCase>& info) { return std::string (info.param.name); });

TEST (FilterEngine, LoadCellRefusesAnUnreadableFileAndLoadsAReadableOne)
{
    EngineRig rig (2, 2, 1024, 512);
    IrSet irs = makeIrSet (2, 2, 600, 30, 2); // cells (0,1) and (1,0) unloaded
    rig.load (irs);

    EXPECT_EQ (rig.engine.loadCell (::testing::TempDir() + "no-such-file.wav", 1, 0), nullptr);
    EXPECT_EQ (rig.engine.getNewFilterReady(), 0);
    // Refused before the pair is claimed: the matrix heard is untouched.
    const IrMatrixCell& heard = *rig.engine.activeFilter()->getIrMatrix().cell (0, 0);
    ASSERT_TRUE (heard.loaded);
    EXPECT_EQ (heard.samples[17], irs[0][0][17]);

    const std::vector<float> fileIr = makeIr (900, 31);
    const std::string path = writeMonoIr ("cell.wav", fileIr, 2);
    IrMatrixCell* cell = rig.engine.loadCell (path, 1, 0);
    ASSERT_NE (cell, nullptr);
    EXPECT_EQ (cell->name, path);
    EXPECT_EQ (rig.engine.getNewFilterReady(), 1);
    settleChange (rig.engine, 2, 2, 512);
    EXPECT_EQ (rig.engine.activeFilter()->getIrMatrix().cell (1, 0), cell);

    irs[1][0] = fileIr;
    const Signal input = makeNoise (2, 4000, 32);
    EXPECT_LT (relativeError (rig.run (input, { 512 }), referenceConvolution (input, irs, 2, 512, false)), 1e-5);
    EXPECT_EQ (rig.engine.loadCell (path, 2, 0), nullptr); // outside the matrix
    std::remove (path.c_str());

    // A file without frames holds no IR: refused like an unreadable one.
    const std::string empty = writeMonoIr ("empty-cell.wav", {});
    EXPECT_EQ (rig.engine.loadCell (empty, 0, 1), nullptr);
    EXPECT_EQ (rig.engine.getNewFilterReady(), 0);
    std::remove (empty.c_str());
}

TEST (FilterEngine, ASecondCopyCellAfterTheSwapEditsTheFormerActiveFilter)
{
    EngineRig rig (2, 2, 1024, 512);
    IrSet irs { { makeIr (500, 40), {} }, { {}, {} } };
    rig.load (irs);
    FilterMT* first = rig.engine.activeFilter();

    ASSERT_NE (rig.engine.copyCell (0, 0, 1, 1), nullptr);
    settleChange (rig.engine, 2, 2, 512);
    ASSERT_NE (rig.engine.activeFilter(), first);
    EXPECT_EQ (rig.engine.standbyFilter(), first);

    IrMatrixCell* second = rig.engine.copyCell (1, 1, 0, 1);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first->getIrMatrix().cell (0, 1), second);
    settleChange (rig.engine, 2, 2, 512);
    EXPECT_EQ (rig.engine.activeFilter(), first);

    irs[1][1] = irs[0][0];
    irs[0][1] = irs[0][0];
    const Signal input = makeNoise (2, 4000, 41);
    EXPECT_LT (relativeError (rig.run (input, { 512 }), referenceConvolution (input, irs, 2, 512, false)), 1e-5);
}

// An edit completes a change that stopped audio left unfinished; audio that
// resumes and swaps the change in just before the edit keeps the audio thread
// out must keep its crossfade: the edit then waits like any other.
TEST (FilterEngine, AChangeSwappedInAsAudioResumesKeepsItsCrossfade)
{
    EngineRig rig (2, 2, 1024, 256);
    rig.load ({ { makeIr (500, 70), {} }, { {}, {} } });
    ASSERT_TRUE (loadMatrix (rig.engine, { { makeIr (500, 71), {} }, { {}, {} } }));
    Signal in = makeSilence (2, 256);
    float* ptrs[2] = { in[0].data(), in[1].data() };
    rig.engine.process (ptrs, 2, ptrs, 2, 256); // taken, not yet swapped
    ASSERT_EQ (rig.engine.getNewFilterReady(), 2);
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    ASSERT_TRUE (rig.engine.isAudioStopped());

    bool resumed = false;
    rig.engine.setStalledChangeProbe ([&] {
        if (std::exchange (resumed, true))
            return;
        // Up to the end of the period: swapped, its crossfade not yet heard.
        while (rig.engine.getNewFilterReady() == 2)
            rig.engine.process (ptrs, 2, ptrs, 2, 256);
    });
    const auto noEdit = [] (FilterMT&) { return LoadResult::loaded (0, 1); };
    EXPECT_TRUE (rig.engine.editStandby (noEdit, 20).isBusy());
    EXPECT_TRUE (rig.engine.isChangePending()) << "the crossfade of the change just swapped in was dropped";
    rig.engine.setStalledChangeProbe (nullptr);
}

// Edits never touch a filter the audio thread may switch to: a ready change
// that the audio thread has not taken is taken back and extended; one it is
// switching to makes the edit wait, and then refuse.
TEST (FilterEngine, EditsBuildOnAReadyChangeAndWaitForOneInFlight)
{
    EngineRig rig (2, 2, 1024, 256);
    IrSet irs { { makeIr (500, 50), {} }, { {}, {} } };
    ASSERT_TRUE (loadMatrix (rig.engine, irs)); // ready, no audio yet
    ASSERT_NE (rig.engine.copyCell (0, 0, 1, 1), nullptr);
    EXPECT_EQ (rig.engine.getNewFilterReady(), 1);

    // One quarter block: the change is taken but the period has not ended.
    Signal in = makeSilence (2, 256);
    float* ptrs[2] = { in[0].data(), in[1].data() };
    rig.engine.process (ptrs, 2, ptrs, 2, 256);
    EXPECT_EQ (rig.engine.getNewFilterReady(), 2);
    const auto noEdit = [] (FilterMT&) { return LoadResult::loaded (0, 1); };
    EXPECT_TRUE (rig.engine.editStandby (noEdit, 20).isBusy());

    rig.engine.process (ptrs, 2, ptrs, 2, 256); // period ends: swap
    EXPECT_EQ (rig.engine.getNewFilterReady(), 0);
    EXPECT_TRUE (rig.engine.isChangePending());  // its crossfade is still to come
    EXPECT_TRUE (rig.engine.editStandby (noEdit, 20).isBusy());

    rig.engine.process (ptrs, 2, ptrs, 2, 256); // crossfade heard
    EXPECT_FALSE (rig.engine.isChangePending());
    const auto nested = rig.engine.editStandby ([&] (FilterMT&) {
        EXPECT_TRUE (rig.engine.editStandby (noEdit, 0).isBusy()); // one edit at a time
        return LoadResult::refused ("nothing to do");
    }, 0);
    EXPECT_EQ (nested.reason, "nothing to do");
    EXPECT_EQ (rig.engine.getNewFilterReady(), 0); // a refused edit publishes nothing

    irs[1][1] = irs[0][0];
    settleChange (rig.engine, 2, 2, 512);
    const Signal input = makeNoise (2, 4000, 51);
    EXPECT_LT (relativeError (rig.run (input, { 256 }), referenceConvolution (input, irs, 2, 512, false)), 1e-5);
}

} // namespace
} // namespace MN::Test
