#pragma once

#include <sndfile.h>
#include <string>

namespace MN::Cli
{

/** The libsndfile format render writes: the container from OUTPUT's extension
    (or --format), the samples of the input unless --float or the container
    asks otherwise. "-" is standard output, where only the formats that need
    no header rewrite can go. */
class OutputFormat
{
public:
    /** --format's value as a container code; 0 when it names none. */
    static int containerNamed (const std::string& name) noexcept;
    /** "wav, w64, caf, flac, rf64, aiff, au or raw". */
    static const char* containerNames() noexcept;

    /** Chooses the format for K channels at rate; false with `error` saying why. */
    bool choose (const std::string& outputPath, int containerOption, bool asFloat, const SF_INFO& input, int channels, int rate,
                 std::string& error);

    int getFormat() const noexcept { return format; }
    bool isStandardOutput() const noexcept { return toStandardOutput; }
    /** "WAV, 16-bit integer", or for raw samples their whole layout. */
    std::string describe (int channels, int rate) const;

private:
    int format = 0;
    bool toStandardOutput = false;
};

} // namespace MN::Cli
