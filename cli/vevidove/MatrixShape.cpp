/*
 * Checks an IR matrix file against the layout and channel counts the command line asks for.
 * parseMatrixFileOptions reads the file-related options and describeMatrixFile reads the header.
 * fitMatrixToFile then sends a SOFA file to fitSofaMatrix, or for a sound file settles the mode,
 * fills in the output count and checks that channels and frames split into inputs x outputs. Every
 * check returns false with a sentence in error that names the file and the option that would
 * change the reading. For SOFA files a count of zero or less is taken from the file; a positive
 * count is checked against it.
 */
#include "MatrixShape.h"

#include "ArgumentList.h"
#include "DirectionOptions.h"

#include "engine/convolution/PropertiesBase.h"
#include "engine/files/SofaReader.h"

namespace MN::Cli
{
namespace
{

// A SOFA file fits only a Multi matrix. SingleRoomMIMOSRIR files give one measurement's emitters
// as inputs, so the list and direction options are refused for them, and --measurement is refused
// for every other convention. The input count is the direction count, else the list length, else
// ir.inputs; the receivers give the outputs.
bool fitSofaMatrix (const std::string& irPath, const IrFileInfo& ir, const MatrixFileOptions& file, int mode, int& inputs,
                    int& outputs, std::string& error)
{
    const bool emitters = ir.convention == "SingleRoomMIMOSRIR";
    if (mode != PropertiesBase::multi)
        return error = irPath + " is a SOFA file, which loads as a Multi matrix only", false;
    if (file.measurementListGiven && emitters)
        return error = "--measurements chooses among the measurements of GeneralFIR and SimpleFreeFieldHRIR files; " + irPath
                     + " is SingleRoomMIMOSRIR, whose inputs are one measurement's emitters (--measurement K)", false;
    if (file.directionsGiven() && emitters)
        return error = "--directions and --layout choose among the measurements of GeneralFIR and SimpleFreeFieldHRIR files; " + irPath
                     + " is SingleRoomMIMOSRIR, whose inputs are one measurement's emitters (--measurement K)", false;
    if (file.measurementGiven && ! emitters)
        return error = "--measurement chooses the measurement of a SingleRoomMIMOSRIR file; " + irPath + " is " + ir.convention
                     + ", whose measurements are the inputs (--measurements LIST)", false;
    // file.sofa.measurement is 0-based, so 1 is added back to show the number as the user typed
    // it.
    if (emitters && file.sofa.measurement >= ir.measurements)
        return error = "--measurement " + std::to_string (file.sofa.measurement + 1) + " is past the "
                     + std::to_string (ir.measurements) + " measurements of " + irPath, false;
    // Each listed index is 0-based and must be below the file's measurement count; e.g.
    // --measurements 12 on a 10-measurement file arrives as 11 and is refused.
    for (int m : file.sofa.measurements)
        if (m >= ir.measurements)
            return error = "--measurements names measurement " + std::to_string (m + 1) + ", past the "
                         + std::to_string (ir.measurements) + " of " + irPath, false;

    const int most = SofaReader::maxChannels;
    // E.g. --measurements 1,3 on a GeneralFIR file of 10 measurements gives 2 inputs; with neither
    // a list nor directions, all of the file's inputs are used.
    const int fileInputs = file.directionsGiven()      ? file.sofa.directions.size()
                         : file.measurementListGiven ? (int) file.sofa.measurements.size()
                                                     : ir.inputs;
    if (fileInputs > most)
        return error = irPath + " holds " + std::to_string (fileInputs) + (emitters ? " emitters" : " measurements") + ", more than the "
                     + std::to_string (most) + " inputs a matrix can have" + (emitters ? "" : "; choose up to 64 with --measurements, or by direction with --directions or --layout"), false;
    if (ir.outputs > most)
        return error = irPath + " holds " + std::to_string (ir.outputs) + " receivers, more than the " + std::to_string (most)
                     + " outputs a matrix can have", false;
    const std::string what = emitters ? "emitters" : "measurements";
    // A count the caller fixed must agree with the file. When directions chose the count, the
    // message speaks of the direction list or layout instead of the file.
    if (inputs > 0 && inputs != fileInputs && file.directionsGiven())
        return error = (file.sofa.directions.layout.empty() ? "--directions names " : "--layout " + file.sofa.directions.layout + " names ")
                     + std::to_string (fileInputs) + (fileInputs == 1 ? " direction" : " directions") + ", one per input, not "
                     + std::to_string (inputs), false;
    if (inputs > 0 && inputs != fileInputs)
        return error = irPath + " maps " + std::to_string (fileInputs) + " " + what + " to the inputs, not " + std::to_string (inputs), false;
    if (outputs > 0 && outputs != ir.outputs)
        return error = irPath + " maps " + std::to_string (ir.outputs) + " receivers to the outputs, not "
                     + std::to_string (outputs), false;
    // The counts are written back only after every check has passed.
    inputs = fileInputs;
    outputs = ir.outputs;
    return true;
}

// Adds "s" unless n is exactly 1, so counted(0, "input") is "0 inputs" and counted(1, "input") is
// "1 input".
std::string counted (int64_t n, const std::string& noun)
{
    return std::to_string (n) + " " + noun + (n == 1 ? "" : "s");
}

/** --each: a mono file's one IR on every input, or one channel per input. */
bool fitEachInput (const std::string& irPath, const IrFileInfo& ir, int inputs, int& outputs, std::string& error)
{
    // outputs, if given, must equal inputs. The file needs either one channel, reused on every
    // input, or exactly one channel per input; e.g. with 4 inputs a 1- or 4-channel file passes
    // and outputs becomes 4.
    if (outputs > 0 && outputs != inputs)
        return error = "--each takes input c to output c: --outs must be the " + counted (inputs, "input") + ", not "
                     + std::to_string (outputs), false;
    if (ir.channels != 1 && ir.channels != inputs)
        return error = irPath + " has " + counted (ir.channels, "channel") + "; --each needs one IR for every input (1 channel) or one "
                     + "channel per input (" + std::to_string (inputs) + ")", false;
    outputs = inputs;
    return true;
}

/** A channel split into IRs one after another: only when --ins, or the pack tool's record in the file, says so. */
bool checkSplitIsMeant (const std::string& irPath, const IrFileInfo& ir, const MatrixFileOptions& file, bool multi, int inputs,
                        std::string& error)
{
    // Reached only when a channel would be split into several IRs in a row. --ins settles it at
    // once. A Multi pack record accepts an unrecorded input count (0) or one equal to inputs; any
    // other record falls through to the refusals below.
    const PackRecord& record = ir.pack;
    if (file.inputsGiven)
        return true;
    // Pack files written before the title recorded the inputs say only that they split.
    if (multi && record.layout == PackLayout::multi)
        return record.inputs == 0 || record.inputs == inputs
            || (error = irPath + " was packed for " + counted (record.inputs, "input") + ", not " + std::to_string (inputs)
                        + " (--ins " + std::to_string (inputs) + " splits its channels all the same)", false);

    const std::string ins = std::to_string (inputs);
    const std::string described = irPath + " (" + counted (ir.channels, "channel") + " of " + std::to_string (ir.frames) + " samples)";
    const std::string irs = ins + " IRs of " + std::to_string (ir.frames / inputs) + " samples one after another";
    const std::string split = (ir.channels == 1 ? irs : "each channel holding " + irs) + ", one per input";
    // When the channel count also fits --each (1 channel, or one per input), the message offers
    // both readings; otherwise it names only the split. E.g. a mono file of 4800 frames with 4
    // inputs reads as 4 IRs of 1200 samples.
    if (ir.channels == 1 || ir.channels == inputs)
        return error = described + " reads two ways: " + split + " (--ins " + ins + "), or "
                     + (ir.channels == 1 ? "its one IR on every input" : "channel c on input c") + " (--each)", false;
    return error = described + " would be read as " + split + "; --ins " + ins + " says that is meant", false;
}

} // namespace

// Built once on the first call, with the direction options' names after the two measurement
// options; the static keeps the returned reference valid.
const std::vector<std::string>& matrixFileValueOptions()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all { "--measurements", "--measurement" };
        all.insert (all.end(), directionValueOptions().begin(), directionValueOptions().end());
        return all;
    }();
    return names;
}

