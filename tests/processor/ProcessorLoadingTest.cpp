#include "processor/StateChunk.h"
#include "tests/engine/RealtimeProbe.h"
#include "tests/engine/TestSupport.h"
#include "tests/files/SofaFixtures.h"
#include "tests/loading/SoundFileWriter.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ProcessorFixture.h"
#include "tests/support/ProcessorRender.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

namespace
{
using MN::Test::IrSet;
using MN::Test::Signal;

constexpr int blockSize = 512;

class ProcessorLoadingTest : public MN::test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        processor->setAlertFunction ([this] (const juce::String& title, const juce::String& message) {
            const juce::ScopedLock lock (alertLock);
            alerts.add (title + " / " + message);
        });
        processor->prepareToPlay (48000.0, blockSize);
    }

    Signal render (const Signal& input, int outputs)
    {
        return MN::test::renderThroughProcessor (*processor, input, outputs, blockSize);
    }

    /** Runs silent blocks until a loaded matrix is heard. */
    void settle (int channels)
    {
        for (int i = 0; i < 8 && processor->getFilterEngine().isChangePending(); ++i)
            render (MN::Test::makeSilence (channels, blockSize), channels);
        render (MN::Test::makeSilence (channels, 4 * blockSize), channels); // clears the old tail
    }

    double errorAgainstReference (const IrSet& irs, int channels, int delay)
    {
        const auto input = MN::Test::makeNoise (channels, 8 * blockSize, 21);
        const auto output = render (input, channels);
        return MN::Test::relativeError (output, MN::Test::referenceConvolution (input, irs, channels, delay, false));
    }

    int countLogLines (const juce::String& start)
    {
        juce::StringArray lines;
        processor->getLogger()->getLogFile().readLines (lines);
        int count = 0;
        for (const auto& line : lines)
            count += line.startsWith (start) ? 1 : 0;
        return count;
    }

    MN::test::TemporaryFolder folder;
    juce::CriticalSection alertLock;
    juce::StringArray alerts;
};

TEST_F (ProcessorLoadingTest, FftSizeChangeKeepsTheIrsAndChannelChangeDropsThem)
{
    const auto irs = MN::Test::makeIrSet (2, 2, 700, 9);
    const auto path = folder / "matrix.wav";
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (path, irs));

    EXPECT_GE (processor->loadFilter (path.string()).code(), 400);
    EXPECT_EQ (properties().getSettings().getProperty ("MultiLastPath").toString(), juce::String (path.string()));
    settle (2);
    EXPECT_LT (errorAgainstReference (irs, 2, 512), 1e-5);

    setPlain (properties().getFftSizeParameter(), 2); // 4096
    settle (2);
    EXPECT_LT (errorAgainstReference (irs, 2, 2048), 1e-5);

    setPlain (properties().getZeroLatencyParameter(), 1); // N = 2 * 512
    settle (2);
    EXPECT_LT (errorAgainstReference (irs, 2, 512), 1e-5);

    setPlain (properties().getInsParameter(), 3);
    settle (3);
    const auto output = render (MN::Test::makeNoise (3, 4 * blockSize, 4), 2);
    EXPECT_EQ (MN::Test::peak (output), 0.0f);
}

TEST_F (ProcessorLoadingTest, AMissingFileWarnsOnceAndTheNextLoadProceeds)
{
    const auto missing = (folder / "missing.wav").string();
    EXPECT_EQ (processor->loadFilter (missing).code(), 0);
    // The usual first line, then the file and why.
    EXPECT_EQ (alerts, juce::StringArray ({ "File Open Error... / Multichannel format unsupported.\n" + juce::String (missing)
                                            + ": cannot open the file" }));
    EXPECT_EQ (countLogLines ("Matrix file not loaded: "), 1);
    // Kept for the editor; the processor itself opens no window.
    const auto warning = processor->getLastWarning();
    EXPECT_EQ (warning.number, 1);
    EXPECT_EQ (warning.title + " / " + warning.message, alerts[0]);
    MN::test::pumpFor (50);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);

    const auto path = folder / "ok.wav";
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (path, MN::Test::makeIrSet (2, 2, 100, 3)));
    EXPECT_GT (processor->loadFilter (path.string()).code(), 0);
    EXPECT_EQ (alerts.size(), 1);
}

