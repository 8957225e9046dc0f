/*
 * Validates SOFA files and reads their impulse responses through netCDF into a matrix of outputs
 * by inputs. inspect checks the conventions, the layout of Data.IR, the sampling rate and the
 * layout of Data.Delay, and records them in a SofaHeader and a Layout. readMatrix then picks its
 * inputs, either from a measurement list or from the measurements nearest to the requested
 * directions. After that it reads the delays, checks the matrix size, and copies each IR into its
 * cell shifted by its delay. Each public reader holds libraryMutex for the whole read, asks
 * storedBytes before opening the Dataset, and reports failure through a problem string.
 */
#include "engine/files/SofaReader.h"

#include "engine/files/NetcdfReading.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>

namespace MN
{
namespace
{

using namespace netcdf;

// inspect refuses any SOFAConventions value that is not listed here. Only the last one has an
// emitter dimension.
constexpr std::array<const char*, 3> knownConventions { "GeneralFIR", "SimpleFreeFieldHRIR", "SingleRoomMIMOSRIR" };

/** Samples a matrix may hold beyond its IRs' own because of Data.Delay: a
    delay is leading zeros no file stores, so a few bytes could otherwise ask
    for gigabytes. Real delays are a small part of an IR. */
constexpr long long delayGrowthFactor = 8;
// The floor of readMatrix's delay check, so that small IR sets can still take sizeable delays. For
// example, 1000 IR samples allow max(8000, 1048576) = 1048576.
constexpr long long samplesAnyDelayMayReach = 1 << 20;

std::string counted (long long n, const char* noun)
{
    // For example, 1 gives "1 receiver" and 3 gives "3 receivers".
    return std::to_string (n) + " " + noun + (n == 1 ? "" : "s");
}

std::string wholeNumber (double value)
{
    char text[64];
    // With %.10g, 44100 prints as "44100" and 44100.5 as "44100.5", so a fractional rate shows in
    // messages.
    std::snprintf (text, sizeof (text), "%.10g", value);
    return text;
}

/** The shapes inspect() found, for readMatrix. */
struct Layout
{
    Shape ir;
    // inspect fills this only when Data.Delay exists. readDelays treats an id below zero as all
    // delays being zero.
    Shape delay; // id -1: no Data.Delay
    bool emitterLast = false; // SingleRoomMIMOSRIR written M x R x N x E
};

bool dimensionFits (const std::string& name, size_t length, const char* expected, size_t expectedLength)
{
    return (name == "I" && length == 1) || (name == expected && length == expectedLength);
}

/** Reads the header of a file of fileBytes bytes into header and layout; header.problem says why not. */
void inspect (int nc, std::uintmax_t fileBytes, std::optional<std::uintmax_t> irBytes, SofaHeader& header, Layout& layout)
{
    // problem refers to header.problem, so each early return leaves its reason in the header.
    std::string& problem = header.problem;
    std::string conventions;
    if (! readText (nc, NC_GLOBAL, "Conventions", conventions) || conventions != "SOFA")
    {
        problem = "it is a netCDF file but not SOFA (its Conventions attribute is not \"SOFA\")";
        return;
    }
    if (! readText (nc, NC_GLOBAL, "SOFAConventions", header.convention) || header.convention.empty())
    {
        problem = "it names no SOFA convention (SOFAConventions)";
        return;
    }
    if (std::find (knownConventions.begin(), knownConventions.end(), header.convention) == knownConventions.end())
    {
        problem = "SOFA convention \"" + header.convention + "\" is not one vevidove reads (GeneralFIR, SimpleFreeFieldHRIR, SingleRoomMIMOSRIR)";
        return;
    }
    const bool emitters = header.convention == "SingleRoomMIMOSRIR";
    header.layout = emitters ? SofaHeader::Layout::emittersToReceivers : SofaHeader::Layout::measurementsToReceivers;

    std::string dataType;
    const char* expectedType = emitters ? "FIR-E" : "FIR";
    // DataType is optional, so a missing attribute passes. Emitter files may also spell it "FIRE".
    if (readText (nc, NC_GLOBAL, "DataType", dataType) && dataType != expectedType && ! (emitters && dataType == "FIRE"))
    {
        problem = "its DataType is \"" + dataType + "\", a " + header.convention + " file holds " + expectedType;
        return;
    }

    Shape& ir = layout.ir;
    // inquire gives false with an empty problem only when the variable is missing.
    if (! inquire (nc, "Data.IR", ir, problem))
    {
        if (problem.empty())
            problem = "it has no Data.IR variable";
        return;
    }
    const char* expectedIr = emitters ? "M x R x E x N (or M x R x N x E)" : "M x R x N";
    // The dimension names must match in both order and number.
    const bool fits = emitters ? ir.isNamed ({ "M", "R", "E", "N" }) || ir.isNamed ({ "M", "R", "N", "E" }) : ir.isNamed ({ "M", "R", "N" });
    if (! fits)
    {
        problem = "its Data.IR is laid out " + ir.describe() + ", a " + header.convention + " file needs " + expectedIr;
        return;
    }
    if (! isNumeric (ir.type))
    {
        problem = "its Data.IR does not hold numbers";
        return;
    }
    layout.emitterLast = emitters && ir.names[2] == "N";
    // Every length from 1 to INT_MAX is allowed, so the int casts below are exact and count() is
    // never 0.
    for (size_t length : ir.lengths)
        if (length == 0 || length > (size_t) INT_MAX)
        {
            problem = "its Data.IR is " + std::to_string (length) + " long in one dimension";
            return;
        }
    // The bound uses the bytes HDF5 says Data.IR stores, or the whole file size when that is
    // unknown. For example, 100 x 2 x 256 floats stored unfiltered need 204800 bytes, so 4096
    // stored bytes allow only 1024 values and the file is refused.
    if (ir.count() > mostValuesStored (nc, ir, irBytes.value_or (fileBytes)))
    {
        problem = "its Data.IR declares " + std::to_string (ir.count()) + " samples, "
                + (irBytes == std::uintmax_t { 0 } ? std::string ("but stores none of them")
                   : irBytes.has_value()           ? "more than the " + std::to_string (*irBytes) + " bytes it stores can hold"
                                                   : "more than a file of " + std::to_string (fileBytes) + " bytes can hold");
        return;
    }
    header.measurements = (int) ir.lengths[0];
    header.receivers = (int) ir.lengths[1];
    // The emitter and sample dimensions are taken according to the file's order. In M x R x E x N,
    // E is dimension 2 and N is dimension 3. In M x R x N x E they swap. A non-emitter file has N
    // at 2 and a single emitter.
    header.emitters = emitters ? (int) ir.lengths[layout.emitterLast ? 3 : 2] : 1;
    header.irLength = (int) ir.lengths[emitters && ! layout.emitterLast ? 3 : 2];

    Shape rate;
    std::vector<double> rates;
    if (! inquire (nc, "Data.SamplingRate", rate, problem))
    {
        if (problem.empty())
            problem = "it has no Data.SamplingRate variable";
        return;
    }
    // The rate must be one value (I) or one per measurement (M), and readDoubles bounds the read.
    if (! (rate.isNamed ({ "I" }) || rate.isNamed ({ "M" })) || ! isNumeric (rate.type) || ! readDoubles (nc, rate, fileBytes, rates))
    {
        problem = "its Data.SamplingRate (" + rate.describe() + ") is not one rate or one per measurement";
        return;
    }
    // Every rate must equal the first, so a single rate describes the whole matrix.
    for (double value : rates)
        if (value != rates.front())
        {
            problem = "its Data.SamplingRate differs between measurements (" + wholeNumber (rates.front()) + " and "
                    + wholeNumber (value) + " Hz)";
            return;
        }
    const double hertz = rates.front();
    // The negated test also refuses NaN, and a rate with a fraction fails the floor comparison.
    if (! (hertz >= 1.0 && hertz <= 10000000.0) || hertz != std::floor (hertz))
    {
        problem = "its Data.SamplingRate " + wholeNumber (hertz) + " Hz is not a whole number of Hz";
        return;
    }
    header.sampleRate = (int) hertz;

    // Data.Delay: per receiver, optionally per measurement and per emitter, each of them possibly I.
    Shape& delay = layout.delay;
    // The problem is kept separate so that a missing Data.Delay leaves the header readable. Only a
    // Data.Delay that cannot be inquired is reported.
    std::string delayProblem;
    if (inquire (nc, "Data.Delay", delay, delayProblem))
    {
        const size_t m = ir.lengths[0];
        const size_t r = ir.lengths[1];
        const size_t e = (size_t) header.emitters;
        const size_t dims = delay.names.size();
        const bool shapeFits = isNumeric (delay.type) && (dims == 2 || (emitters && dims == 3))
                            && dimensionFits (delay.names[0], delay.lengths[0], "M", m)
                            && dimensionFits (delay.names[1], delay.lengths[1], "R", r)
                            && (dims < 3 || dimensionFits (delay.names[2], delay.lengths[2], "E", e));
        if (! shapeFits)
        {
            problem = "its Data.Delay is laid out " + delay.describe() + ", which does not match Data.IR's "
                    + ir.describe() + " (" + (emitters ? "I or M, then R, then E" : "I or M, then R") + ")";
            return;
        }
    }
    else if (! delayProblem.empty())
    {
        problem = delayProblem;
    }
}

/** One selected input's source: its measurement and emitter. */
struct InputSource
{
    int measurement = 0;
    int emitter = 0;
};

// Each maximal run of consecutive ascending indices becomes one range. For example, {0, 4, 8, 9,
// 10, 11} gives "1,5,9-12". An unsorted list gives separate entries.
std::string describeSelection (const std::vector<int>& measurements)
{
    // 1-based runs: "1,5,9-12".
    std::string text;
    for (size_t k = 0; k < measurements.size();)
    {
        size_t end = k;
        while (end + 1 < measurements.size() && measurements[end + 1] == measurements[end] + 1)
            ++end;
        text += (text.empty() ? "" : ",") + std::to_string (measurements[k] + 1);
        if (end > k)
            text += "-" + std::to_string (measurements[end] + 1);
        k = end + 1;
    }
    return text;
}

// An emitter file gives one input per emitter of the selected measurement. Otherwise every
// measurement is an input when the list is empty, or else each listed measurement in list order,
// duplicates included. Receiver and input counts above maxChannels are refused.
bool chooseInputs (const SofaHeader& header, const SofaSelection& selection, std::vector<InputSource>& inputs, std::string& description,
                   std::string& problem)
{
    constexpr int most = SofaReader::maxChannels;
    if (header.receivers > most)
        return problem = "it holds " + counted (header.receivers, "receiver") + ", more than the " + std::to_string (most)
                       + " outputs a matrix can have", false;
    // chooseInputs sets description even when it fails later.
    description = header.describe();
    if (header.layout == SofaHeader::Layout::emittersToReceivers)
    {
        if (selection.measurement < 0 || selection.measurement >= header.measurements)
            return problem = "measurement " + std::to_string ((long long) selection.measurement + 1) + " is past its "
                           + counted (header.measurements, "measurement"), false;
        if (header.emitters > most)
            return problem = "it holds " + counted (header.emitters, "emitter") + ", more than the " + std::to_string (most)
                           + " inputs a matrix can have", false;
        for (int e = 0; e < header.emitters; ++e)
            inputs.push_back ({ selection.measurement, e });
        description += ", measurement " + std::to_string (selection.measurement + 1);
        return true;
    }

    if (selection.measurements.empty())
    {
        if (header.measurements > most)
            return problem = "it holds " + counted (header.measurements, "measurement") + ", more than the " + std::to_string (most)
                           + " inputs a matrix can have; choose up to " + std::to_string (most) + " with a measurement list or by direction", false;
        for (int m = 0; m < header.measurements; ++m)
            inputs.push_back ({ m, 0 });
        return true;
    }
    if (selection.measurements.size() > (size_t) most)
        return problem = "the measurement list names " + std::to_string (selection.measurements.size()) + ", more than the "
                       + std::to_string (most) + " inputs a matrix can have", false;
    for (int m : selection.measurements)
    {
        if (m < 0 || m >= header.measurements)
            return problem = "measurement " + std::to_string ((long long) m + 1) + " is past its " + counted (header.measurements, "measurement"), false;
        inputs.push_back ({ m, 0 });
    }
    // "layout 7.0.4: measurements 12,40,..." when chosen by direction.
    const DirectionRequest& directions = selection.directions;
    description += directions.empty() ? ", measurements " : ", " + std::string (directions.layout.empty() ? "" : "layout ") + directions.describe() + ": measurements ";
    description += describeSelection (selection.measurements);
    return true;
}

/** Delay in whole samples of every (output, input) pair, [o * inputs + i]. */
bool readDelays (int nc, std::uintmax_t fileBytes, const Layout& layout, const std::vector<InputSource>& inputs, int receivers,
                 std::vector<int>& delays, std::string& problem)
{
    // Every delay starts at 0, so a file without Data.Delay needs no further work.
    delays.assign ((size_t) receivers * inputs.size(), 0);
    if (layout.delay.id < 0)
        return true;
    std::vector<double> values;
    if (! readDoubles (nc, layout.delay, fileBytes, values))
        return problem = "its Data.Delay cannot be read", false;
    const Shape& shape = layout.delay;
    for (int o = 0; o < receivers; ++o)
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            const size_t index[3] = { (size_t) inputs[i].measurement, (size_t) o, (size_t) inputs[i].emitter };
            size_t at = 0;
            for (size_t d = 0; d < shape.names.size(); ++d)
                at = at * shape.lengths[d] + (shape.names[d] == "I" ? 0 : index[d]);
            const double delay = values[at];
            // The negated range test also refuses NaN.
            if (! (delay >= 0.0 && delay <= (double) SofaReader::maxDelay))
                return problem = "its Data.Delay holds " + wholeNumber (delay) + " samples, outside 0 to " + std::to_string (SofaReader::maxDelay), false;
            // std::lround rounds half away from zero, so 2.5 samples become 3.
            delays[(size_t) o * inputs.size() + i] = (int) std::lround (delay);
        }
    return true;
}

bool readIrs (int nc, const Layout& layout, const SofaHeader& header, const std::vector<InputSource>& inputs,
              const std::vector<int>& delays, MatrixSamples& matrix, std::string& problem)
{
    const bool emitters = header.layout == SofaHeader::Layout::emittersToReceivers;
    const size_t r = (size_t) header.receivers;
    const size_t e = (size_t) header.emitters;
    const size_t n = (size_t) header.irLength;
    // slab holds one measurement's R x E x N samples, with E equal to 1 outside emitter files.
    std::vector<float> slab (r * e * n);
    // Consecutive inputs from the same measurement reuse the loaded slab. For an emitter file
    // every input shares one measurement, so it is read once.
    int loadedMeasurement = -1;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const InputSource source = inputs[i];
        if (source.measurement != loadedMeasurement)
        {
            std::array<size_t, 4> start { (size_t) source.measurement, 0, 0, 0 };
            // The counts follow the file's dimension order. Outside emitter files only three
            // dimensions are read, so the fourth count goes unused.
            std::array<size_t, 4> count { 1, r, emitters ? layout.ir.lengths[2] : n, emitters ? layout.ir.lengths[3] : 0 };
            if (nc_get_vara_float (nc, layout.ir.id, start.data(), count.data(), slab.data()) != NC_NOERR)
                return problem = "its Data.IR cannot be read (measurement " + std::to_string (source.measurement + 1) + ")", false;
            loadedMeasurement = source.measurement;
            // Unwritten data reads as netCDF's fill value (about 1e36).
            for (float x : slab)
                if (! (std::fabs (x) <= 1.0e30f))
                    return problem = "its Data.IR holds values that are not samples (unwritten or not finite)", false;
        }
        for (size_t o = 0; o < r; ++o)
        {
            // Writing starts the delay's number of samples into the cell. The samples before it
            // keep the zeros that readMatrix assigned.
            float* cell = matrix.cell ((int) o, (int) i) + delays[o * inputs.size() + i];
            const size_t emitter = (size_t) source.emitter;
            for (size_t k = 0; k < n; ++k)
                cell[k] = ! emitters ? slab[o * n + k]
                        : layout.emitterLast ? slab[(o * n + k) * e + emitter]
                                             : slab[(o * e + emitter) * n + k];
        }
    }
    return true;
}