const std::vector<std::string>& matrixFileFlagOptions()
{
    static const std::vector<std::string> names { "--each" };
    return names;
}

// Walks comma-separated items, each N or N-M with N <= M, and appends 0-based indices in the order
// given; duplicates are kept. The loop runs while at <= size, so a trailing comma leaves one more,
// empty item to parse.
bool parseMeasurementList (const std::string& text, std::vector<int>& measurements, std::string& error)
{
    const int most = SofaReader::maxChannels;
    const std::string usage = "--measurements needs numbers from 1 and ranges like 1,5,9-12, not '" + text + "'";
    measurements.clear();
    size_t at = 0;
    while (at <= text.size())
    {
        // min maps npos to the end of the text, so the last item runs to the end and at then
        // passes size, which ends the loop.
        const size_t comma = std::min (text.find (',', at), text.size());
        const std::string item = text.substr (at, comma - at);
        const size_t dash = item.find ('-');
        int first = 0;
        int last = 0;
        std::string ignored;
        // With no dash, substr(0, npos) takes the whole item as the first number.
        if (! parseInt ("", item.substr (0, dash), 1, 1000000000, first, ignored))
            return error = usage, false;
        last = first;
        if (dash != std::string::npos && (! parseInt ("", item.substr (dash + 1), 1, 1000000000, last, ignored) || last < first))
            return error = usage, false;
        // The total is checked in long before anything is pushed, so a huge range is refused
        // without being built; e.g. 1,3 followed by 4-8 counts 2 + 5 = 7 against the cap.
        if ((long) measurements.size() + (long) last - first + 1 > most)
            return error = "--measurements names more than the " + std::to_string (most) + " inputs a matrix can have", false;
        for (int m = first; m <= last; ++m)
            measurements.push_back (m - 1);
        at = comma + 1;
    }
    return true;
}

