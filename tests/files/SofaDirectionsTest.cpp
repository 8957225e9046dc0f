// Choosing SOFA measurements by direction: direction lists and layouts, the
// great-circle angle, and files the tests write with known positions in
// spherical and cartesian form, seen by listeners turned every way.

#include "engine/convolution/IrMatrix.h"
#include "engine/files/DirectionRequest.h"
#include "engine/files/IrMatrixLoader.h"
#include "engine/files/SofaReader.h"
#include "engine/files/SpeakerLayout.h"
#include "tests/files/KemarSet.h"
#include "tests/files/SofaFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

namespace MN
{
namespace
{

using test::SofaContent;

// Converts degrees to radians in the haversine reference and in cartesian(), and back to degrees
// for the reference angle.
constexpr double pi = 3.14159265358979323846;

//==============================================================================
struct RequestCase
{
    // The request as a user would type it, handed straight to parseDirectionRequest.
    const char* text;
    const char* parsed; // what it parses back to; empty: refused
    // How many directions an accepted request holds; refused cases give 0, which is never checked.
    int size;
    // Only a piece of the refusal message: the check is a substring search, so a case can quote
    // just the part that tells it apart.
    const char* error = "";
};

// Each accepted request must print back in its canonical form and parse again to the same text;
// each refused one must leave the request empty and give a message containing the expected piece.
TEST (DirectionRequest, ListsAndLayoutsParseAndEveryRefusalSaysWhy)
{
    // Builds "0/0,1/0,...,64/0": 65 directions, one more than the 64 inputs named in the last
    // case's error. The first item gets no leading comma.
    const std::string sixtyFive = [] {
        std::string list;
        for (int k = 0; k < 65; ++k)
            list += (k > 0 ? "," : "") + std::to_string (k) + "/0";
        return list;
    }();
    // Worked sizes: 5.0 gives 5 and 7.0.4 gives 7+0+4 = 11. In the second case 390 becomes 30,
    // -180 becomes 180 and 202.5 becomes 202.5-360 = -157.5. The trailing comma in "30/0," leaves
    // an empty item, quoted as ''.
    const RequestCase cases[] = {
        { "30/0,-30/0", "30/0,-30/0", 2 },
        // Spaces around the numbers; any azimuth, taken modulo 360; the back is 180.
        { " 30 / 10 , 390/-5,-180/0, 202.5/90", "30/10,30/-5,180/0,-157.5/90", 4 },
        { "stereo", "stereo", 2 },
        { "5.0", "5.0", 5 },
        { "7.0.4", "7.0.4", 11 },
        { "cube", "cube", 8 },
        { "ring16", "ring16", 16 },
        { "30/0,", "", 0, "'' is not a direction: each is azimuth/elevation in degrees, as in 30/0,-30/0" },
        { "30/0/1", "", 0, "'30/0/1' is not a direction" },
        { "left/0", "", 0, "'left/0' is not a direction" },
        { "1e999/0", "", 0, "'1e999/0' is not a direction" },
        { "0/90.5", "", 0, "'0/90.5' has an elevation outside -90 to 90 degrees" },
        { "7.1.4", "", 0, "layout 7.1.4 has an LFE channel, which has no direction: take 7.0.4 and route the LFE past the convolver" },
        { "5.1", "", 0, "take 5.0" },
        { "hexagon", "", 0, "there is no layout called 'hexagon' (stereo, quad, 5.0, 7.0, 7.0.4, octagon, cube, ring16)" },
        { sixtyFive.c_str(), "", 0, "the list names more than the 64 inputs a matrix can have" },
    };
    for (const RequestCase& c : cases)
    {
        // All cases share one test body, so the trace tags each failure with the input that caused
        // it.
        SCOPED_TRACE (c.text);
        DirectionRequest request;
        std::string error;
        const bool parsed = parseDirectionRequest (c.text, request, error);
        // Parsing must succeed exactly when the case lists a parsed form. The error is streamed so
        // an unexpected refusal shows its reason.
        EXPECT_EQ (parsed, *c.parsed != '\0') << error;
        if (parsed)
        {
            EXPECT_EQ (request.text(), c.parsed);
            EXPECT_EQ (request.size(), c.size);
            // Every direction carries a name, so the names must match the count as well as size()
            // does.
            EXPECT_EQ ((int) request.names.size(), c.size);
            DirectionRequest again;
            // Parsing the canonical text again must reproduce it: text() is a fixed point, so a
            // saved request reloads unchanged.
            ASSERT_TRUE (parseDirectionRequest (request.text(), again, error));
            EXPECT_EQ (again.text(), request.text());
        }
        else
        {
            EXPECT_NE (error.find (c.error), std::string::npos) << error;
            // A failed parse must leave no partly filled list behind.
            EXPECT_TRUE (request.empty());
        }
    }
}

// angleBetween must match a haversine reference to 1e-9 degrees, and also match each case's listed
// value, which is rounded.
TEST (DirectionRequest, AngleBetweenDirectionsIsTheGreatCircleAngle)
{
    struct Case
    {
        Direction a, b;
        double degrees;
    };
    // Worked case 30/60 to 60/60: h = cos²60·sin²15 = 0.25·0.0670 = 0.01675, and 2·asin(√h) =
    // 0.2596 rad = 14.87 degrees, hence 14.9. For 170/0 to -170/0, dl = -340 and sin² of its half
    // equals sin²10, giving 20.
    const Case cases[] = {
        { { 0, 0 }, { 90, 0 }, 90 },
        { { 10, 0 }, { -10, 0 }, 20 },
        { { 170, 0 }, { -170, 0 }, 20 },    // across the back
        { { 0, 90 }, { 123, 90 }, 0 },      // the zenith has every azimuth
        { { 0, 45 }, { 180, 45 }, 90 },     // over the top
        { { 30, 60 }, { 60, 60 }, 14.9 },   // an azimuth step shrinks with the elevation
        { { 0, -40 }, { 0, 40 }, 80 },
        { { 30, 0 }, { 30.001, 0 }, 0.001 }, // small angles keep their precision
    };
    for (const Case& c : cases)
    {
        // The reference: the haversine formula.
        const double phi1 = c.a.elevation * pi / 180, phi2 = c.b.elevation * pi / 180;
        // The azimuth difference is not reduced to ±180: sin² of its half repeats every 360
        // degrees, so -340 and 20 give the same h.
        const double dl = (c.b.azimuth - c.a.azimuth) * pi / 180;
        const double h = std::pow (std::sin ((phi2 - phi1) / 2), 2) + std::cos (phi1) * std::cos (phi2) * std::pow (std::sin (dl / 2), 2);
        // The asin form stays accurate for tiny angles, such as the 0.001-degree case, where an
        // acos of a cosine near 1 would lose the digits.
        const double haversine = 2 * std::asin (std::sqrt (h)) * 180 / pi;
        EXPECT_NEAR (angleBetween (c.a, c.b), haversine, 1e-9) << directionText (c.a) << " to " << directionText (c.b);
        // The 0.05 tolerance absorbs the rounding of listed values such as 14.9.
        EXPECT_NEAR (angleBetween (c.a, c.b), c.degrees, 0.05);
    }
    // Whole turns count for nothing, however many: 1e22 is 280 past a multiple of 360.
    EXPECT_NEAR (angleBetween ({ 1e22, 0 }, { -80, 0 }), 0.0, 1e-6);
}

//==============================================================================
/** A measurement grid as the listener hears it: elevations -30 to 60, azimuths every 30 degrees. */
std::vector<Direction> grid()
{
    // Four elevation rings of 12 azimuths from -150 to 180, ring by ring, so the index is ring·12
    // + (azimuth+150)/30. For example, 30/0 is 12 + 6 = 18 (measurement 19), and 120/0 is 12 + 9 =
    // 21 (measurement 22).
    std::vector<Direction> directions;
    for (double elevation : { -30.0, 0.0, 30.0, 60.0 })
        for (int k = 0; k < 12; ++k)
            directions.push_back ({ k * 30.0 - 150.0, elevation });
    return directions;
}

// Exact equality is enough here, since callers pass the same multiples of 30 that grid() produces.
// The function returns -1 when the pair is not on the grid.
int gridIndex (double azimuth, double elevation)
{
    const auto all = grid();
    for (size_t k = 0; k < all.size(); ++k)
        if (all[k].azimuth == azimuth && all[k].elevation == elevation)
            return (int) k;
    return -1;
}

// x is ahead, y is left and z is up, with azimuth turning from x toward y. For example, azimuth 90
// and elevation 0 give (0, distance, 0).
std::array<double, 3> cartesian (double azimuth, double elevation, double distance)
{
    const double a = azimuth * pi / 180, e = elevation * pi / 180;
    return { distance * std::cos (e) * std::cos (a), distance * std::cos (e) * std::sin (a), distance * std::sin (e) };
}

/** How a file stores the grid: the listener's position, view and up, and each
    measurement's SourcePosition from its direction as the listener hears it. */
struct PositionCase
{
    // Also becomes the test-name suffix through INSTANTIATE_TEST_SUITE_P.
    const char* name;
    // Edits the file's listener position, view or up before the sources are stored; an empty
    // lambda keeps the fixture's defaults.
    std::function<void (SofaContent&)> listener;
    // Receives the measurement index and the direction the listener must hear. It returns the
    // stored triple, either azimuth/elevation/distance or x/y/z, as sourceType says.
    std::function<std::array<double, 3> (size_t measurement, const Direction& heard)> source;
    const char* sourceType = "spherical";
};

// Every case stores the same heard grid, so the reader must undo each listener pose and source
// form to recover grid() exactly.
const PositionCase positionCases[] = {
    { "SphericalListenerAhead", [] (SofaContent&) {},
      [] (size_t, const Direction& d) { return std::array<double, 3> { d.azimuth, d.elevation, 1.5 }; } },
    { "CartesianListenerAhead", [] (SofaContent&) {},
      [] (size_t, const Direction& d) { return cartesian (d.azimuth, d.elevation, 2.0); }, "cartesian" },
    // Facing the file's y axis: what the listener hears ahead is at azimuth 90.
    { "ListenerTurnedLeftCartesianView", [] (SofaContent& c) { c.listenerView = { 0, 3, 0 }; },
      [] (size_t, const Direction& d) { return std::array<double, 3> { d.azimuth + 90, d.elevation, 1.5 }; } },
    { "ListenerTurnedBackSphericalView",
      [] (SofaContent& c) {
          // A spherical view of 180/0 faces the file's -x, so a heard azimuth a is stored at
          // a+180.
          c.listenerView = { 180, 0, 1 };
          c.listenerViewType = "spherical";
      },
      [] (size_t, const Direction& d) { return cartesian (d.azimuth + 180, d.elevation, 1.2); }, "cartesian" },
    // Lying on the right side, looking ahead: the listener's up is the file's
    // -y, its left the file's z.
    { "ListenerLyingOnItsSide", [] (SofaContent& c) { c.listenerUp = { 0, -1, 0 }; },
      [] (size_t, const Direction& d) {
          const auto heard = cartesian (d.azimuth, d.elevation, 1.0); // ahead, left, up
          // The file holds (ahead, -up, left). For example, heard 90/0 (left) is stored along the
          // file's +z.
          return std::array<double, 3> { heard[0], -heard[2], heard[1] };
      },
      "cartesian" },
    // Looking up 30 degrees with the head tilted back alike (up along the view turned by 90 degrees).
    { "ListenerLookingUp",
      [] (SofaContent& c) {
          const auto view = cartesian (0, 30, 1);
          // The up vector (-0.5, 0, 0.866) is perpendicular to the view (0.866, 0, 0.5), since
          // their dot product is -0.433 + 0.433 = 0.
          const auto up = cartesian (180, 60, 1);
          c.listenerView = { view[0], view[1], view[2] };
          c.listenerUp = { up[0], up[1], up[2] };
      },
      [] (size_t, const Direction& d) {
          // Heard (ahead, left, up) turned about the y axis by 30 degrees upwards.
          const auto h = cartesian (d.azimuth, d.elevation, 1.0);
          const double t = 30 * pi / 180;
          // This rotation carries heard ahead (1,0,0) onto the view (cos30, 0, sin30) and heard up
          // (0,0,1) onto the up (-0.5, 0, 0.866), so the file's pose and its sources agree.
          return std::array<double, 3> { h[0] * std::cos (t) - h[2] * std::sin (t), h[1], h[0] * std::sin (t) + h[2] * std::cos (t) };
      },
      "cartesian" },
    { "ListenerAwayFromTheOrigin", [] (SofaContent& c) { c.listenerPosition = { 1.0, -2.0, 0.5 }; },
      [] (size_t, const Direction& d) {
          const auto v = cartesian (d.azimuth, d.elevation, 1.5);
          // Sources are offset by the listener position, so the reader must subtract it before
          // taking a direction.
          return std::array<double, 3> { 1.0 + v[0], -2.0 + v[1], 0.5 + v[2] };
      },
      "cartesian" },
    // Every measurement with a view of its own (a turntable turning the listener by 37 degrees at a time).
    { "AViewPerMeasurement",
      [] (SofaContent& c) {
          // Replaces the single view with one triple per measurement, 48 in all.
          c.listenerView.clear();
          for (size_t m = 0; m < grid().size(); ++m)
          {
              // Measurement 47's view is turned 1739 degrees, so the reader must handle views many
              // turns around.
              const auto view = cartesian (37.0 * (double) m, 0, 1);
              c.listenerView.insert (c.listenerView.end(), view.begin(), view.end());
          }
      },
      [] (size_t m, const Direction& d) { return std::array<double, 3> { d.azimuth + 37.0 * (double) m, d.elevation, 1.5 }; } },
};

/** 2 receivers x the grid's measurements of 16-sample IRs, stored as the case says. */
SofaContent gridFile (const PositionCase& c, const MN::Test::IrSet& irs)
{
    // Receiver r of measurement m is irs[r][m], with zero delays, so loaded cells need no padding.
    SofaContent content = test::measurementsFile ("SimpleFreeFieldHRIR", irs);
    c.listener (content);
    // Set after the listener edit, so the stored triples are read in the form the case's source
    // lambda produced.
    content.sourceType = c.sourceType;
    const auto directions = grid();
    for (size_t m = 0; m < directions.size(); ++m)
    {
        const auto position = c.source (m, directions[m]);
        // SourcePosition is filled as flat triples in measurement order, matching grid() index by
        // index.
        content.sourcePositions.insert (content.sourcePositions.end(), position.begin(), position.end());
    }
    return content;
}

class SofaPositionTest : public ::testing::TestWithParam<PositionCase>
{
protected:
    test::TemporaryFolder folder { "vevidove-directions" };
};

TEST_P (SofaPositionTest, EveryMeasurementIsHeardFromItsDirectionAndTheNearestAreTaken)
{
    const auto directions = grid();
    // 2 receivers x 48 measurements of 16-sample IRs, each distinct, so a wrong pick shows as a
    // mismatch.
    const MN::Test::IrSet irs = MN::Test::makeIrSet (2, (int) directions.size(), 16, 41);
    const std::string path = (folder / "grid.sofa").string();
    ASSERT_TRUE (test::writeSofaFile (path, gridFile (GetParam(), irs)));

    // Reads only positions: each measurement's direction as the listener hears it, and whether it
    // could be told. An empty problem means the file's positions were usable.
    const SofaPositions positions = SofaReader::readPositions (path);
    ASSERT_EQ (positions.problem, "");
    ASSERT_EQ (positions.measurements.size(), directions.size());
    for (size_t m = 0; m < directions.size(); ++m)
    {
        ASSERT_TRUE (positions.measurements[m].known) << m;
        // 1e-6 degrees leaves room only for floating-point error in undoing the pose.
        EXPECT_LT (angleBetween (positions.measurements[m].direction, directions[m]), 1e-6)
            << "measurement " << m + 1 << " heard at " << directionText (positions.measurements[m].direction) << ", stored for "
            << directionText (directions[m]);
    }

    // Each asked for within 3 degrees of a grid point, whose neighbours are 12 degrees or more away.
    DirectionRequest request;
    std::string error;
    // Worked: 32/1 is about 2.24 degrees from 30/0, well inside the 12-degree gap to the next grid
    // point.
    ASSERT_TRUE (parseDirectionList ("32/1,-28/-2,0/28,-147/58,91/-30,180/2", request, error)) << error;
    const std::vector<int> nearest { gridIndex (30, 0), gridIndex (-30, 0), gridIndex (0, 30), gridIndex (-150, 60),
                                     gridIndex (90, -30), gridIndex (180, 0) };

    IrMatrix matrix;
    // 2 outputs x 6 inputs, one input per asked direction.
    matrix.allocate (2, 6, 1024, 2048);
    MatrixLoadOptions options;
    options.sofa.directions = request;
    // Arguments: multi layout, 6 inputs, 2 outputs; the directions in options choose which
    // measurements fill the inputs.
    const LoadResult load = loadMatrixFromFile (matrix, path, true, 6, 2, options);
    ASSERT_TRUE (load.isLoaded()) << load.reason;
    for (int i = 0; i < 6; ++i)
        for (int o = 0; o < 2; ++o)
        {
            const IrMatrixCell& cell = *matrix.cell (o, i);
            // Cell (output o, input i) must be receiver o of the nearest measurement. With zero
            // delays, no padding is added.
            ASSERT_EQ (std::vector<float> (cell.samples.data, cell.samples.data + cell.samples.size), irs[(size_t) o][(size_t) nearest[(size_t) i]])
                << "input " << i + 1 << ", output " << o + 1;
        }
    // Chosen measurements are listed 1-based. For example, 30/0 is index 18, shown as 19.
    EXPECT_EQ (load.source, "SOFA SimpleFreeFieldHRIR, 48 measurements x 2 receivers x 16 samples, 6 directions: measurements "
                                + std::to_string (nearest[0] + 1) + "," + std::to_string (nearest[1] + 1) + "," + std::to_string (nearest[2] + 1)
                                + "," + std::to_string (nearest[3] + 1) + "," + std::to_string (nearest[4] + 1) + "," + std::to_string (nearest[5] + 1));
    // The names are the chosen measurements' grid directions, not the typed ones: 32/1 is named
    // 30/0.
    EXPECT_EQ (load.inputNames, (std::vector<std::string> { "30/0", "-30/0", "0/30", "-150/60", "90/-30", "180/0" }));
}

INSTANTIATE_TEST_SUITE_P (Files, SofaPositionTest, ::testing::ValuesIn (positionCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct DirectionRefusal
{
    const char* name;
    const char* request;
    // The change is applied to the grid file in spherical form with the listener ahead.
    std::function<void (SofaContent&)> change; // of the grid file, spherical, listener ahead
    const char* reason;
};

// In the layout case, 150/0 is just as far from 135/0 as 120/0 is; the message names 120/0,
// measurement 22.
const DirectionRefusal directionRefusals[] = {
    { "ZenithFarFromTheHighestRing", "30/0,0/90", [] (SofaContent&) {},
      "direction 0/90 (input 2) is 30 degrees from the nearest measurement, -150/60 (measurement 37); at most 10 degrees are taken" },
    { "LayoutSpeakerNamed", "7.0.4", [] (SofaContent&) {},
      "direction 135/0 (input 6, Lrs) is 15 degrees from the nearest measurement, 120/0 (measurement 22); at most 10 degrees are taken" },
    { "SourcesWhereTheListenerIs", "30/0",
      [] (SofaContent& c) {
          c.sourceType = "cartesian";
          // With every source at the listener's default position, each source-to-listener vector
          // is zero and has no direction.
          c.sourcePositions.assign (c.sourcePositions.size(), 0.0);
      },
      "its measurements give no direction for direction 30/0 (input 1)" },
    { "PositionsOfAnotherType", "30/0", [] (SofaContent& c) { c.sourceType = "spherical harmonics"; },
      "the directions of its measurements cannot be told: its SourcePosition is of type \"spherical harmonics\", not cartesian or spherical" },
    { "AnglesInRadians", "30/0", [] (SofaContent& c) { c.sourceUnits = "radian, radian, metre"; },
      "the directions of its measurements cannot be told: its SourcePosition is in units \"radian, radian, metre\", not degree, degree, metre" },
    { "ViewNotANumber", "30/0", [] (SofaContent& c) { c.listenerView = { std::nan (""), 0, 0 }; },
      "the directions of its measurements cannot be told: its ListenerView holds values that are not numbers" },
};

TEST (SofaDirectionRefusal, NamesTheDirectionAndItsNearestMeasurementOrWhyThereIsNone)
{
    test::TemporaryFolder folder { "vevidove-directions" };
    const auto directions = grid();
    // Eight-sample IRs are enough, since every case must be refused before any samples reach the
    // matrix.
    const MN::Test::IrSet irs = MN::Test::makeIrSet (2, (int) directions.size(), 8, 42);
    for (const DirectionRefusal& c : directionRefusals)
    {
        SCOPED_TRACE (c.name);
        // Base file: spherical sources with the listener ahead, which the refusal's change then
        // edits.
        SofaContent content = gridFile (positionCases[0], irs);
        c.change (content);
        const std::string path = (folder / (std::string (c.name) + ".sofa")).string();
        ASSERT_TRUE (test::writeSofaFile (path, content));
        DirectionRequest request;
        std::string error;
        ASSERT_TRUE (parseDirectionRequest (c.request, request, error)) << error;

        IrMatrix matrix;
        // As many inputs as the request names: 2 for "30/0,0/90" and 11 for 7.0.4, so the shape
        // itself is never the reason for refusal.
        matrix.allocate (2, request.size(), 1024, 2048);
        MatrixLoadOptions options;
        options.sofa.directions = request;
        const LoadResult load = loadMatrixFromFile (matrix, path, true, request.size(), 2, options);
        EXPECT_FALSE (load.isLoaded());
        // The whole reason is path, ": " and the message, compared exactly.
        EXPECT_EQ (load.reason, path + ": " + c.reason);
        // The refusal must leave the first cell unloaded.
        EXPECT_FALSE (matrix.cell (0, 0)->loaded);
    }
}

TEST (SofaDirectionRefusal, ASingleRoomFileTakesNoDirections)
{
    test::TemporaryFolder folder { "vevidove-directions" };
    const std::string path = (folder / "mimo.sofa").string();
    // A single measurement with 2 receivers x 2 emitters of 8 samples, emitters stored before
    // samples.
    ASSERT_TRUE (test::writeSofaFile (path, test::emittersFile (std::vector<MN::Test::IrSet> { MN::Test::makeIrSet (2, 2, 8, 43) }, false)));
    IrMatrix matrix;
    matrix.allocate (2, 2, 1024, 2048);
    MatrixLoadOptions options;
    std::string error;
    // "stereo" gives 2 directions, matching the 2 inputs, so only the convention can cause the
    // refusal.
    ASSERT_TRUE (parseDirectionRequest ("stereo", options.sofa.directions, error));
    const LoadResult load = loadMatrixFromFile (matrix, path, true, 2, 2, options);
    EXPECT_EQ (load.reason, path + ": directions choose among the measurements of GeneralFIR and SimpleFreeFieldHRIR files; "
                                   "the inputs of a SingleRoomMIMOSRIR file are one measurement's emitters");
}

//==============================================================================
TEST (KemarSet, EveryNamedLayoutTakesTheNearestMeasurementsAndPlaysThemAsStored)
{
    // The test is skipped, with the reason shown, when the KEMAR set cannot be used here.
    if (const std::string reason = test::KemarSet::skipReason(); ! reason.empty())
        GTEST_SKIP() << reason;
    test::KemarSet kemar;
    ASSERT_TRUE (kemar.read());
    ASSERT_EQ (kemar.measurements, 710u);
    ASSERT_EQ (kemar.receivers, 2u);
    ASSERT_EQ (kemar.rate, 44100);
    // All delays are zero, so each loaded cell must equal the stored response with no leading
    // silence.
    for (double delay : kemar.delays)
        ASSERT_EQ (delay, 0.0);

    for (const SpeakerLayout& layout : speakerLayouts())
    {
        SCOPED_TRACE (layout.name);
        MatrixLoadOptions options;
        std::string error;
        // Layouts are parsed by name through parseLayoutName, which bypasses the list parser.
        ASSERT_TRUE (parseLayoutName (layout.name, options.sofa.directions, error));
        IrMatrix matrix;
        matrix.allocate (2, layout.size(), 1024, 2048);
        const LoadResult load = loadMatrixFromFile (matrix, test::KemarSet::path, true, layout.size(), 2, options);
        ASSERT_TRUE (load.isLoaded()) << load.reason;
        // 512 is the length of the set's stored responses.
        ASSERT_EQ (load.irLength, 512);

        // Prints each layout's chosen input names for inspection; nothing checks the printout.
        std::printf ("%s:", layout.name.c_str());
        for (int i = 0; i < layout.size(); ++i)
        {
            const Direction asked = layout.speakers[(size_t) i].direction;
            double degrees = 0.0;
            // Finds the measurement nearest the speaker independently of the loader and returns
            // its angle through degrees.
            const size_t m = kemar.nearest (asked.azimuth, asked.elevation, degrees);
            // The 1e-9 slack lets a speaker exactly 5 degrees from its measurement pass.
            EXPECT_LE (degrees, 5.0 + 1e-9) << "input " << i + 1;
            for (int o = 0; o < 2; ++o)
            {
                const IrMatrixCell& cell = *matrix.cell (o, i);
                ASSERT_EQ (std::vector<float> (cell.samples.data, cell.samples.data + cell.samples.size), kemar.response (m, (size_t) o))
                    << "input " << i + 1 << " should be measurement " << m + 1;
            }
            std::printf (" %s", load.inputNames[(size_t) i].c_str());
        }
        std::printf ("\n");
    }
}

} // namespace
} // namespace MN