// A restored file that finds another change still in flight is loaded once that
// change is heard or, as audio has stopped, completed by the load; never dropped.
TEST_F (ProcessorLoadingTest, RestoredFileWaitsForAChangeInFlight)
{
    const auto first = folder / "first.wav";
    const auto second = folder / "second.wav";
    const auto secondIrs = MN::Test::makeIrSet (2, 2, 400, 12);
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (first, MN::Test::makeIrSet (2, 2, 300, 11)));
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (second, secondIrs));
    properties().setLastPath (MN::PropertiesBase::multi, second.string());
    juce::MemoryBlock state;
    processor->getStateInformation (state);

    ASSERT_TRUE (processor->loadFilter (first.string()).isLoaded());
    juce::AudioBuffer<float> quarter (2, blockSize / 4);
    juce::MidiBuffer midi;
    processor->processBlock (quarter, midi); // the change is taken; its period has not ended
    ASSERT_EQ (processor->getFilterEngine().getNewFilterReady(), 2);

    processor->setStateInformation (state.getData(), (int) state.getSize());
    MN::test::pumpFor (500);
    EXPECT_EQ (properties().getLastPath(), juce::String (second.string()));

    settle (2);
    ASSERT_TRUE (MN::test::waitFor ([this] { return ! processor->isReloadPending(); }));
    settle (2);
    EXPECT_LT (errorAgainstReference (secondIrs, 2, 512), 1e-5);
}

// The host stops calling process (bypass, deactivation) in the middle of a
// change: taken but not swapped in, or swapped in with its crossfade unheard.
// The next load completes that change without audio, lands, and is heard.
TEST_F (ProcessorLoadingTest, ALoadAfterProcessingStoppedMidChangeLandsAndPlays)
{
    const auto first = folder / "first.wav";
    const auto second = folder / "second.wav";
    const auto secondIrs = MN::Test::makeIrSet (2, 2, 400, 12);
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (first, MN::Test::makeIrSet (2, 2, 300, 11)));
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (second, secondIrs));

    for (const int lastBlock : { blockSize / 4, blockSize })
    {
        SCOPED_TRACE ("last block before the stop: " + std::to_string (lastBlock));
        ASSERT_TRUE (processor->loadFilter (first.string()).isLoaded());
        juce::AudioBuffer<float> buffer (2, lastBlock);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        ASSERT_TRUE (processor->getFilterEngine().isChangePending());

        const auto started = juce::Time::getMillisecondCounter();
        const auto result = processor->loadFilter (second.string());
        EXPECT_TRUE (result.isLoaded()) << result.reason;
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 900u);
        EXPECT_EQ (properties().getLastPath(), juce::String (second.string()));

        settle (2);
        EXPECT_LT (errorAgainstReference (secondIrs, 2, 512), 1e-5);
    }
}

// Restoring a state does not rebuild the filters when their configuration is
// the same: not after a short block, and not when the state was saved under
// another block size while the host has given its own (with zero latency the
// FFT follows the block size). The matrix keeps playing.
TEST_F (ProcessorLoadingTest, ARestoreAfterAShortBlockKeepsTheMatrix)
{
    const auto irs = MN::Test::makeIrSet (2, 2, 700, 9);
    const auto path = folder / "matrix.wav";
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (path, irs));

    for (const bool zeroLatency : { false, true })
    {
        SCOPED_TRACE (zeroLatency ? "zero latency" : "FFT 1024");
        setPlain (properties().getZeroLatencyParameter(), zeroLatency ? 1.0f : 0.0f);
        ASSERT_TRUE (processor->loadFilter (path.string()).isLoaded());
        settle (2);

        juce::MemoryBlock state;
        processor->getStateInformation (state);
        auto xml = MN::StateChunk::read (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("SamplesPerBlock", 1024);
        MN::StateChunk::write (*xml, state);

        juce::MidiBuffer midi;
        for (const int length : { 100, blockSize - 100 }) // a short block, then back on the period grid
        {
            juce::AudioBuffer<float> silence (2, length);
            silence.clear();
            processor->processBlock (silence, midi);
        }

        const int serial = processor->getFilterEngine().activeFilter()->getSerial();
        processor->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (processor->getFilterEngine().activeFilter()->getSerial(), serial);
        EXPECT_EQ (properties().getSamplesPerBlock(), blockSize);
        EXPECT_LT (errorAgainstReference (irs, 2, 512), 1e-5); // before the restored file is read again
        MN::test::pumpFor (150);
    }
}

TEST_F (ProcessorLoadingTest, RestoredFileThatMovedIsReportedOnceAndItsPathKept)
{
    const auto moved = (folder / "moved.wav").string();
    properties().setLastPath (MN::PropertiesBase::multi, moved);
    juce::MemoryBlock chunk;
    processor->getStateInformation (chunk);

    processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
    render (MN::Test::makeSilence (2, blockSize), 2);
    ASSERT_TRUE (MN::test::waitFor ([this] { return ! processor->isReloadPending(); }));
    render (MN::Test::makeSilence (2, blockSize), 2);

    EXPECT_EQ (countLogLines ("Matrix file not loaded: " + juce::String (moved)), 1);
    EXPECT_EQ (properties().getLastPath(), juce::String (moved));
}