// Flags are read first, then the two measurement options, which exclude each other, then the
// direction options. The single --measurement is stored 0-based.
bool parseMatrixFileOptions (const ArgumentList& args, MatrixFileOptions& options, std::string& error)
{
    options.resample = args.has ("--resample");
    options.each = args.has ("--each");
    options.modeGiven = args.has ("--mode");
    options.inputsGiven = args.has ("--ins");
    // --each fixes the layout itself, so an explicit --mode alongside it is refused here rather
    // than ignored.
    if (options.each && options.modeGiven)
        return error = "--each and --mode exclude each other (--each plays input c through IR c to output c only)", false;
    if (const auto list = args.value ("--measurements"))
    {
        if (! parseMeasurementList (*list, options.sofa.measurements, error))
            return false;
        options.measurementListGiven = true;
    }
    if (const auto one = args.value ("--measurement"))
    {
        if (options.measurementListGiven)
            return error = "--measurements and --measurement exclude each other (a list for GeneralFIR and SimpleFreeFieldHRIR, "
                           "one for SingleRoomMIMOSRIR)", false;
        int measurement = 0;
        if (! parseInt ("--measurement", *one, 1, 1000000000, measurement, error))
            return false;
        options.sofa.measurement = measurement - 1;
        options.measurementGiven = true;
    }
    return parseDirectionOptions (args, options.sofa.directions, error);
}

// info is assigned even on failure, so its reason is available for the message.
bool describeMatrixFile (const std::string& irPath, IrFileInfo& info, std::string& error)
{
    info = describeIrFile (irPath);
    if (! info.isReadable())
        return error = "cannot open IR file " + irPath + ": " + info.reason, false;
    return true;
}

