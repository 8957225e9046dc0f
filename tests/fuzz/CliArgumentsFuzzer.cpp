// The command line's parsers: the argument list, number parsing and the option
// checks of render (with SOFA directions), bench, pack and jack. The first byte picks the parser, the rest splits
// on NUL bytes into arguments.

#include "cli/vevidove/ArgumentList.h"
#include "cli/vevidove/BenchCommand.h"
#include "cli/vevidove/JackCommand.h"
#include "cli/vevidove/PackCommand.h"
#include "cli/vevidove/RenderCommand.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{

// Any broken property aborts the process, which the fuzzer records as a crash holding the input
// that caused it.
void check (bool condition)
{
    if (! condition)
        std::abort();
}

bool isPowerOfTwo (int n)
{
    // Subtracting one clears the lowest set bit, so the AND is zero only with a single bit set:
    // 1024 & 1023 is 0, 1536 & 1535 is 1024; the n > 0 test rejects zero and negatives first.
    return n > 0 && (n & (n - 1)) == 0;
}

void fuzzArgumentList (const std::vector<std::string>& arguments)
{
    MN::Cli::ArgumentList args ({ "--ins", "--gain", "-x" }, { "--verbose", "-v" });
    // A rejected command line must always come with a message saying why.
    if (! args.parse (arguments))
    {
        check (! args.error().empty());
        return;
    }
    // A flag the parser accepted must carry an empty value; value is dereferenced only when has
    // reports the flag present.
    for (const char* flag : { "--verbose", "-v" })
        check (! args.has (flag) || args.value (flag)->empty());

    std::string error;
    for (const auto& operand : args.operands())
    {
        int whole = 0;
        // Each operand is tried as both an int and a double, and a success must land inside the
        // bounds passed in; the double must also be finite, so inputs such as "inf" or "1e400"
        // must not pass.
        if (MN::Cli::parseInt ("--n", operand, -1000, 1000, whole, error))
            check (whole >= -1000 && whole <= 1000);
        double number = 0.0;
        if (MN::Cli::parseDouble ("--x", operand, -1.0e6, 1.0e6, number, error))
            check (std::isfinite (number) && number >= -1.0e6 && number <= 1.0e6);
    }
}

void fuzzRender (const std::vector<std::string>& arguments)
{
    MN::Cli::RenderOptions options;
    std::string error;
    if (! MN::Cli::parseRenderOptions (arguments, options, error))
    {
        check (! error.empty());
        return;
    }
    const auto& s = options.settings;
    check (! options.irPath.empty());
    check (isPowerOfTwo (s.fftSize));
    // The block must fit half the FFT: an fftSize of 2048 allows blocks from 1 to 1024.
    check (options.blockSize >= 1 && options.blockSize <= s.fftSize / 2);
    check (options.inputs >= 0 && options.inputs <= 64 && options.outputs >= 0 && options.outputs <= 64);
    check (std::isfinite (options.gainDb));
    // SOFA measurements by direction: one name per direction, every one on the sphere.
    const auto& directions = options.matrixFile.sofa.directions;
    // Every direction has one name, and the lists stay within 64 entries.
    check (directions.size() <= 64 && directions.names.size() == directions.directions.size());
    for (const auto& direction : directions.directions)
        check (std::isfinite (direction.azimuth) && direction.elevation >= -90.0 && direction.elevation <= 90.0);
}

void fuzzBench (const std::vector<std::string>& arguments)
{
    MN::Cli::BenchOptions options;
    std::string error;
    if (! MN::Cli::parseBenchOptions (arguments, options, error))
    {
        check (! error.empty());
        return;
    }
    const auto& s = options.settings;
    check (isPowerOfTwo (s.fftSize));
    check (options.blockSize >= 1 && options.blockSize <= s.fftSize / 2);
    // Unlike render, bench keeps its channel counts in settings and needs at least one of each.
    check (s.inputs >= 1 && s.inputs <= 64 && s.outputs >= 1 && s.outputs <= 64);
    check (std::isfinite (options.seconds) && options.seconds >= 0.0);
}