TEST_F (ProcessorLoadingTest, AutoreloadFollowsEachSaveAndStopsCleanly)
{
    const auto path = folder / "watched.wav";
    auto irs = MN::Test::makeIrSet (2, 2, 200, 1);
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (path, irs));
    const juce::File watched (path.string());
    watched.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (60));

    properties().setAutoreloadPeriod (100);
    setPlain (properties().getFilterAutoreloadParameter(), 1);
    ASSERT_GT (processor->loadFilter (path.string()).code(), 0);
    EXPECT_TRUE (processor->getReloader().isThreadRunning());
    settle (2);

    // A new version on disk: the rendered output follows it within the poll period and the settle pause.
    const auto changed = MN::Test::makeIrSet (2, 2, 200, 2);
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (path, changed));
    watched.setLastModificationTime (juce::Time::getCurrentTime());

    const auto started = juce::Time::getMillisecondCounter();
    while (countLogLines ("matrix loaded in ") < 2 && juce::Time::getMillisecondCounter() - started < 5000)
    {
        render (MN::Test::makeSilence (2, blockSize), 2); // audio keeps running meanwhile
        MN::test::pumpMessages();
    }
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 100u + 1000u + 1000u);
    settle (2);
    EXPECT_LT (errorAgainstReference (changed, 2, 512), 1e-5);

    MN::test::pumpFor (1500);
    EXPECT_EQ (countLogLines ("matrix loaded in "), 2); // once per save

    // A file that disappears reads as a change and fails cleanly; the audio keeps the last matrix.
    watched.deleteFile();
    ASSERT_TRUE (MN::test::waitFor ([this] { return countLogLines ("Matrix file not loaded: ") == 1; }, 4000));
    settle (2);
    EXPECT_LT (errorAgainstReference (changed, 2, 512), 1e-5);

    processor.reset();
    EXPECT_EQ (MN::Test::countThreadsNamed ("MNFilterReloader"), 0);
}

// A reload the watcher saw for a file the user has since replaced never
// undoes the newer load: neither one caught in its settle pause nor one
// already posted before the stop.
TEST_F (ProcessorLoadingTest, AStaleReloadNeverReplacesANewerLoad)
{
    const auto pathA = folder / "a.wav";
    const auto pathB = folder / "b.wav";
    const auto irsB = MN::Test::makeIrSet (2, 2, 250, 7);
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (pathA, MN::Test::makeIrSet (2, 2, 200, 6)));
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (pathB, irsB));
    const juce::File fileA (pathA.string());
    fileA.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (60));

    properties().setAutoreloadPeriod (100);
    setPlain (properties().getFilterAutoreloadParameter(), 1);
    ASSERT_TRUE (processor->loadFilter (pathA.string()).isLoaded());
    settle (2);

    // A is saved again; the watcher sees it and waits for the writer to finish.
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (pathA, MN::Test::makeIrSet (2, 2, 200, 8)));
    fileA.setLastModificationTime (juce::Time::getCurrentTime());
    juce::Thread::sleep (300);

    const auto started = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (processor->loadFilter (pathB.string()).isLoaded());
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 200u);
    processor->postMessage (new MNFilterChangeMessage (pathA.string())); // posted just before that stop

    const auto until = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < until)
    {
        render (MN::Test::makeSilence (2, blockSize), 2);
        MN::test::pumpMessages();
    }
    EXPECT_EQ (countLogLines ("matrix loaded in "), 2);
    EXPECT_EQ (properties().getLastPath(), juce::String (pathB.string()));
    EXPECT_EQ (processor->getReloader().getWatchedFile(), juce::String (pathB.string()));
    settle (2);
    EXPECT_LT (errorAgainstReference (irsB, 2, 512), 1e-5);
}

TEST_F (ProcessorLoadingTest, BlocksNeitherAllocateNorLockWhileALoadAndSwitchHappen)
{
    if (! MN::Test::RealtimeProbe::isAvailable())
        GTEST_SKIP() << "allocation hooks are off in sanitizer builds";

    const auto path = folder / "matrix.wav";
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (path, MN::Test::makeIrSet (2, 2, 3000, 5)));

    std::atomic<bool> loading { true };
    std::thread loader ([&] {
        for (int i = 0; i < 6; ++i)
            processor->loadFilter (path.string());
        loading = false;
    });

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    MN::Test::RealtimeProbe::reset();
    int blocks = 0;
    while (loading || blocks < 16)
    {
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        MN::Test::RealtimeProbe::markThisThread (true);
        processor->processBlock (buffer, midi);
        MN::Test::RealtimeProbe::markThisThread (false);
        ++blocks;
    }
    loader.join();

    const auto counts = MN::Test::RealtimeProbe::read();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_EQ (counts.sleeps, 0);
}

