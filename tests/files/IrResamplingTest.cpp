// IRs at another rate than the matrix plays at: resampled when allowed, refused otherwise.

#include "engine/convolution/FilterEngine.h"
#include "engine/convolution/IrMatrix.h"
#include "engine/files/IrMatrixLoader.h"
#include "engine/files/IrResampler.h"
#include "tests/engine/TestSupport.h"
#include "tests/files/ReferenceResampler.h"
#include "tests/files/SofaFixtures.h"
#include "tests/loading/SoundFileWriter.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace MN
{
namespace
{

/** Worst |actual - reference| over the peak of the reference. */
double relativeDifference (const float* actual, const std::vector<double>& reference)
{
    double worst = 0.0;
    double peak = 0.0;
    for (size_t k = 0; k < reference.size(); ++k)
    {
        // actual must hold at least reference.size() samples; only that many are compared.
        worst = std::max (worst, std::abs (actual[k] - reference[k]));
        peak = std::max (peak, std::abs (reference[k]));
    }
    return worst / peak;
}

// Each test gets a 2 x 2 engine at 48000 Hz with FFT 1024 and blocks of 512, a collecting log and
// a temporary folder for its files.
class IrResamplingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        properties.inputs = 2;
        properties.outputs = 2;
        properties.fftSize = 1024;
        properties.samplesPerBlock = 512;
        properties.sampleRate = 48000;
        // The log is attached before anything is loaded, so the tests can search it for the
        // resampling message.
        engine.setLogger (log);
        engine.rebuild (EngineSettings::from (properties), MatrixOnRebuild::drop);
    }

    /** A 2 x 2 Multi file of band-limited IRs at rate. */
    std::string writeMatrix (const std::string& name, int rate)
    {
        // Four 300-sample IRs with seeds 40 to 43; bandLimitedIr adds its 256 filter tail samples,
        // so each is 556 long. irs is appended to, so each test calls writeMatrix once.
        for (int c = 0; c < 4; ++c)
            irs.push_back (test::bandLimitedIr (MN::Test::makeIr (300, 40 + (uint32_t) c), 0.7));
        const auto path = folder / name;
        std::vector<std::vector<float>> channels (2);
        // Channel o holds irs[o * 2] followed by irs[o * 2 + 1], 1112 samples, one input's IR
        // after the other.
        for (int o = 0; o < 2; ++o)
            for (int i = 0; i < 2; ++i)
                channels[(size_t) o].insert (channels[(size_t) o].end(), irs[(size_t) (o * 2 + i)].begin(), irs[(size_t) (o * 2 + i)].end());
        // Float samples keep the IRs exact in the file, which the sample-for-sample test relies
        // on.
        EXPECT_TRUE (test::writeSoundFile (path, channels, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
        return path.string();
    }

    bool logged (const std::string& line)
    {
        const auto lines = log->getLines();
        // Only a whole-line match counts.
        return std::find (lines.begin(), lines.end(), line) != lines.end();
    }

    test::TemporaryFolder folder { "vevidove-resample" };
    MN::Test::TestProperties properties;
    std::shared_ptr<MN::Test::CollectingLog> log = std::make_shared<MN::Test::CollectingLog>();
    FilterEngine engine;
    std::vector<std::vector<float>> irs; // [o * 2 + i]
};

TEST_F (IrResamplingTest, AllowedResamplingMatchesAnIndependentResamplerAndIsLogged)
{
    const std::string path = writeMatrix ("ir44.wav", 44100);
    const LoadResult load = loadNewMatrix (engine, path, 2, 2, { 48000, true, {} });

    ASSERT_TRUE (load.isLoaded()) << load.reason;
    EXPECT_EQ (load.fileRate, 44100);
    EXPECT_EQ (load.playRate, 48000);
    EXPECT_TRUE (load.wasResampled());
    const int length = (int) irs[0].size();
    // 556 samples at 44100 Hz become lround(556 * 48000 / 44100) = lround(605.17) = 605.
    const int resampled = (int) std::lround (length * 48000.0 / 44100.0);
    EXPECT_EQ (load.irLength, resampled);
    EXPECT_TRUE (logged ("resampled from 44100 Hz to 48000 Hz: " + path));

    const IrMatrix& matrix = engine.standbyFilter()->getIrMatrix();
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 2; ++i)
        {
            // The reference is cut to the same length as the loaded IR, so every sample is
            // compared.
            const auto reference = test::resampleReference (irs[(size_t) (o * 2 + i)], 44100, 48000, (size_t) resampled);
            const auto* cell = matrix.cell (o, i);
            // libsoxr's very high quality passes the band whole; the two differ by their filters' ripple only.
            EXPECT_LT (relativeDifference (cell->samples.data, reference), 2e-5) << o << "," << i;
        }
}

TEST_F (IrResamplingTest, ARateMismatchIsRefusedWithBothRatesUnlessAllowed)
{
    const std::string path = writeMatrix ("ir44.wav", 44100);
    const LoadResult refused = loadNewMatrix (engine, path, 2, 2, { 48000, false, {} });
    // The refused load leaves no new filter ready.
    EXPECT_EQ (refused.code(), 0);
    EXPECT_EQ (refused.reason, path + ": the file is at 44100 Hz, the matrix plays at 48000 Hz");
    EXPECT_EQ (engine.getNewFilterReady(), 0);

    // No target: taken at its own rate, as before the option existed.
    const LoadResult asItIs = loadNewMatrix (engine, path, 2, 2);
    // Without a target rate the file is loaded at its own rate and keeps its length.
    ASSERT_TRUE (asItIs.isLoaded()) << asItIs.reason;
    EXPECT_EQ (asItIs.irLength, (int) irs[0].size());
    EXPECT_FALSE (asItIs.wasResampled());
}

TEST_F (IrResamplingTest, AFileAtTheTargetRateIsTakenSampleForSampleAndNotLogged)
{
    // The file is already at the target rate, so no resampling should happen.
    const std::string path = writeMatrix ("ir48.wav", 48000);
    const LoadResult load = loadNewMatrix (engine, path, 2, 2, { 48000, true, {} });
    ASSERT_TRUE (load.isLoaded()) << load.reason;
    EXPECT_FALSE (load.wasResampled());
    EXPECT_EQ (load.fileRate, 48000);
    // Cell (1, 0) is output 1, input 0, which writeMatrix stored as irs[1 * 2 + 0] = irs[2].
    const auto* cell = engine.standbyFilter()->getIrMatrix().cell (1, 0);
    EXPECT_TRUE (std::equal (irs[2].begin(), irs[2].end(), cell->samples.data));
    // Any log line mentioning resampling would fail the test.
    for (const auto& line : log->getLines())
        EXPECT_EQ (line.find ("resampled"), std::string::npos) << line;
}

TEST_F (IrResamplingTest, ASofaMatrixIsResampledWithItsDelays)
{
    // Down from 96 kHz: a delay of 10 samples becomes 5, the IR follows it.
    MN::Test::IrSet set (2, std::vector<std::vector<float>> (2));
    // Each IR is 200 noise samples plus 256 filter tail samples, 456 in all, band-limited to 0.3
    // of Nyquist so halving the rate keeps its band.
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 2; ++i)
            set[(size_t) o][(size_t) i] = test::bandLimitedIr (MN::Test::makeIr (200, 60 + (uint32_t) (o * 2 + i)), 0.3);
    test::SofaContent content = test::measurementsFile ("GeneralFIR", set);
    content.sampleRate = { 96000.0 };
    content.delay = { 10.0, 0.0 };
    const std::string path = (folder / "hrir96.sofa").string();
    ASSERT_TRUE (test::writeSofaFile (path, content));

    const LoadResult load = loadNewMatrix (engine, path, 2, 2, { 48000, true, {} });
    ASSERT_TRUE (load.isLoaded()) << load.reason;
    EXPECT_EQ (load.fileRate, 96000);
    EXPECT_EQ (load.playRate, 48000);
    EXPECT_EQ (load.source, "SOFA GeneralFIR, 2 measurements x 2 receivers x " + std::to_string (set[0][0].size()) + " samples");
    EXPECT_TRUE (logged ("resampled from 96000 Hz to 48000 Hz: " + path));

    // The expected input shifts both of row 0's IRs by 10 samples and leaves row 1 as it is,
    // before resampling.
    const auto padded = test::delayed (set, { { 10, 10 }, { 0, 0 } });
    // The expected length comes from IrResampler's own outputLength for the padded IR, so
    // load.irLength must agree with it.
    const size_t length = (size_t) IrResampler (96000, 48000).outputLength ((long long) padded[0][0].size());
    EXPECT_EQ (load.irLength, (int) length);
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 2; ++i)
        {
            const auto reference = test::resampleReference (padded[(size_t) o][(size_t) i], 96000, 48000, length);
            // The same 2e-5 bound as the WAV test, now on the delayed and resampled IRs.
            EXPECT_LT (relativeDifference (engine.standbyFilter()->getIrMatrix().cell (o, i)->samples.data, reference), 2e-5);
        }
}

} // namespace
} // namespace MN