void fuzzPack (const std::vector<std::string>& arguments)
{
    MN::Cli::PackOptions options;
    std::string error;
    if (! MN::Cli::parsePackOptions (arguments, options, error))
    {
        check (! error.empty());
        return;
    }
    check (! options.outputPath.empty());
    // A SOFA file, or one IR for every input, is the whole matrix; otherwise cells or a pattern name it.
    check (! options.sofaPath.empty() || ! options.eachPath.empty() || ! options.cells.empty() || ! options.pattern.empty());
    // One IR per input excludes cells and a pattern and needs the one-to-one layout.
    check (options.eachPath.empty() || (options.layout == MN::PackLayout::oneToOne && options.cells.empty() && options.pattern.empty()));
    check (options.inputs >= 0 && options.inputs <= 64 && options.outputs >= 0 && options.outputs <= 64);
    std::set<std::pair<int, int>> seen;
    for (const auto& cell : options.cells)
    {
        check (cell.output >= 1 && cell.output <= 64 && cell.input >= 1 && cell.input <= 64 && ! cell.path.empty());
        // A count of 0 puts no bound on the cells' inputs or outputs.
        check ((options.inputs == 0 || cell.input <= options.inputs) && (options.outputs == 0 || cell.output <= options.outputs));
        // Outside the multi layout only diagonal cells, input equal to output, are allowed.
        check (options.layout == MN::PackLayout::multi || cell.input == cell.output);
        // emplace reports false for an (output, input) pair already seen, so an accepted duplicate
        // cell aborts.
        check (seen.emplace (cell.output, cell.input).second);
    }
    if (options.pattern.empty())
        return;

    // Numbers put in place of {out} and {in} read back as themselves.
    std::string name = std::filesystem::path (options.pattern.getText()).filename().string();
    // Only the file-name part of the pattern is used; "{in}" becomes "012" so a leading zero must
    // still read back as 12.
    name.replace (name.find ("{out}"), 5, "7");
    name.replace (name.find ("{in}"), 4, "012");
    check (options.pattern.match (name) == std::make_pair (7, 12));
    // Any argument that happens to match the pattern must give numbers from 0 to 1000000.
    for (const auto& argument : arguments)
        if (const auto numbers = options.pattern.match (argument))
            check (numbers->first >= 0 && numbers->first <= 1000000 && numbers->second >= 0 && numbers->second <= 1000000);
}

void fuzzJack (const std::vector<std::string>& arguments)
{
    MN::Cli::JackOptions options;
    std::string error;
    if (! MN::Cli::parseJackOptions (arguments, options, error))
    {
        check (! error.empty());
        return;
    }
    check (! options.irPath.empty());
    // Without zero latency the FFT size must be 1024, 2048, 4096 or 8192.
    check (options.zeroLatency || (isPowerOfTwo (options.fftSize) && options.fftSize >= 1024 && options.fftSize <= 8192));
    check (std::isfinite (options.gainDb));
    check (options.inputs >= 0 && options.inputs <= 64 && options.outputs >= 0 && options.outputs <= 64);
    // The client name must be non-empty, no longer than the limit and free of colons.
    check (! options.clientName.empty() && options.clientName.size() <= MN::Cli::JackOptions::maxNameLength
           && options.clientName.find (':') == std::string::npos);
    check (options.reloadPeriodMs >= 10 && options.reloadPeriodMs <= 3600000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // An empty input has no selector byte to read.
    if (size == 0)
        return 0;

    std::vector<std::string> arguments;
    const char* text = reinterpret_cast<const char*> (data + 1);
    const size_t length = size - 1;
    size_t start = 0;
    // The loop runs to k == length so the last piece is kept: "a\0b" gives "a" and "b", "a\0"
    // gives "a" and an empty argument, and no bytes at all give one empty argument.
    for (size_t k = 0; k <= length; ++k)
        if (k == length || text[k] == '\0')
        {
            arguments.emplace_back (text + start, k - start);
            start = k + 1;
        }

    // Selector values 4, 9, 14 and so on fall to the default case and fuzz jack.
    switch (data[0] % 5)
    {
        case 0: fuzzArgumentList (arguments); break;
        case 1: fuzzRender (arguments); break;
        case 2: fuzzBench (arguments); break;
        case 3: fuzzPack (arguments); break;
        default: fuzzJack (arguments); break;
    }
    return 0;
}