// An offline render (an export straight after a project opens) may start
// before the message thread has loaded the restored file: its first block
// loads it, and the render is exact from its first sample. Its delay stays
// what the host was told, also with blocks longer than the filters' period.
TEST_F (ProcessorLoadingTest, AnOfflineRenderPlaysTheRestoredMatrixFromItsFirstSample)
{
    const struct
    {
        const char* name;
        int fftChoice;
        bool zeroLatency;
        int delay;
        int hostBlock;
    } cases[] {
        { "FFT 2048", 1, false, 1024, blockSize },
        { "zero latency", 0, true, blockSize, blockSize },
        { "blocks four times N/2", 0, false, 512, 2048 },
    };

    const auto path = folder / "restored.wav";
    const auto irs = MN::Test::makeIrSet (2, 2, 1500, 31);
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (path, irs));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MNAudioProcessor source;
        setPlain (source.getProperties().getFftSizeParameter(), (float) c.fftChoice);
        setPlain (source.getProperties().getZeroLatencyParameter(), c.zeroLatency ? 1.0f : 0.0f);
        source.getProperties().setLastPath (MN::PropertiesBase::multi, path.string());
        juce::MemoryBlock state;
        source.getStateInformation (state);

        processor = std::make_unique<MNAudioProcessor>();
        processor->prepareToPlay (48000.0, blockSize);
        processor->setStateInformation (state.getData(), (int) state.getSize());
        processor->setNonRealtime (true);

        // No message is handled before or during the render.
        const auto input = MN::Test::makeNoise (2, 16 * blockSize, 7);
        const auto output = MN::test::renderThroughProcessor (*processor, input, 2, c.hostBlock);
        EXPECT_LT (MN::Test::relativeError (output, MN::Test::referenceConvolution (input, irs, 2, c.delay, false)), 1e-5);

        // The message thread then only completes the bookkeeping: no second load.
        ASSERT_TRUE (MN::test::waitFor ([this] { return ! processor->isReloadPending(); }));
        EXPECT_EQ (countLogLines ("matrix loaded in "), 1);
        EXPECT_EQ (properties().getLastPath(), juce::String (path.string()));
        EXPECT_EQ (processor->getLatencySamples(), c.delay);
    }
}

// A project with a long reverb matrix plays it soon after it opens. The time
// is printed (it is this machine's, first FFT plans estimated or measured as
// the user's cache has them), the sound checked against a direct convolution.
TEST_F (ProcessorLoadingTest, ARestoredLongReverbMatrixPlaysSoonAndExactly)
{
    constexpr int channels = 4;
    constexpr int irLength = 10 * 48000;
    const auto path = folder / "hall-4x4-10s.wav";
    const auto irs = MN::Test::makeIrSet (channels, channels, irLength, 41);
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (path, irs));

    juce::MemoryBlock state;
    {
        MNAudioProcessor source;
        setPlain (source.getProperties().getInsParameter(), (float) channels);
        setPlain (source.getProperties().getOutsParameter(), (float) channels);
        source.getProperties().setLastPath (MN::PropertiesBase::multi, path.string());
        source.getStateInformation (state);
    }
    processor = std::make_unique<MNAudioProcessor>();
    processor->prepareToPlay (48000.0, blockSize);
    const auto silence = MN::Test::makeSilence (channels, blockSize);

    const auto start = std::chrono::steady_clock::now();
    processor->setStateInformation (state.getData(), (int) state.getSize());
    const auto playing = [this] {
        const auto& engine = processor->getFilterEngine();
        return engine.activeFilter()->hasAudibleIrs() && ! engine.isChangePending();
    };
    // The host's blocks go on meanwhile, as they do while a project opens.
    while (! playing() && std::chrono::steady_clock::now() - start < std::chrono::seconds (60))
    {
        MN::test::pumpMessages();
        render (silence, channels);
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::printf ("[ FIGURE   ] restored 4 x 4 matrix of 10 s IRs plays after %.2f s\n", seconds);
    ASSERT_TRUE (playing());
    render (MN::Test::makeSilence (channels, 4 * blockSize), channels); // the crossfade from silence

    // The first 8 blocks of the output depend on the IRs' first 8 blocks only.
    constexpr int heard = 8 * blockSize;
    const auto input = MN::Test::makeNoise (channels, heard, 5);
    auto head = irs;
    for (auto& row : head)
        for (auto& cell : row)
            cell.resize (heard);
    const int delay = processor->getLatencySamples();
    const auto expected = MN::Test::referenceConvolution (input, head, channels, delay, false);
    auto output = render (input, channels);
    auto reference = expected;
    for (auto& channel : reference)
        channel.resize ((size_t) heard);
    EXPECT_LT (MN::Test::relativeError (output, reference, delay), 1e-5);
}