std::string openProblem (int status)
{
    return std::string ("it cannot be read as a SOFA (netCDF-4) file: ") + nc_strerror (status);
}

} // namespace

std::string SofaHeader::describe() const
{
    // For example, "SOFA SimpleFreeFieldHRIR, 100 measurements x 2 receivers x 256 samples".
    std::string text = "SOFA " + convention + ", " + counted (measurements, "measurement") + " x " + counted (receivers, "receiver");
    if (layout == Layout::emittersToReceivers)
        text += " x " + counted (emitters, "emitter");
    return text + " x " + counted (irLength, "sample");
}

SofaHeader SofaReader::readHeader (const std::string& path)
{
    const std::lock_guard<std::mutex> lock (libraryMutex());
    SofaHeader header;
    // HDF5 opens the file on its own to size Data.IR before netCDF opens it, and the held lock
    // covers both.
    const std::optional<std::uintmax_t> irBytes = storedBytes (path, "Data.IR");
    const Dataset dataset (path);
    if (dataset.status != NC_NOERR)
        header.problem = openProblem (dataset.status);
    else
    {
        Layout layout;
        // The layout is only needed by readMatrix, so it is discarded here.
        inspect (dataset.id, sizeOnDisk (path), irBytes, header, layout);
    }
    return header;
}