bool fitMatrixToFile (const std::string& irPath, const IrFileInfo& ir, const MatrixFileOptions& file, int& mode, int& inputs,
                      int& outputs, std::string& error)
{
    // SOFA files carry their own input-to-IR mapping, so --each is refused before any SOFA
    // fitting.
    if (ir.isSofa() && file.each)
        return error = "--each is for sound files; " + irPath + " is a SOFA file, whose matrix says which IR takes which input", false;
    if (ir.isSofa())
        return fitSofaMatrix (irPath, ir, file, mode, inputs, outputs, error);
    // Sound files refuse the SOFA selection options. The first one given, in this order, is named
    // in the message.
    if (file.measurementListGiven || file.measurementGiven || file.directionsGiven())
        return error = (file.measurementListGiven ? "--measurements"
                        : file.measurementGiven   ? "--measurement"
                        : file.sofa.directions.layout.empty() ? "--directions" : "--layout")
                     + std::string (" is for SOFA files; ") + irPath + " is a sound file", false;

    // A packed Multi matrix says which IR takes which input; --each would read it otherwise.
    if (file.each && ir.pack.layout == PackLayout::multi && (ir.pack.inputs != 1 || ir.channels != 1))
        return error = irPath + " was packed as a Multi matrix" + (ir.pack.inputs > 0 ? " of " + counted (ir.pack.inputs, "input") : "")
                     + ", each channel holding the IRs of its output; --each would read it as one IR per channel", false;
    // --each forces One-to-One; otherwise a file packed as One-to-One selects it unless --mode was
    // given. mode is changed here, before any count is checked.
    if (file.each || (! file.modeGiven && ir.pack.layout == PackLayout::oneToOne))
        mode = PropertiesBase::oneToOne;
    if (file.each)
        return fitEachInput (irPath, ir, inputs, outputs, error);

    const bool multi = mode == PropertiesBase::multi;
    // With no --outs, a Multi matrix or a multichannel file takes one output per channel, and a
    // mono One-to-One file takes one output per input; e.g. a mono One-to-One file with 4 inputs
    // gives 4 outputs.
    if (outputs <= 0)
        outputs = multi || ir.channels > 1 ? ir.channels : inputs;
    if (outputs > 64)
        return error = irPath + " has " + std::to_string (ir.channels) + " channels, at most 64 outputs are possible", false;
    const std::string shape = std::to_string (inputs) + " x " + std::to_string (outputs);
    // Multi needs exactly one channel per output; One-to-One also accepts a single channel, which
    // is shared by every output.
    if (multi && ir.channels != outputs)
        return error = irPath + " has " + std::to_string (ir.channels) + " channels, a Multi matrix of "
                     + shape + " needs one per output (" + std::to_string (outputs) + ")", false;
    if (! multi && ir.channels != outputs && ir.channels != 1)
        return error = irPath + " has " + std::to_string (ir.channels) + " channels, a One-to-One matrix of "
                     + shape + " needs " + std::to_string (outputs) + " or 1", false;
    // One IR per input after another in each channel (a mono One-to-One file likewise).
    const bool irsInRow = multi || ir.channels == 1;
    // Multi files and mono One-to-One files hold one IR per input in a row in each channel, so the
    // frames must split evenly. E.g. 9600 frames for 4 inputs gives IRs of 2400; 9601 frames, or 3
    // frames for 4 inputs, is refused.
    if (irsInRow && (ir.frames < inputs || ir.frames % inputs != 0))
        return error = irPath + " has " + std::to_string (ir.frames) + " samples per channel, which do not split into "
                     + std::to_string (inputs) + " IRs of equal length", false;
    // A single input, or a multichannel One-to-One file, splits nothing, so only a real split
    // reaches checkSplitIsMeant.
    return ! irsInRow || inputs == 1 || checkSplitIsMeant (irPath, ir, file, multi, inputs, error);
}

} // namespace MN::Cli