// A changed file whose reload comes back busy (the filter pair held by a
// rebuild on a host thread, say) is loaded as soon as the pair is free.
TEST_F (ProcessorLoadingTest, ABusyAutoreloadIsRetriedUntilTheChangedFileIsHeard)
{
    const auto path = folder / "watched.wav";
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (path, MN::Test::makeIrSet (2, 2, 200, 1)));
    const juce::File watched (path.string());
    watched.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (60));
    properties().setAutoreloadPeriod (100);
    setPlain (properties().getFilterAutoreloadParameter(), 1);
    ASSERT_TRUE (processor->loadFilter (path.string()).isLoaded());
    settle (2);

    const auto changed = MN::Test::makeIrSet (2, 2, 200, 2);
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (path, changed));
    watched.setLastModificationTime (juce::Time::getCurrentTime());

    // The pair is held from before the reload is posted (poll + settle pause)
    // until well after its load has given up waiting.
    std::atomic<bool> held { false };
    std::thread holder ([&] {
        processor->getFilterEngine().readPlayingFilter ([&] (const MN::FilterMT&) {
            held = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (2600));
        });
    });
    while (! held)
        std::this_thread::yield();

    const auto started = juce::Time::getMillisecondCounter();
    while (countLogLines ("matrix loaded in ") < 2 && juce::Time::getMillisecondCounter() - started < 8000)
    {
        render (MN::Test::makeSilence (2, blockSize), 2);
        MN::test::pumpMessages();
    }
    holder.join();
    EXPECT_EQ (countLogLines ("matrix loaded in "), 2);
    settle (2);
    EXPECT_LT (errorAgainstReference (changed, 2, 512), 1e-5);
}
}

// A SOFA file of 2 measurements x 2 receivers plays in Multi mode as the
// matrix of 2 inputs x 2 outputs, exactly, and the IR info names it.
TEST_F (ProcessorLoadingTest, ASofaFilePlaysAsTheMatrixOfItsMeasurementsAndReceivers)
{
    const auto irs = MN::Test::makeIrSet (2, 2, 700, 41); // [receiver][measurement]
    const auto path = folder / "two-speakers.sofa";
    ASSERT_TRUE (MN::test::writeSofaFile (path, MN::test::measurementsFile ("GeneralFIR", irs)));

    const auto result = processor->loadFilter (path.string());
    ASSERT_TRUE (result.isLoaded()) << result.reason;
    settle (2);
    EXPECT_LT (errorAgainstReference (irs, 2, 512), 1e-5);
    EXPECT_EQ (processor->getLoadedMatrixInfo().source, "SOFA GeneralFIR, 2 measurements x 2 receivers x 700 samples");
    EXPECT_EQ (properties().getLastPath(), juce::String (path.string()));
}

