/*
 * Chooses the libsndfile format that render writes, and describes it. A fixed table maps container
 * names to libsndfile type codes, titles, and whether the container can go to a pipe. choose takes
 * the type from --format or the output's extension, derives the sample subtype and byte order from
 * the input, and checks the combination with sf_format_check before storing it. describe turns the
 * stored format back into words.
 */
#include "OutputFormat.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>

namespace MN::Cli
{
namespace
{

// One row per container that render can write; the type code is what libsndfile's
// SF_FORMAT_TYPEMASK bits hold.
struct Container
{
    const char* name;
    int type;
    const char* title;
    bool streams; // libsndfile writes it to a pipe
};

constexpr Container containers[] = {
    { "wav", SF_FORMAT_WAV, "WAV", false },   { "w64", SF_FORMAT_W64, "W64", false },  { "caf", SF_FORMAT_CAF, "CAF", false },
    { "flac", SF_FORMAT_FLAC, "FLAC", true }, { "rf64", SF_FORMAT_RF64, "RF64", false }, { "aiff", SF_FORMAT_AIFF, "AIFF", false },
    { "au", SF_FORMAT_AU, "AU", true },       { "raw", SF_FORMAT_RAW, "raw", true },
};

// A linear search of the table by type code, returning nullptr for a code outside it.
const Container* findType (int type) noexcept
{
    const auto found = std::find_if (std::begin (containers), std::end (containers), [type] (const Container& c) { return c.type == type; });
    return found != std::end (containers) ? found : nullptr;
}

// Goes through unsigned char because tolower is undefined for negative char values.
std::string lowerCase (std::string text)
{
    for (char& c : text)
        c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    return text;
}

// Subtypes that are written as they are; choose replaces any other subtype with float.
bool isPlainSampleType (int subtype) noexcept
{
    switch (subtype)
    {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_PCM_16: case SF_FORMAT_PCM_24: case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE:
            return true;
        default:
            return false;
    }
}

// Names a subtype for messages; anything outside the plain types reads as "encoded".
std::string describeSamples (int subtype)
{
    switch (subtype)
    {
        case SF_FORMAT_PCM_S8: return "8-bit integer";
        case SF_FORMAT_PCM_U8: return "8-bit unsigned integer";
        case SF_FORMAT_PCM_16: return "16-bit integer";
        case SF_FORMAT_PCM_24: return "24-bit integer";
        case SF_FORMAT_PCM_32: return "32-bit integer";
        case SF_FORMAT_FLOAT: return "32-bit float";
        case SF_FORMAT_DOUBLE: return "64-bit float";
        default: return "encoded";
    }
}

} // namespace

// An exact, case-sensitive match on the table's lowercase names, returning 0 when nothing matches,
// which choose treats as no --format.
int OutputFormat::containerNamed (const std::string& name) noexcept
{
    const auto found = std::find_if (std::begin (containers), std::end (containers), [&] (const Container& c) { return name == c.name; });
    return found != std::end (containers) ? found->type : 0;
}

const char* OutputFormat::containerNames() noexcept
{
    return "wav, w64, caf, flac, rf64, aiff, au or raw";
}

bool OutputFormat::choose (const std::string& outputPath, int containerOption, bool asFloat, const SF_INFO& input, int channels,
                           int rate, std::string& error)
{
    // "-" means standard output; only containers marked streams may go there, since the others
    // complete their header at the end.
    toStandardOutput = outputPath == "-";
    int type = containerOption;
    if (type == 0 && toStandardOutput)
        return error = "writing to standard output (-) needs --format flac, au or raw: the formats that stream", false;
    if (type == 0)
    {
        const std::string extension = lowerCase (std::filesystem::path (outputPath).extension().string());
        // .aif and .wave are accepted besides the table names; otherwise the extension without its
        // dot is looked up after lowercasing, so "out.WAV" gives WAV.
        type = extension == ".aif" ? SF_FORMAT_AIFF : extension == ".wave" ? SF_FORMAT_WAV : containerNamed (extension.empty() ? "" : extension.substr (1));
        if (type == 0)
            return error = "cannot tell the container of " + outputPath + " from "
                         + (extension.empty() ? std::string ("a name without extension") : "its extension " + extension)
                         + ": name it .wav, .w64, .caf, .flac, .rf64, .aiff, .au or .raw, or choose with --format", false;
    }
    const Container& container = *findType (type);
    if (toStandardOutput && ! container.streams)
        return error = std::string ("--format ") + container.name + " cannot go to standard output (its header is completed last): "
                     + "--format flac, au or raw can", false;

    // --float forces float; otherwise the input's subtype is kept. FLAC then takes only 8-, 16- or
    // 24-bit integers and falls back to 24-bit for anything else, and other containers fall back
    // to float for an encoded subtype.
    int subtype = asFloat ? SF_FORMAT_FLOAT : (input.format & SF_FORMAT_SUBMASK);
    if (type == SF_FORMAT_FLAC)
    {
        if (asFloat)
            return error = "FLAC holds 16- or 24-bit integers, not the float samples --float asks for", false;
        if (subtype != SF_FORMAT_PCM_16 && subtype != SF_FORMAT_PCM_24 && subtype != SF_FORMAT_PCM_S8)
            subtype = SF_FORMAT_PCM_24;
    }
    else if (! isPlainSampleType (subtype))
    {
        subtype = SF_FORMAT_FLOAT; // an encoded input (Vorbis, say) decodes to float
    }
    // The input's byte order only where the container is the input's; raw samples are little-endian.
    int endian = type == (input.format & SF_FORMAT_TYPEMASK) ? (input.format & SF_FORMAT_ENDMASK) : 0;
    // Raw has no header to record byte order, so it is set to little-endian, matching what
    // describe reports.
    if (type == SF_FORMAT_RAW)
        endian = SF_ENDIAN_LITTLE;

    SF_INFO check {};
    check.channels = channels;
    check.samplerate = rate;
    check.format = type | subtype | endian;
    // sf_format_check returns 0 when libsndfile cannot write this container, subtype, byte order,
    // channel count and rate together.
    if (sf_format_check (&check) == 0)
        return error = std::string (container.title) + " cannot hold " + std::to_string (channels) + " channels of " + describeSamples (subtype)
                     + " samples at " + std::to_string (rate) + " Hz; try --format w64 --float", false;
    // format is stored only after a successful check, so it stays 0 after a failed choose.
    format = check.format;
    return true;
}

// Raw gets its whole layout, because nothing in the file records it. "?" appears when the stored
// type is outside the table, as with the initial 0.
std::string OutputFormat::describe (int channels, int rate) const
{
    const Container* container = findType (format & SF_FORMAT_TYPEMASK);
    const std::string samples = describeSamples (format & SF_FORMAT_SUBMASK);
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW)
        return "raw " + samples + " little-endian samples, " + std::to_string (channels) + " channels interleaved at " + std::to_string (rate)
             + " Hz, no header";
    return std::string (container != nullptr ? container->title : "?") + ", " + samples;
}

} // namespace MN::Cli