SofaMatrix SofaReader::readMatrix (const std::string& path, const SofaSelection& selection)
{
    const std::lock_guard<std::mutex> lock (libraryMutex());
    SofaMatrix result;
    const std::optional<std::uintmax_t> irBytes = storedBytes (path, "Data.IR");
    const Dataset dataset (path);
    if (dataset.status != NC_NOERR)
    {
        result.problem = openProblem (dataset.status);
        return result;
    }
    const std::uintmax_t fileBytes = sizeOnDisk (path);
    Layout layout;
    SofaHeader& header = result.header;
    inspect (dataset.id, fileBytes, irBytes, header, layout);
    if (! header.isReadable())
    {
        result.problem = header.problem;
        return result;
    }

    // Works on a copy, so a choice by direction can replace the measurement list without touching
    // the caller's selection.
    SofaSelection chosen = selection;
    if (! selection.directions.empty())
    {
        if (header.layout == SofaHeader::Layout::emittersToReceivers)
        {
            result.problem = "directions choose among the measurements of GeneralFIR and SimpleFreeFieldHRIR files; the inputs of a "
                             "SingleRoomMIMOSRIR file are one measurement's emitters";
            return result;
        }
        const SofaPositions positions = readSofaPositions (dataset.id, fileBytes, header.measurements);
        if (! positions.problem.empty())
        {
            result.problem = "the directions of its measurements cannot be told: " + positions.problem;
            return result;
        }
        result.directions = chooseNearestMeasurements (positions.measurements, selection.directions);
        if (! result.directions.isChosen())
        {
            result.problem = result.directions.problem;
            return result;
        }
        // The measurements nearest the directions replace any measurement list the caller gave.
        chosen.measurements = result.directions.measurements();
    }

    std::vector<InputSource> inputs;
    std::vector<int> delays;
    if (! chooseInputs (header, chosen, inputs, result.description, result.problem)
        || ! readDelays (dataset.id, fileBytes, layout, inputs, header.receivers, delays, result.problem))
        return result;

    // Every Data.IR length is at least 1 and chooseInputs adds at least one input, so delays is
    // never empty here.
    const int longestDelay = *std::max_element (delays.begin(), delays.end());
    // The matrix IR grows by the longest delay so that every shifted IR fits. For example, 256
    // samples plus a 40-sample delay give 296.
    const long long irLength = (long long) header.irLength + longestDelay;
    const long long samples = irLength * header.receivers * (long long) inputs.size();
    // The limit of sound-file matrices: every sample addressable by an int.
    if (irLength > INT_MAX || samples > INT_MAX)
    {
        result.problem = "its matrix would hold " + std::to_string (samples) + " samples, more than the " + std::to_string (INT_MAX) + " a matrix can";
        return result;
    }
    const long long irSamples = (long long) header.irLength * header.receivers * (long long) inputs.size();
    // For example, 256 samples x 2 receivers x 10 inputs gives 5120 IR samples, and the larger
    // floor of 1048576 then applies.
    if (samples > std::max (delayGrowthFactor * irSamples, samplesAnyDelayMayReach))
    {
        result.problem = "its Data.Delay would make a matrix of " + std::to_string (samples) + " samples, more than "
                       + std::to_string (delayGrowthFactor) + " times the " + std::to_string (irSamples) + " its IRs hold";
        return result;
    }

    MatrixSamples& matrix = result.matrix;
    matrix.outputs = header.receivers;
    matrix.inputs = (int) inputs.size();
    matrix.irLength = (int) irLength;
    matrix.sampleRate = header.sampleRate;
    try
    {
        // The zeros matter, because readIrs writes only past each delay. assign may throw
        // bad_alloc, which is caught below.
        matrix.samples.assign ((size_t) samples, 0.0f);
        if (! readIrs (dataset.id, layout, header, inputs, delays, matrix, result.problem))
            matrix.samples.clear();
    }
    catch (const std::bad_alloc&)
    {
        matrix.samples.clear();
        result.problem = "not enough memory for its " + std::to_string (samples) + " samples";
    }
    return result;
}