// New instances resample a file at another rate to the host's, and again when
// the host's rate changes; a state saved before the setting reads it as it is.
TEST_F (ProcessorLoadingTest, IrsAtAnotherRateAreResampledToTheHostsRateWhenAllowed)
{
    const auto path = folder / "at44100.wav";
    const auto irs = MN::Test::makeIrSet (2, 2, 441, 42);
    std::vector<std::vector<float>> channels (2);
    for (size_t o = 0; o < 2; ++o)
        for (const auto& ir : irs[o])
            channels[o].insert (channels[o].end(), ir.begin(), ir.end());
    ASSERT_TRUE (MN::test::writeSoundFile (path, channels, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    ASSERT_TRUE (properties().getResampleIrs());
    auto result = processor->loadFilter (path.string());
    ASSERT_TRUE (result.isLoaded()) << result.reason;
    EXPECT_EQ (result.fileRate, 44100);
    EXPECT_EQ (result.playRate, 48000);
    EXPECT_EQ (result.irLength, 480);
    EXPECT_EQ (countLogLines ("resampled from 44100 Hz to 48000 Hz"), 1);
    settle (2);

    // The host now runs at the file's rate: the matrix is read again, as it is.
    processor->prepareToPlay (44100.0, blockSize);
    render (MN::Test::makeSilence (2, blockSize), 2);
    ASSERT_TRUE (MN::test::waitFor ([this] { return ! processor->isReloadPending(); }));
    EXPECT_EQ (processor->getLoadedMatrixInfo().playRate, 44100);
    settle (2);
    EXPECT_LT (errorAgainstReference (irs, 2, 512), 1e-5);

    // A file read at the host's own rate is resampled when the host's rate changes.
    processor->prepareToPlay (48000.0, blockSize);
    render (MN::Test::makeSilence (2, blockSize), 2);
    ASSERT_TRUE (MN::test::waitFor ([this] { return ! processor->isReloadPending(); }));
    EXPECT_EQ (processor->getLoadedMatrixInfo().playRate, 48000);
    EXPECT_EQ (processor->getLoadedMatrixInfo().irLength, 480);

    // Without the setting a file is read at its own rate, as before it existed.
    properties().setResampleIrs (false);
    processor->prepareToPlay (48000.0, blockSize);
    result = processor->loadFilter (path.string());
    ASSERT_TRUE (result.isLoaded()) << result.reason;
    EXPECT_FALSE (result.wasResampled());
    EXPECT_EQ (result.irLength, 441);
}

namespace
{
/** What the processor's editors would be told; status texts as a stack. */
struct StatusRecorder final : MN::EditorNotifier::Listener
{
    void processorChanged (uint32_t) override {}
    void statusPushed (const juce::String& text) override { shown.add (text); }
    void statusPopped (const juce::String& text) override
    {
        if (! shown.isEmpty() && shown[shown.size() - 1] == text)
            shown.remove (shown.size() - 1);
    }
    juce::StringArray shown;
};

/** The samples of a 2 x 2 One-to-One file as a matrix: its channels on the diagonal, nothing off it. */
IrSet diagonalOf (const std::vector<std::vector<float>>& channels)
{
    IrSet irs (2, std::vector<std::vector<float>> (2));
    irs[0][0] = channels[0];
    irs[1][1] = channels[1];
    return irs;
}

/** A sine's frequency from its zero crossings, interpolated, between samples from and to. */
double sineFrequency (const std::vector<float>& x, int from, int to, double sampleRate)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (int n = from; n + 1 < to; ++n)
    {
        const double a = x[(size_t) n];
        const double b = x[(size_t) n + 1];
        if ((a < 0.0) == (b < 0.0))
            continue;
        const double t = n + a / (a - b);
        first = first < 0.0 ? t : first;
        last = t;
        ++crossings;
    }
    return crossings < 2 ? 0.0 : (crossings - 1) / 2.0 * sampleRate / (last - first);
}

class ProcessorRequestTest : public ProcessorLoadingTest
{
protected:
    /** Audio runs and messages are handled until every load asked for has landed and is heard. */
    void drain (int channels)
    {
        const auto until = juce::Time::getMillisecondCounter() + 4000;
        do
        {
            render (MN::Test::makeSilence (channels, blockSize), channels);
            MN::test::pumpMessages();
        } while ((processor->isReloadPending() || processor->hasDeferredReactions() || processor->getEditorModel().getPendingRequests() > 0)
                 && juce::Time::getMillisecondCounter() < until);
        settle (channels);
    }

    void useFreshProcessor (double sampleRate)
    {
        processor = std::make_unique<MNAudioProcessor>();
        processor->prepareToPlay (sampleRate, blockSize);
    }

    juce::String savedMultiPath()
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        const auto xml = MN::StateChunk::read (state.getData(), (int) state.getSize());
        return xml != nullptr ? xml->getStringAttribute ("MultiLastPath") : juce::String ("(no state)");
    }
};

// A mode change leaves the matrix that the new mode's own file gives, read
// again, or silence with the reason in the status line: never IRs another
// mode left, in any direction, and a project saved in Multi names the Multi file.
TEST_F (ProcessorRequestTest, AModeChangePlaysOnlyTheModesOwnFile)
{
    const auto multiIrs = MN::Test::makeIrSet (2, 2, 300, 51);
    const auto multiPath = folder / "multi.wav";
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (multiPath, multiIrs));
    const std::vector<std::vector<float>> diagonalChannels { MN::Test::makeIrSet (1, 1, 500, 52)[0][0], MN::Test::makeIrSet (1, 1, 500, 53)[0][0] };
    const auto diagonalIrs = diagonalOf (diagonalChannels);
    const auto diagonalPath = folder / "diagonal.wav";
    ASSERT_TRUE (MN::test::writeFloatWav (diagonalPath, diagonalChannels));

    StatusRecorder status;
    processor->getEditorNotifier().addListener (&status);

    constexpr int mono = MN::PropertiesBase::mono, multi = MN::PropertiesBase::multi, oneToOne = MN::PropertiesBase::oneToOne;
    const IrSet* const silence = nullptr;
    const struct
    {
        const char* step;
        int mode;
        const char* load; // a file picked in that mode, or none
        const IrSet* heard;
    } steps[] {
        { "Multi file", multi, "multi", &multiIrs },
        { "Multi -> One-to-One, no file yet", oneToOne, nullptr, silence },
        { "One-to-One file", oneToOne, "diagonal", &diagonalIrs },
        { "One-to-One -> Multi", multi, nullptr, &multiIrs },
        { "Multi -> One-to-One", oneToOne, nullptr, &diagonalIrs },
        { "One-to-One -> Mono", mono, nullptr, silence },
        { "Mono -> Multi", multi, nullptr, &multiIrs },
        { "Multi -> Mono", mono, nullptr, silence },
        { "Mono -> One-to-One", oneToOne, nullptr, &diagonalIrs },
        { "One-to-One -> Multi, to be saved", multi, nullptr, &multiIrs },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.step);
        if (properties().getMode() != s.mode)
            setPlain (properties().getModeParameter(), (float) s.mode);
        if (s.load != nullptr)
        {
            ASSERT_TRUE (processor->loadFilter ((folder / (std::string (s.load) + ".wav")).string()).isLoaded());
        }
        drain (2);

        if (s.heard == silence)
        {
            EXPECT_EQ (MN::Test::peak (render (MN::Test::makeNoise (2, 4 * blockSize, 3), 2)), 0.0f);
            EXPECT_TRUE (status.shown.size() > 0 && status.shown[status.shown.size() - 1].contains ("silent"))
                << status.shown.joinIntoString (" | ").toStdString();
            continue;
        }
        EXPECT_LT (errorAgainstReference (*s.heard, 2, 512), 1e-5);
        // Only the file's cells are in memory: a later mode change has nothing else to play.
        int loadedCells = 0;
        processor->getFilterEngine().readPlayingFilter ([&] (const MN::FilterMT& f) { loadedCells = f.getIrMatrix().countLoaded(); });
        EXPECT_EQ (loadedCells, s.heard == &diagonalIrs ? 2 : 4);
        EXPECT_EQ (savedMultiPath(), juce::String (multiPath.string()));
    }
    processor->getEditorNotifier().removeListener (&status);

    // The project saved in Multi after a One-to-One load opens with the Multi file.
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    useFreshProcessor (48000.0);
    processor->setStateInformation (state.getData(), (int) state.getSize());
    drain (2);
    EXPECT_LT (errorAgainstReference (multiIrs, 2, 512), 1e-5);

    // Changes from a host thread are acted on later, in one burst: the FFT
    // size's rebuild comes first and must not carry the Multi IRs into Mono.
    std::thread host ([this] {
        setPlain (properties().getFftSizeParameter(), 1); // 2048
        setPlain (properties().getModeParameter(), (float) mono);
    });
    host.join();
    drain (2);
    EXPECT_EQ (MN::Test::peak (render (MN::Test::makeNoise (2, 8 * blockSize, 4), 2)), 0.0f);
}

