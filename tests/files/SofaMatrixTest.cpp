// SOFA files written with the netCDF library, loaded into an IR matrix.

#include "engine/convolution/IrMatrix.h"
#include "engine/files/IrFileInfo.h"
#include "engine/files/IrMatrixLoader.h"
#include "tests/files/SofaFixtures.h"
#include "tests/loading/SoundFileWriter.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <functional>

namespace MN
{
namespace
{

using test::SofaContent;
using MN::Test::IrSet;

/** A file to write, the selection to load it with, and the matrix it must give. */
struct SofaCase
{
    // Used as the test-name suffix.
    const char* name;
    // Fills the file, the expected [output][input] IRs and the selection to load with; cases that
    // need no selection ignore the third argument.
    std::function<void (SofaContent&, IrSet&, SofaSelection&)> build;
    // The description the load must report, compared exactly.
    const char* source;
};

/** outputs x inputs IRs of n samples, each its own. */
IrSet irSet (int outputs, int inputs, int n, uint32_t seed)
{
    return MN::Test::makeIrSet (outputs, inputs, n, seed);
}

// Builds a [output][input] delay table from a callback, in the shape test::delayed takes.
std::vector<std::vector<int>> delaysOf (int outputs, int inputs, const std::function<int (int, int)>& delay)
{
    std::vector<std::vector<int>> d ((size_t) outputs, std::vector<int> ((size_t) inputs));
    for (int o = 0; o < outputs; ++o)
        for (int i = 0; i < inputs; ++i)
            d[(size_t) o][(size_t) i] = delay (o, i);
    return d;
}

/** [measurement][receiver][emitter] for the emitter layout. */
std::vector<IrSet> measurementsOf (int measurements, int receivers, int emitters, int n)
{
    std::vector<IrSet> all;
    for (int m = 0; m < measurements; ++m)
        all.push_back (irSet (receivers, emitters, n, 100 + (uint32_t) m));
    return all;
}

const SofaCase sofaCases[] = {
    { "GeneralFIRDelayPerReceiver",
      [] (SofaContent& c, IrSet& expected, SofaSelection&) {
          // 3 measurements become 3 inputs and 2 receivers become 2 outputs.
          const IrSet irs = irSet (2, 3, 40, 1);
          c = test::measurementsFile ("GeneralFIR", irs);
          c.delay = { 0.0, 5.0 };
          // delayed pads every cell to the longest, 40 + 5 = 45, so receiver 0's cells end in 5
          // zeros.
          expected = test::delayed (irs, delaysOf (2, 3, [] (int o, int) { return o == 1 ? 5 : 0; }));
      },
      "SOFA GeneralFIR, 3 measurements x 2 receivers x 40 samples" },
    { "SimpleFreeFieldHRIRDelayPerMeasurementAndReceiverRoundedToSamples",
      [] (SofaContent& c, IrSet& expected, SofaSelection&) {
          const IrSet irs = irSet (2, 4, 33, 2);
          c = test::measurementsFile ("SimpleFreeFieldHRIR", irs);
          c.delayDimensions = { { "M", 4 }, { "R", 2 } };
          // Flat index m·2 + r. The values 2.4 and 5.6 round to 2 and 6, as the rounded table
          // shows.
          c.delay = { 0, 1, 2.4, 3, 4, 5.6, 7, 0 }; // [m][r]
          const int rounded[4][2] = { { 0, 1 }, { 2, 3 }, { 4, 6 }, { 7, 0 } };
          // Inputs are measurements and outputs are receivers, so input i of output o takes
          // rounded[i][o]; cells pad to 33 + 7 = 40.
          expected = test::delayed (irs, delaysOf (2, 4, [&] (int o, int i) { return rounded[i][o]; }));
      },
      "SOFA SimpleFreeFieldHRIR, 4 measurements x 2 receivers x 33 samples" },
    { "GeneralFIRMeasurementListInItsOrder",
      [] (SofaContent& c, IrSet& expected, SofaSelection& selection) {
          const IrSet irs = irSet (2, 5, 20, 3);
          c = test::measurementsFile ("GeneralFIR", irs);
          c.delayDimensions = { { "M", 5 }, { "R", 2 } };
          // Measurement m is m samples late at both receivers.
          c.delay = { 0, 0, 1, 1, 2, 2, 3, 3, 4, 4 };
          // Zero-based picks in the order they are to fill the inputs; the source string shows
          // them 1-based as 5,1,3.
          selection.measurements = { 4, 0, 2 };
          IrSet chosen (2);
          for (int o = 0; o < 2; ++o)
              for (int m : selection.measurements)
                  chosen[(size_t) o].push_back (irs[(size_t) o][(size_t) m]);
          // Input i carries measurement selection.measurements[i], so its delay equals that index.
          expected = test::delayed (chosen, delaysOf (2, 3, [&] (int, int i) { return selection.measurements[(size_t) i]; }));
      },
      "SOFA GeneralFIR, 5 measurements x 2 receivers x 20 samples, measurements 5,1,3" },
    { "MimoEmittersBeforeSamplesSecondMeasurementDelayPerEmitter",
      [] (SofaContent& c, IrSet& expected, SofaSelection& selection) {
          const auto all = measurementsOf (2, 3, 4, 25);
          c = test::emittersFile (all, false);
          c.delayDimensions = { { "I", 1 }, { "R", 3 }, { "E", 4 } };
          c.delay.resize (12);
          for (size_t k = 0; k < 12; ++k)
              c.delay[k] = (double) k; // [r][e]
          // Zero-based, so the second measurement is taken; its receivers become outputs and its
          // emitters inputs.
          selection.measurement = 1;
          expected = test::delayed (all[1], delaysOf (3, 4, [] (int o, int i) { return o * 4 + i; }));
      },
      "SOFA SingleRoomMIMOSRIR, 2 measurements x 3 receivers x 4 emitters x 25 samples, measurement 2" },
    { "MimoEmittersLastDelayPerMeasurement",
      [] (SofaContent& c, IrSet& expected, SofaSelection&) {
          const auto all = measurementsOf (3, 2, 3, 17);
          c = test::emittersFile (all, true);
          // An M x R x E delay, flat index (m·2 + r)·3 + e.
          c.delayDimensions = { { "M", 3 }, { "R", 2 }, { "E", 3 } };
          c.delay.assign (18, 0.0);
          c.delay[1] = 9.0;  // m 0, r 0, e 1
          // Index 17 is m 2, r 1, e 2; with no measurement chosen, measurement 1 is loaded, so
          // this delay must not appear.
          c.delay[17] = 4.0; // m 2: not taken
          expected = test::delayed (all[0], delaysOf (2, 3, [] (int o, int i) { return o == 0 && i == 1 ? 9 : 0; }));
      },
      "SOFA SingleRoomMIMOSRIR, 3 measurements x 2 receivers x 3 emitters x 17 samples, measurement 1" },
};

class SofaLoadTest : public ::testing::TestWithParam<SofaCase>
{
protected:
    test::TemporaryFolder folder { "vevidove-sofa" };
};

TEST_P (SofaLoadTest, EveryCellHoldsItsIrBehindItsDelay)
{
    SofaContent content;
    IrSet expected;
    SofaSelection selection;
    GetParam().build (content, expected, selection);
    const std::string path = (folder / "matrix.sofa").string();
    ASSERT_TRUE (test::writeSofaFile (path, content));

    const int outputs = (int) expected.size();
    const int inputs = (int) expected[0].size();
    IrMatrix matrix;
    matrix.allocate (outputs, inputs, 1024, 2048);
    MatrixLoadOptions options;
    options.sofa = selection;
    // Equal to the files' rate, so nothing is resampled and the cells can be compared sample for
    // sample.
    options.targetRate = 48000;
    const LoadResult load = loadMatrixFromFile (matrix, path, true, inputs, outputs, options);

    ASSERT_TRUE (load.isLoaded()) << load.reason;
    EXPECT_EQ (load.source, GetParam().source);
    EXPECT_EQ (load.fileRate, 48000);
    EXPECT_EQ (load.playRate, 48000);
    EXPECT_FALSE (load.wasResampled());
    // The expected length includes the padding added by delays, for example 45 in the first case.
    ASSERT_EQ (load.irLength, (int) expected[0][0].size());
    for (int o = 0; o < outputs; ++o)
        for (int i = 0; i < inputs; ++i)
        {
            const IrMatrixCell& cell = *matrix.cell (o, i);
            ASSERT_TRUE (cell.loaded);
            // Each cell is named after the file it came from.
            EXPECT_EQ (cell.name, path);
            ASSERT_EQ (cell.samples.size, load.irLength);
            const std::vector<float> actual (cell.samples.data, cell.samples.data + cell.samples.size);
            ASSERT_EQ (actual, expected[(size_t) o][(size_t) i]) << "cell " << o << "," << i;
        }
}

INSTANTIATE_TEST_SUITE_P (Conventions, SofaLoadTest, ::testing::ValuesIn (sofaCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
/** A file that must be refused whole: the reason it must give, and the load's shape. */
struct SofaRefusal
{
    const char* name;
    // This base file matches the default 3 inputs x 2 outputs, so only the change can cause the
    // refusal.
    std::function<void (SofaContent&)> change; // of a 3-measurement, 2-receiver GeneralFIR file at 48 kHz
    // Searched for as a substring of the load's reason.
    const char* reason;
    int inputs = 3;
    int outputs = 2;
    MatrixLoadOptions options {};
    bool multi = true;
    // Run on the written file before loading, to corrupt it in ways SofaContent cannot describe.
    std::function<void (const std::string& path)> damage {};
};

// Returns a case with default shape, options and layout; callers adjust the other fields
// afterwards.
SofaRefusal refusal (const char* name, std::function<void (SofaContent&)> change, const char* reason)
{
    SofaRefusal r;
    r.name = name;
    r.change = std::move (change);
    r.reason = reason;
    return r;
}

std::vector<SofaRefusal> refusals()
{
    std::vector<SofaRefusal> cases {
        refusal ("UnknownConvention", [] (SofaContent& c) { c.convention = "FreeFieldDirectivityTF"; },
                 "SOFA convention \"FreeFieldDirectivityTF\" is not one vevidove reads (GeneralFIR, SimpleFreeFieldHRIR, SingleRoomMIMOSRIR)"),
        refusal ("NoConvention", [] (SofaContent& c) { c.convention = ""; }, "it names no SOFA convention"),
        refusal ("WrongDataType", [] (SofaContent& c) { c.dataType = "TF"; }, "its DataType is \"TF\", a GeneralFIR file holds FIR"),
        refusal ("IrDimensionsOfAnotherConvention",
                 [] (SofaContent& c) {
                     // An E dimension of 1 keeps the sample count at 3·2·8, so only the layout is
                     // wrong for GeneralFIR.
                     c.irDimensions = { { "M", 3 }, { "R", 2 }, { "E", 1 }, { "N", 8 } };
                     c.ir.assign (3 * 2 * 8, 0.25);
                 },
                 "its Data.IR is laid out M x R x E x N, a GeneralFIR file needs M x R x N"),
        refusal ("IrDimensionsInAnotherOrder", [] (SofaContent& c) { c.irDimensions = { { "R", 2 }, { "M", 3 }, { "N", 8 } }; },
                 "its Data.IR is laid out R x M x N"),
        refusal ("DelayDimensionsSwapped",
                 [] (SofaContent& c) {
                     c.delayDimensions = { { "R", 2 }, { "M", 3 } };
                     c.delay.assign (6, 0.0);
                 },
                 "its Data.Delay is laid out R x M, which does not match Data.IR's M x R x N"),
        refusal ("NegativeDelay", [] (SofaContent& c) { c.delay = { 0.0, -2.0 }; }, "its Data.Delay holds -2 samples, outside 0 to 4194304"),
        // 25 million samples of leading zeros from a file of a few kilobytes.
        refusal ("DelayOfMillionsOfSamples", [] (SofaContent& c) { c.delay = { 0.0, (double) (1 << 22) }; },
                 "its Data.Delay would make a matrix of 25165872 samples, more than 8 times the"),
        refusal ("RatesDifferBetweenMeasurements",
                 [] (SofaContent& c) {
                     c.rateDimensions = { { "M", 3 } };
                     c.sampleRate = { 48000.0, 48000.0, 44100.0 };
                 },
                 "its Data.SamplingRate differs between measurements (48000 and 44100 Hz)"),
        refusal ("RateNotWhole", [] (SofaContent& c) { c.sampleRate = { 44100.5 }; }, "its Data.SamplingRate 44100.5 Hz is not a whole number of Hz"),
        refusal ("TooManyMeasurements",
                 [] (SofaContent& c) {
                     c.irDimensions = { { "M", 65 }, { "R", 2 }, { "N", 8 } };
                     c.ir.assign (65 * 2 * 8, 0.25);
                 },
                 "it holds 65 measurements, more than the 64 inputs a matrix can have; choose up to 64 with a measurement list"),
    };
    SofaRefusal past = refusal ("ListedMeasurementPastTheEnd", [] (SofaContent&) {}, "measurement 4 is past its 3 measurements");
    // Zero-based index 3 is past the file's 3 measurements; the message names it 1-based as 4.
    past.options.sofa.measurements = { 0, 3 };
    past.inputs = 2;
    SofaRefusal emitterPast = refusal (
        "MimoMeasurementPastTheEnd", [] (SofaContent& c) { c = test::emittersFile (measurementsOf (2, 2, 3, 8), false); },
        "measurement 3 is past its 2 measurements");
    // Index 2 of a file holding 2 measurements is reported as measurement 3.
    emitterPast.options.sofa.measurement = 2;
    SofaRefusal shape = refusal ("MatrixOfAnotherShape", [] (SofaContent&) {},
                                 "SOFA GeneralFIR, 3 measurements x 2 receivers x 8 samples maps to 3 inputs x 2 outputs, the matrix has 2 inputs x 2 outputs");
    // The file maps to 3 inputs but the load asks for 2.
    shape.inputs = 2;
    SofaRefusal oneToOne = refusal ("OneToOneLayout", [] (SofaContent&) {}, "a SOFA file loads as a Multi matrix only");
    oneToOne.multi = false;
    SofaRefusal rate = refusal ("RateDiffersWithoutResampling", [] (SofaContent&) {}, "the file is at 48000 Hz, the matrix plays at 44100 Hz");
    // The files are at 48000 Hz; asking for 44100 Hz without resampling must be refused.
    rate.options.targetRate = 44100;
    SofaRefusal truncated = refusal ("Truncated", [] (SofaContent&) {}, "it cannot be read as a SOFA (netCDF-4) file: NetCDF: HDF error");
    // Cutting the file in half leaves netCDF an HDF structure it cannot read.
    truncated.damage = [] (const std::string& path) { std::filesystem::resize_file (path, std::filesystem::file_size (path) / 2); };
    SofaRefusal text = refusal ("TextNamedSofa", [] (SofaContent&) {}, "it cannot be read as a SOFA (netCDF-4) file: NetCDF: Unknown file format");
    // Replaces the file with plain text under the .sofa name.
    text.damage = [] (const std::string& path) { std::ofstream (path) << "not a SOFA file\n"; };
    cases.insert (cases.end(), { past, emitterPast, shape, oneToOne, rate, truncated, text });
    return cases;
}

class SofaRefusalTest : public ::testing::TestWithParam<SofaRefusal>
{
protected:
    test::TemporaryFolder folder { "vevidove-sofa" };
};

TEST_P (SofaRefusalTest, OneReasonNamingTheFileAndTheMatrixUntouched)
{
    const SofaRefusal& c = GetParam();
    // 2 receivers x 3 measurements of 8 samples, the file every change is written against.
    SofaContent content = test::measurementsFile ("GeneralFIR", irSet (2, 3, 8, 4));
    c.change (content);
    const std::string path = (folder / "matrix.sofa").string();
    ASSERT_TRUE (test::writeSofaFile (path, content));
    if (c.damage)
        c.damage (path);

    IrMatrix matrix;
    // 4 x 4 covers every shape a case asks for. Each cell gets a single 0.5 sample as a marker, so
    // any write by the loader would show.
    matrix.allocate (4, 4, 1024, 2048);
    for (int o = 0; o < 4; ++o)
        for (int i = 0; i < 4; ++i)
        {
            matrix.cell (o, i)->samples.resize (1);
            matrix.cell (o, i)->samples.data[0] = 0.5f;
        }
    const LoadResult load = loadMatrixFromFile (matrix, path, c.multi, c.inputs, c.outputs, c.options);

    // A code of 0 means the load was refused.
    EXPECT_EQ (load.code(), 0);
    // The reason must begin with the path: rfind anchored at 0 acts as a starts-with check.
    EXPECT_EQ (load.reason.rfind (path + ": ", 0), 0u) << load.reason;
    EXPECT_NE (load.reason.find (c.reason), std::string::npos) << load.reason;
    // The reason is kept to one line.
    EXPECT_EQ (load.reason.find ('\n'), std::string::npos) << load.reason;
    for (int o = 0; o < 4; ++o)
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_FALSE (matrix.cell (o, i)->loaded);
            // The marker size survives, so the refusal came before any cell was resized.
            ASSERT_EQ (matrix.cell (o, i)->samples.size, 1);
        }
}

INSTANTIATE_TEST_SUITE_P (Files, SofaRefusalTest, ::testing::ValuesIn (refusals()),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
/** A small file whose Data.IR declares far more samples than it holds. */
struct ForgedSofa
{
    const char* name;
    size_t samples; // N, of 1 measurement, never written
    // Also the matrix's output count, so the declared shape is accepted and only the missing data
    // can be the reason for refusal.
    int receivers;
    // Compression lets a small file declare even more, so both stored forms are covered.
    bool deflate;
    size_t paddingBytes = 0; // a long Comment, and unwritten samples read as 0
};

class ForgedSofaTest : public ::testing::TestWithParam<ForgedSofa>
{
protected:
    test::TemporaryFolder folder { "vevidove-sofa" };
};

// ru_maxrss is the process's peak resident size, in kilobytes on Linux. A peak never falls, so a
// difference shows only growth past the earlier peak.
long peakResidentKilobytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_P (ForgedSofaTest, IsRefusedByItsSizeBeforeAnythingIsAllocated)
{
    const ForgedSofa& c = GetParam();
    SofaContent content;
    const size_t r = (size_t) c.receivers;
    content.irDimensions = { { "M", 1 }, { "R", r }, { "N", c.samples } };
    // Data.IR is declared but none of its samples are written, so the file stays small.
    content.writeIr = false;
    content.deflate = c.deflate;
    content.comment.assign (c.paddingBytes, 'x');
    // The padding needs zero fill so that unwritten samples read as 0 rather than as the file
    // being unreadable.
    content.zeroFill = c.paddingBytes > 0;
    content.delayDimensions = { { "I", 1 }, { "R", r } };
    content.delay.assign (r, 0.0);
    const std::string path = (folder / "forged.sofa").string();
    ASSERT_TRUE (test::writeSofaFile (path, content));
    const auto bytes = std::filesystem::file_size (path);
    // The file must be small, under 64 KiB plus any padding, while declaring a huge IR.
    ASSERT_LT (bytes, 64u * 1024u + c.paddingBytes);

    IrMatrix matrix;
    matrix.allocate (c.receivers, 1, 1024, 2048);
    const long peakBefore = peakResidentKilobytes();
    const auto start = std::chrono::steady_clock::now();
    // Default options are used; the refusal must come from the declared size alone.
    const LoadResult load = loadMatrixFromFile (matrix, path, true, 1, c.receivers);
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const long grownMegabytes = (peakResidentKilobytes() - peakBefore) / 1024;

    EXPECT_EQ (load.code(), 0);
    // For example, 2 receivers x 2^28 samples give 536870912.
    const std::string reason = "its Data.IR declares " + std::to_string (r * c.samples) + " samples, but stores none of them";
    EXPECT_EQ (load.reason, path + ": " + reason);
    EXPECT_LT (seconds, 0.5);
    // Growth stays under 64 MB, far below the gigabytes the declared samples would take.
    EXPECT_LT (grownMegabytes, 64);
    // describeIrFile gives the same reason, without the path, so a file browser refuses the file
    // the same way.
    EXPECT_EQ (describeIrFile (path).reason, reason);
}

INSTANTIATE_TEST_SUITE_P (Files, ForgedSofaTest,
                          ::testing::Values (ForgedSofa { "TwoTo28SamplesOfTwoReceivers", size_t (1) << 28, 2, false },
                                             ForgedSofa { "TwoTo28SamplesOfTwoReceiversCompressed", size_t (1) << 28, 2, true },
                                             ForgedSofa { "TwoTo30SamplesOfOneReceiver", size_t (1) << 30, 1, false },
                                             // Large enough that DEFLATE's best ratio would allow the declared size.
                                             ForgedSofa { "TwoTo27SamplesCompressedInAPaddedFile", size_t (1) << 27, 1, true, 200000 }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (IrFileInfo, DescribesSoundAndSofaFilesFromTheirHeaders)
{
    test::TemporaryFolder folder { "vevidove-sofa" };
    const auto wav = folder / "stereo.wav";
    // A 2-channel, 1000-frame, 16-bit WAV at 44100 Hz.
    ASSERT_TRUE (test::writeSoundFile (wav, test::markedChannels (2, 1000), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // 70 measurements, past the 64-input limit, at a rate other than the default.
    SofaContent wide = test::measurementsFile ("GeneralFIR", irSet (2, 70, 16, 5));
    wide.sampleRate = { 96000.0 };
    ASSERT_TRUE (test::writeSofaFile (folder / "wide.sofa", wide));
    ASSERT_TRUE (test::writeSofaFile (folder / "mimo.sofa", test::emittersFile (measurementsOf (3, 2, 4, 10), true)));
    // An unread convention makes the file unreadable, though its convention is still reported.
    SofaContent unknown = test::measurementsFile ("FreeFieldHRTF", irSet (1, 1, 4, 6));
    ASSERT_TRUE (test::writeSofaFile (folder / "hrtf.sofa", unknown));

    struct Expected
    {
        std::string name;
        IrFileInfo::Kind kind;
        const char* convention;
        const char* description;
        int inputs, outputs, channels, rate, frames, measurements;
    };
    using Kind = IrFileInfo::Kind;
    // Inputs are measurements for GeneralFIR but emitters for SingleRoomMIMOSRIR (4 here). Outputs
    // and channels are receivers, and a sound file has 0 inputs.
    const Expected cases[] = {
        { "stereo.wav", Kind::soundFile, "", "sound file, 2 channels x 1000 frames", 0, 2, 2, 44100, 1000, 0 },
        // Past 64 inputs, still listed: a measurement list makes it fit.
        { "wide.sofa", Kind::sofa, "GeneralFIR", "SOFA GeneralFIR, 70 measurements x 2 receivers x 16 samples", 70, 2, 2, 96000, 16, 70 },
        { "mimo.sofa", Kind::sofa, "SingleRoomMIMOSRIR", "SOFA SingleRoomMIMOSRIR, 3 measurements x 2 receivers x 4 emitters x 10 samples",
          4, 2, 2, 48000, 10, 3 },
        { "hrtf.sofa", Kind::unreadable, "FreeFieldHRTF", "", 0, 0, 0, 0, 0, 0 },
        { "missing.wav", Kind::unreadable, "", "", 0, 0, 0, 0, 0, 0 },
    };
    for (const Expected& e : cases)
    {
        // missing.wav is never written, so its lookup must fail without throwing.
        const IrFileInfo info = describeIrFile ((folder / e.name).string());
        EXPECT_EQ (info.kind, e.kind) << e.name;
        EXPECT_EQ (info.convention, e.convention) << e.name;
        EXPECT_EQ (info.description, e.description) << e.name;
        EXPECT_EQ (info.inputs, e.inputs) << e.name;
        EXPECT_EQ (info.outputs, e.outputs) << e.name;
        EXPECT_EQ (info.channels, e.channels) << e.name;
        EXPECT_EQ (info.sampleRate, e.rate) << e.name;
        EXPECT_EQ (info.frames, e.frames) << e.name;
        EXPECT_EQ (info.measurements, e.measurements) << e.name;
        // A reason is given exactly when the file cannot be read.
        EXPECT_EQ (info.reason.empty(), info.isReadable()) << e.name << ": " << info.reason;
    }
}

//==============================================================================
TEST (SofaLoadTime, SixtyFourMeasurementsOfTwoReceiversAndOneSecondIrs)
{
    test::TemporaryFolder folder { "vevidove-sofa" };
    const int measurements = 64;
    const int n = 48000;
    SofaContent content;
    content.irDimensions = { { "M", (size_t) measurements }, { "R", 2 }, { "N", (size_t) n } };
    // 64 x 2 x 48000 = 6144000 samples.
    content.ir.resize ((size_t) measurements * 2 * n);
    for (size_t k = 0; k < content.ir.size(); ++k)
        content.ir[k] = (double) ((k * 7919) % 2001) / 1000.0 - 1.0;
    content.delay = { 0.0, 0.0 };
    content.delayDimensions = { { "I", 1 }, { "R", 2 } };
    const std::string path = (folder / "binaural-64.sofa").string();
    ASSERT_TRUE (test::writeSofaFile (path, content));

    IrMatrix matrix;
    matrix.allocate (2, measurements, 1024, 2048);
    const auto start = std::chrono::steady_clock::now();
    const LoadResult load = loadMatrixFromFile (matrix, path, true, measurements, 2);
    const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE (load.isLoaded()) << load.reason;
    // The timing is only printed; nothing limits it.
    std::printf ("load time: %d measurements x 2 receivers x %d samples (%.1f MB file) in %.1f ms\n", measurements, n,
                 (double) std::filesystem::file_size (path) / 1e6, ms);

    // The last measurement's right ear, its last sample: the far corner of Data.IR.
    const size_t last = content.ir.size() - 1;
    // Flat index (m·2 + r)·n + k = (63·2 + 1)·48000 + 47999 = 6143999, the last element, so the
    // whole M x R x N block was read.
    EXPECT_EQ (matrix.cell (1, measurements - 1)->samples.data[n - 1], (float) content.ir[last]);
    // Input 1, output 0 starts at (1·2 + 0)·48000 = 2n: measurements map to inputs and receivers
    // to outputs.
    EXPECT_EQ (matrix.cell (0, 1)->samples.data[0], (float) content.ir[2 * (size_t) n]);
}

} // namespace
} // namespace MN
