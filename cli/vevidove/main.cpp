// vevidove: the matrix convolver's engine on the command line.

#include "BenchCommand.h"
#include "DemoCommand.h"
#include "ExitCodes.h"
#include "JackCommand.h"
#include "PackCommand.h"
#include "RenderCommand.h"
#include "SofaInfoCommand.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Each command's section begins with a newline, two spaces and "vevidove COMMAND ", and ends at a
// blank line before the next one; usageOf relies on this shape, so a new command needs the same
// indent and a blank line before it.
constexpr const char* usage = R"(usage:
  vevidove render --ir MATRIX INPUT OUTPUT [options]
      Convolves INPUT with the IR matrix in MATRIX and writes OUTPUT in the
      container its extension names (.wav .w64 .caf .flac .rf64 .aiff .au
      .raw), with the input's samples unless asked otherwise: the input's
      length plus the IR length - 1, after the engine's delay of N/2 samples.
      OUTPUT - is standard output (with --format flac, au or raw). MATRIX is a
      sound file or a SOFA file (GeneralFIR, SimpleFreeFieldHRIR: measurements
      are the inputs; SingleRoomMIMOSRIR: one measurement's emitters are;
      receivers are the outputs). A sound file whose channels would be split
      into several IRs is refused unless --ins or the pack tool's record in
      the file says so.
        --mode multi|one-to-one   layout of MATRIX (default multi: one channel per
                                  output, holding its inputs' IRs one after another)
        --each                    one IR on every channel: a mono MATRIX takes every
                                  input c to output c, or its channel c does
        --resample                IRs at another rate than INPUT are resampled to
                                  it (otherwise refused)
        --measurements LIST       SOFA: the measurements that are the inputs, from
                                  1, e.g. 1,5,9-12 (needed past 64 measurements)
        --measurement K           SOFA SingleRoomMIMOSRIR: the measurement (default 1)
        --directions LIST         SOFA: the inputs are the measurements nearest to
                                  these directions, azimuth/elevation in degrees,
                                  azimuth counter-clockwise from ahead, e.g.
                                  30/0,-30/0 (each within 10 degrees of one)
        --layout NAME             the directions of a layout: stereo, quad, 5.0,
                                  7.0, 7.0.4, octagon, cube, ring16 (no LFE)
        --fft 1024|2048|4096|8192 FFT size N (default 1024)
        --zero-latency --block B  N = 2 B, a delay of one block (B a power of two)
        --block B                 samples per process call (default N/2)
        --gain DB                 output gain (default 0)
        --ins M --outs K          matrix size (default: from the files)
        --trim-delay              drop the leading delay: the output lines up with INPUT
        --format wav|w64|caf|flac|rf64|aiff|au|raw   container of OUTPUT, whatever
                                  its extension (FLAC: 16 or 24 bits; raw: float or
                                  the input's samples, little-endian, no header)
        --float                   32-bit float samples in OUTPUT
        --quiet                   print nothing on success
        --json                    the summary as one JSON line (shape, IR length,
                                  delay, peak, clipped samples)
        --verbose                 the engine's log on stderr

  vevidove pack [options] OUTPUT
      Builds one IR matrix file from mono IR files, one per input/output pair,
      all at one sample rate. Inputs and outputs count from 1. Every IR is as
      long as the longest file (shorter ones end in zeros); cells not given are
      silent. OUTPUT gets the container's extension unless it holds it already.
        --cell OUT,IN=FILE        the IR from input IN to output OUT (repeatable)
        --cells PATTERN           every file whose name fits PATTERN, a name holding
                                  {out} and {in} (numbers, leading zeros or not),
                                  e.g. 'irs/ir_o{out}_i{in}.wav'
        --mode multi|one-to-one   layout (default multi: one channel per output,
                                  holding its inputs' IRs one after another;
                                  one-to-one: cells N,N only, one per channel)
        --each FILE               instead of cells, a One-to-One matrix of FILE's
                                  one IR on each of --ins N inputs, or of its
                                  channel c on input c
        --ins M --outs K          matrix size (default: the largest IN and OUT given)
        --format wav|w64|caf      container (default wav)
        --depth float|24|16       sample type (default float; integers clip at
                                  full scale)
        --sofa FILE               the whole matrix of a SOFA file instead of cells,
                                  as a Multi file (with --measurements LIST or
                                  --measurement K, --directions LIST or --layout
                                  NAME as for render)
        --rate R                  sample rate of OUTPUT (default: the first file's)
        --resample                IR files at another rate are resampled to it
                                  (otherwise refused)

  vevidove bench [options]
      Times the engine's process call on a 1000 Hz sine through a generated IR
      matrix and prints the statistics.
        --ins M --outs K          matrix size (default 2 x 2)
        --fft N                   1024, 2048, 4096 or 8192 (default 1024)
        --block B                 samples per call, at most N/2 (default 256)
        --ir-length L             samples per IR (default: the filter's initial
                                  length, N/2 but at least 1024; 0 times the
                                  engine without IRs)
        --mode multi|one-to-one   every cell, or the diagonal only (default multi)
        --rate R                  sample rate in Hz (default 48000)
        --seconds S               length of the sine (default 15)
        --paced                   pause 15 ms after each block, as in the plug-in
        --verbose                 the engine's log on stderr

  vevidove jack --ir MATRIX [options]
      Runs the IR matrix as a JACK client until Ctrl-C, SIGTERM or the server
      ends: input ports in_1..in_M, output ports out_1..out_K, JACK's period as
      the block, a delay of N/2 samples. The server must run at the file's
      sample rate; a server is never started (run under pw-jack for PipeWire).
      When stdout is a terminal, a status line shows the DSP load and xruns.
      A server that stops running the client for 2 s counts as gone.
        --mode multi|one-to-one   layout of MATRIX (default multi)
        --each                    one IR on every channel, as for render
        --ins M --outs K          matrix size (default: K from the file, M as the
                                  pack tool recorded it or M = K; a SOFA file's own)
        --resample                IRs at another rate than the server's are
                                  resampled to it (otherwise refused)
        --measurements LIST, --measurement K   the part of a SOFA file, as for render
        --directions LIST, --layout NAME       SOFA measurements by direction, as for render
        --fft 1024|2048|4096|8192 FFT size N (default 1024; raised to twice the
                                  period when the period is longer than N/2)
        --zero-latency            N = 2 x JACK's period: a delay of one period
        --gain DB                 output gain (default 0)
        --name NAME               client name (default vevidove)
        --connect-in PATTERN      feed in_1, in_2, .. from the output ports whose
                                  full names match PATTERN (a POSIX extended
                                  regular expression, matched anywhere in the
                                  name), the i-th match to in_i in the order JACK
                                  lists the ports, e.g. 'system:capture_'
        --connect-out PATTERN     out_1, out_2, .. to the matching input ports
                                  likewise, e.g. 'system:playback_'
        --autoreload              load MATRIX again when it changes on disk and
                                  crossfade to it over one period; a file that
                                  cannot be loaded leaves the old matrix playing
        --reload-period MS        how often the file is checked (default 1000);
                                  a change is read 1000 ms after it is seen
        --verbose                 the engine's and libjack's messages on stderr

  vevidove sofa-info FILE
      Prints what a SOFA file holds: its convention, dimensions and rate, the
      listener's view, the receivers and emitters, and each measurement's
      direction (azimuth, elevation, distance) as the listener hears it.

  vevidove demo [FOLDER]
      Writes a generated 4 x 4 IR matrix and a 4-channel input into FOLDER
      (default: vevidove-demo in the temporary folder) and renders them.

  vevidove COMMAND --help     that command's part of this text
  vevidove --help | --version
)";

/** One command's part of the usage: from its "  vevidove COMMAND" line to the next command's. */
std::string usageOf (const std::string& command)
{
    const std::string text = usage;
    // The trailing space keeps "sofa" from finding "sofa-info", and the leading newline matches
    // only a line's start.
    const std::string heading = "\n  vevidove " + command + " ";
    const size_t start = text.find (heading);
    // An unknown name, as in "vevidove help bogus", gets the whole text.
    if (start == std::string::npos)
        return text;
    // Searching from past the heading finds the blank line ending this section; the last command's
    // section ends before the "COMMAND --help" line.
    const size_t end = text.find ("\n\n  vevidove ", start + 1);
    // The substring starts at the heading's newline, so "usage:" stands on its own line; end -
    // start + 1 keeps the section's final newline.
    return "usage:" + text.substr (start, end == std::string::npos ? std::string::npos : end - start + 1);
}

/** --help or -h among a command's arguments, before any "--". */
bool asksForHelp (const std::vector<std::string>& arguments)
{
    // Scans until "--", so a file literally named --help after "--" is left to the command as an
    // operand.
    for (const std::string& argument : arguments)
    {
        if (argument == "--")
            return false;
        if (argument == "--help" || argument == "-h")
            return true;
    }
    return false;
}

} // namespace

int main (int argc, char** argv)
{
    using namespace MN::Cli;
    // The command's arguments start after its name; with no command, or argc 0, both bounds are
    // argv + argc and the list is empty.
    const std::vector<std::string> arguments (argv + (argc > 1 ? 2 : argc), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "";

    const bool known = command == "render" || command == "pack" || command == "bench" || command == "demo" || command == "jack"
                    || command == "sofa-info";
    // A help flag anywhere before "--" prints only that command's section and runs nothing:
    // "vevidove render --ir m.wav --help".
    if (known && asksForHelp (arguments))
    {
        std::fputs (usageOf (command).c_str(), stdout);
        return exitOk;
    }
    // "vevidove help render" prints render's section; "help" alone falls through to the full text
    // below.
    if (command == "help" && ! arguments.empty())
    {
        std::fputs (usageOf (arguments.front()).c_str(), stdout);
        return exitOk;
    }
    // Each command gets the arguments after its name, and what it returns becomes the process's
    // exit status.
    if (command == "render")
        return renderCommand (arguments);
    if (command == "pack")
        return packCommand (arguments);
    if (command == "bench")
        return benchCommand (arguments);
    if (command == "demo")
        return demoCommand (arguments);
    if (command == "jack")
        return jackCommand (arguments);
    if (command == "sofa-info")
        return sofaInfoCommand (arguments);
    // Help goes to stdout with success, unlike the error at the end, which goes to stderr.
    if (command == "--help" || command == "-h" || command == "help")
    {
        std::fputs (usage, stdout);
        return exitOk;
    }
    if (command == "--version")
    {
        // VEVIDOVE_VERSION is printed with %s, so it must expand to a string.
        std::printf ("vevidove %s\n", VEVIDOVE_VERSION);
        return exitOk;
    }
    // The temporary string built here lives until the end of the full expression, so its c_str()
    // stays valid while fprintf runs.
    std::fprintf (stderr, "vevidove: %s (see vevidove --help)\n",
                  command.empty() ? "needs a command: render, pack, bench, jack, sofa-info or demo" : ("unknown command " + command).c_str());
    return exitBadInput;
}