// The newest request for a matrix wins, whatever its road: a host rate change
// while the user's file B is being loaded, or before the reload it schedules
// has run, leaves B playing at the new rate, and B is what the state names.
TEST_F (ProcessorRequestTest, ARateChangeDuringALoadNeverBringsTheOldFileBack)
{
    const auto pathA = folder / "a48k.wav";
    const auto pathB = folder / "b96k.wav";
    const auto irsB = MN::Test::makeIrSet (2, 2, 400, 62);
    ASSERT_TRUE (MN::test::writeMultiMatrixFile (pathA, MN::Test::makeIrSet (2, 2, 300, 61)));
    std::vector<std::vector<float>> channelsB (2);
    for (size_t o = 0; o < 2; ++o)
        for (const auto& ir : irsB[o])
            channelsB[o].insert (channelsB[o].end(), ir.begin(), ir.end());
    ASSERT_TRUE (MN::test::writeFloatWav (pathB, channelsB, 96000));
    const juce::String b (pathB.string());

    const auto requestB = [this, b] {
        processor->getEditorModel().loadMatrix (b, {});
    };
    // Without handling messages: the window is not told of B before the rate changes.
    const auto waitForBsRead = [this] {
        const auto until = juce::Time::getMillisecondCounter() + 5000;
        while (countLogLines ("matrix loaded in ") < 2 && juce::Time::getMillisecondCounter() < until)
            juce::Thread::sleep (5);
        ASSERT_EQ (countLogLines ("matrix loaded in "), 2);
    };
    const struct
    {
        const char* name;
        std::function<void()> interleave;
    } cases[] {
        { "B read, the rate changes before the window hears of it",
          [&] {
              requestB();
              waitForBsRead();
              processor->prepareToPlay (96000.0, blockSize);
          } },
        { "the rate changes, then B is loaded before the reload runs",
          [&] {
              processor->prepareToPlay (96000.0, blockSize);
              ASSERT_TRUE (processor->loadFilter (b).isLoaded());
          } },
        { "the rate changes while B's load waits for the filter pair",
          [&] {
              std::atomic<bool> held { false };
              std::thread holder ([&] {
                  processor->getFilterEngine().readPlayingFilter ([&] (const MN::FilterMT&) {
                      held = true;
                      std::this_thread::sleep_for (std::chrono::milliseconds (300));
                  });
              });
              while (! held)
                  std::this_thread::yield();
              requestB();
              std::this_thread::sleep_for (std::chrono::milliseconds (50));
              processor->prepareToPlay (96000.0, blockSize);
              holder.join();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        useFreshProcessor (48000.0);
        ASSERT_TRUE (properties().getResampleIrs());
        ASSERT_TRUE (processor->loadFilter (pathA.string()).isLoaded());
        settle (2);

        c.interleave();
        drain (2);
        MN::test::pumpFor (300); // anything still scheduled has had its tick
        drain (2);

        EXPECT_LT (errorAgainstReference (irsB, 2, 512), 1e-5); // B as it is: its own rate is the host's now
        EXPECT_EQ (processor->getLoadedMatrixInfo().playRate, 96000);
        EXPECT_EQ (savedMultiPath(), b);
    }
}

// A cell's file at another rate than the host's is resampled as a whole
// matrix is (the folder lists it as resampled): a sine IR keeps its pitch.
TEST_F (ProcessorRequestTest, ACellFileAtAnotherRateIsResampledLikeAMatrix)
{
    constexpr double frequency = 1000.0;
    std::vector<float> sine (4410);
    for (size_t n = 0; n < sine.size(); ++n)
        sine[n] = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) n / 44100.0));
    const auto path = folder / "sine44k.wav";
    ASSERT_TRUE (MN::test::writeSoundFile (path, { sine }, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    const struct
    {
        bool resample;
        int length;
        double heardFrequency;
    } cases[] {
        { true, 4800, frequency },
        { false, 4410, frequency * 48000.0 / 44100.0 }, // read as it is, as a matrix is
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.resample ? "resampled" : "read as it is");
        useFreshProcessor (48000.0);
        properties().setResampleIrs (c.resample);
        setPlain (properties().getModeParameter(), (float) MN::PropertiesBase::mono);

        std::optional<MN::CellEdit> edit;
        processor->getEditorModel().loadCell (juce::String (path.string()), 0, 0, [&] (const MN::CellEdit& e) { edit = e; });
        ASSERT_TRUE (MN::test::waitFor ([&] { return edit.has_value(); }));
        ASSERT_TRUE (edit->published);
        EXPECT_EQ (edit->irLength, c.length);
        settle (2);

        auto impulse = MN::Test::makeSilence (2, 12 * blockSize);
        impulse[0][0] = 1.0f;
        const auto heard = render (impulse, 2)[0]; // the IR, 512 samples late
        EXPECT_NEAR (sineFrequency (heard, 512 + 200, 512 + 4200, 48000.0), c.heardFrequency, 0.002 * frequency);
        EXPECT_LT (MN::Test::peak ({ heard }, 512 + c.length + 1), 1e-4f); // and ends where the cell does
    }
}
} // namespace