SofaPositions SofaReader::readPositions (const std::string& path)
{
    const std::lock_guard<std::mutex> lock (libraryMutex());
    const std::optional<std::uintmax_t> irBytes = storedBytes (path, "Data.IR");
    const Dataset dataset (path);
    SofaPositions positions;
    if (dataset.status != NC_NOERR)
    {
        positions.problem = openProblem (dataset.status);
        return positions;
    }
    const std::uintmax_t fileBytes = sizeOnDisk (path);
    SofaHeader header;
    Layout layout;
    inspect (dataset.id, fileBytes, irBytes, header, layout);
    if (! header.isReadable())
    {
        positions.problem = header.problem;
        return positions;
    }
    // The header is checked first so that positions are read only from a valid SOFA file, with its
    // measurement count.
    return readSofaPositions (dataset.id, fileBytes, header.measurements);
}

bool looksLikeSofaFile (const std::string& path)
{
    const size_t dot = path.rfind ('.');
    // A difference of 5 means exactly four characters follow the last dot, in any case.
    if (dot != std::string::npos && path.size() - dot == 5)
    {
        std::string extension = path.substr (dot + 1);
        for (char& c : extension)
            c = (char) std::tolower ((unsigned char) c);
        if (extension == "sofa")
            return true;
    }
    // Otherwise the file's first eight bytes must match this signature.
    static const unsigned char signature[8] = { 0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n' };
    unsigned char start[8] = {};
    FILE* file = std::fopen (path.c_str(), "rb");
    if (file == nullptr)
        return false;
    const size_t read = std::fread (start, 1, sizeof (start), file);
    std::fclose (file);
    // A file shorter than eight bytes does not match.
    return read == sizeof (start) && std::equal (std::begin (start), std::end (start), std::begin (signature));
}

} // namespace MN
