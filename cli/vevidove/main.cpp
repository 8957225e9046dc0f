// vevidove: the matrix convolver's engine on the command line.

#include "BenchCommand.h"
#include "DemoCommand.h"
#include "ExitCodes.h"
#include "PackCommand.h"
#include "RenderCommand.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr const char* usage = R"(usage:
  vevidove render --ir MATRIX INPUT OUTPUT [options]
      Convolves INPUT with the IR matrix in MATRIX and writes OUTPUT (in the
      input's format unless asked otherwise): the input's length plus the IR
      length - 1, after the engine's delay of N/2 samples.
        --mode multi|one-to-one   layout of MATRIX (default multi: one channel per
                                  output, holding its inputs' IRs one after another)
        --fft 1024|2048|4096|8192 FFT size N (default 1024)
        --zero-latency --block B  N = 2 B, a delay of one block (B a power of two)
        --block B                 samples per process call (default N/2)
        --gain DB                 output gain (default 0)
        --ins M --outs K          matrix size (default: from the files)
        --trim-delay              drop the leading delay: the output lines up with INPUT
        --format wav|w64|caf|aiff|rf64|flac   container of OUTPUT
        --float                   32-bit float samples in OUTPUT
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
        --ins M --outs K          matrix size (default: the largest IN and OUT given)
        --format wav|w64|caf      container (default wav)
        --depth float|24|16       sample type (default float; integers clip at
                                  full scale)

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

  vevidove demo [FOLDER]
      Writes a generated 4 x 4 IR matrix and a 4-channel input into FOLDER
      (default: vevidove-demo in the temporary folder) and renders them.

  vevidove --help | --version
)";

} // namespace

int main (int argc, char** argv)
{
    using namespace MN::Cli;
    const std::vector<std::string> arguments (argv + (argc > 1 ? 2 : argc), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "";

    if (command == "render")
        return renderCommand (arguments);
    if (command == "pack")
        return packCommand (arguments);
    if (command == "bench")
        return benchCommand (arguments);
    if (command == "demo")
        return demoCommand (arguments);
    if (command == "--help" || command == "-h" || command == "help")
    {
        std::fputs (usage, stdout);
        return exitOk;
    }
    if (command == "--version")
    {
        std::printf ("vevidove %s\n", VEVIDOVE_VERSION);
        return exitOk;
    }
    std::fprintf (stderr, "vevidove: %s (see vevidove --help)\n",
                  command.empty() ? "needs a command: render, pack, bench or demo" : ("unknown command " + command).c_str());
    return exitBadInput;
}