TEST_F (ProcessorLoadingTest, FolderScansLeaveTheSavedStateAsItWas)
{
    // Each opening of the window scans the folder; the state used to gain every listed name each time.
    for (const char* name : { "room a.wav", "room b.wav", "room c.wav" })
        ASSERT_TRUE (MN::test::writeFloatWav (folder / name, MN::test::markedChannels (2, 64)));

    for (const int mode : { MN::PropertiesBase::multi, MN::PropertiesBase::oneToOne })
    {
        SCOPED_TRACE (mode);
        setPlain (properties().getModeParameter(), (float) mode);
        ASSERT_TRUE (processor->loadFilter ((folder / "room a.wav").string()).isLoaded());
        juce::MemoryBlock before;
        processor->getStateInformation (before);

        for (int scan = 0; scan < 5; ++scan)
        {
            int listed = -1;
            processor->getEditorModel().listFolder (juce::File (folder.getPath().string()), {},
                                                   [&listed] (const MN::FolderListing& listing) { listed = listing.files.size(); });
            ASSERT_TRUE (MN::test::waitFor ([&listed] { return listed >= 0; }));
            ASSERT_EQ (listed, 3);
        }

        juce::MemoryBlock after;
        processor->getStateInformation (after);
        EXPECT_EQ (after.getSize(), before.getSize());
        EXPECT_EQ (after, before);
    }
}
