/*
 * Rewrites one attribute in the plug-in's saved state inside an Ardour session, in either of the
 * two forms Ardour keeps it. findInsert takes the first vst3 or lv2 Processor. A VST3 state is
 * standard base-64 inside the session's <chunk>, and an LV2 state is JUCE base-64 in a state.ttl
 * under the session's plugins folder. Both decode to the plug-in's "VC2!" chunk of length, XML and
 * a zero byte, which editChunk rebuilds around the edited XML. For VST3, editVst3State also
 * patches the offsets and sizes the new length moves. The result is encoded back the same way and
 * the file rewritten; sessionPluginXml reads along the same path without writing.
 */
#include "PluginState.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

namespace MN::ardourtest
{

namespace
{

// A character's position in each table is its 6-bit value; the two orders differ, so one codec's
// text cannot be read by the other.
const char juceAlphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
const char standardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// JUCE packs the bits little-endian: 6-bit group n is bits [6n, 6n + 6) of the block.
unsigned bitsAt (const Bytes& data, size_t first)
{
    // Bits past the data's end read as zero, which pads the last group: for data {0x03}, group 0
    // is 3 and group 1 is 0.
    unsigned value = 0;
    for (unsigned b = 0; b < 6; ++b)
    {
        const size_t bit = first + b;
        if (bit / 8 < data.size() && ((data[bit / 8] >> (bit % 8)) & 1) != 0)
            value |= 1u << b;
    }
    return value;
}

std::string readText (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeText (const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << text;
    return out.good();
}

// Reads 4 bytes little-endian; the top byte is widened to uint32_t before its 24-bit shift, as
// readBe32 does for its first byte.
uint32_t readLe32 (const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t (p[3]) << 24); }
uint32_t readBe32 (const uint8_t* p) { return (uint32_t (p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// Writes the low `bytes` bytes of value, least significant first; higher bytes are dropped.
void writeLe (uint8_t* p, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = uint8_t (value >> (8 * i));
}

// Most significant byte first, the order the bank's size fields use.
void writeBe32 (uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t (value >> (24 - 8 * i));
}

/** Sets attribute `name` of the element starting at `element` (added when missing). */
void setAttribute (std::string& xml, size_t element, const std::string& name, const std::string& value)
{
    // An attribute only counts when it lies before the element's first '>'; otherwise an attribute
    // of a later element would be replaced.
    const size_t end = xml.find ('>', element);
    const size_t at = xml.find (" " + name + "=\"", element);
    if (at != std::string::npos && at < end)
    {
        // Skips the space, the name, '=' and the opening quote, 3 characters beyond the name, and
        // replaces the old value up to its closing quote.
        const size_t from = at + name.size() + 3;
        xml.replace (from, xml.find ('"', from) - from, value);
        return;
    }
    // A new attribute goes right after the tag name: <PARAMETERS SampleRate="0.0"> becomes
    // <PARAMETERS MultiLastPath="..." SampleRate="0.0">.
    const size_t tagEnd = xml.find_first_of (" />", element + 1);
    xml.insert (tagEnd, " " + name + "=\"" + value + "\"");
}

// Escapes the characters that could end or break a double-quoted attribute: "matrix & more"
// becomes "matrix &amp; more".
std::string escapeXml (const std::string& text)
{
    std::string out;
    for (char c : text)
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    return out;
}

// Returns empty when there is no <PARAMETERS element; an edited XML always contains that tag, so
// callers can take empty as the error.
std::string applyToXml (std::string xml, const StateEdit& edit)
{
    const size_t root = xml.find ("<PARAMETERS");
    if (root == std::string::npos)
        return {};
    setAttribute (xml, root, "MultiLastPath", escapeXml (edit.multiMatrixPath));
    return xml;
}

/** The session's only plug-in insert: its id, its type and its state text's position. */
struct InsertInSession
{
    // chunkFrom and chunkTo bound the base-64 text between <chunk> and </chunk> for a VST3;
    // lv2StateDir names the state folder for an LV2.
    std::string id, type, lv2StateDir;
    size_t chunkFrom = 0, chunkTo = 0;
};

std::optional<InsertInSession> findInsert (const std::string& session)
{
    std::smatch m;
    // Only the first Processor tag whose type is vst3 or lv2 is taken.
    static const std::regex processor ("<Processor id=\"([0-9]+)\"[^>]*type=\"(vst3|lv2)\"");
    if (! std::regex_search (session, m, processor))
        return std::nullopt;
    InsertInSession insert { m[1], m[2], {}, 0, 0 };
    const size_t from = size_t (m.position (0));
    if (insert.type == "vst3")
    {
        // Takes the first <chunk> and </chunk> after the processor's tag; 7 is the length of
        // "<chunk>", so chunkFrom lands on the text's first character.
        insert.chunkFrom = session.find ("<chunk>", from);
        insert.chunkTo = session.find ("</chunk>", from);
        if (insert.chunkFrom == std::string::npos || insert.chunkTo == std::string::npos)
            return std::nullopt;
        insert.chunkFrom += 7;
        return insert;
    }
    std::smatch dir;
    static const std::regex stateDir ("state-dir=\"([^\"]+)\"");
    // The state-dir search runs from the processor onward, so it finds the first state-dir at or
    // after this insert.
    const std::string rest = session.substr (from);
    if (! std::regex_search (rest, dir, stateDir))
        return std::nullopt;
    insert.lv2StateDir = dir[1];
    return insert;
}

/** The quoted JUCE base-64 text under the plug-in's state key in a state.ttl. */
bool findStateString (const std::string& ttl, size_t& from, size_t& to)
{
    // Uses the first key ending in ":StateString>"; the value is the text between the next two
    // double quotes.
    const size_t key = ttl.find (":StateString>");
    if (key == std::string::npos)
        return false;
    from = ttl.find ('"', key) + 1;
    to = ttl.find ('"', from);
    // With no quote after the key, find gives npos, and npos + 1 wraps to 0, which is what from !=
    // 0 detects.
    return from != 0 && to != std::string::npos;
}

std::filesystem::path lv2StateFile (const std::filesystem::path& sessionFile, const InsertInSession& insert)
{
    // Gives <session folder>/plugins/<processor id>/<state-dir>/state.ttl.
    return sessionFile.parent_path() / "plugins" / insert.id / insert.lv2StateDir / "state.ttl";
}

} // namespace

// The byte count, a dot, then one character per 6 bits, rounded up: 4 bytes are 32 bits, so (32 +
// 5) / 6 = 6 characters follow "4.".
std::string toJuceBase64 (const Bytes& data)
{
    std::string text = std::to_string (data.size()) + ".";
    const size_t chars = (data.size() * 8 + 5) / 6;
    for (size_t i = 0; i < chars; ++i)
        text += juceAlphabet[bitsAt (data, i * 6)];
    return text;
}

std::optional<Bytes> fromJuceBase64 (const std::string& text)
{
    const size_t dot = text.find ('.');
    if (dot == std::string::npos || dot == 0 || text.find_first_not_of ("0123456789") != dot)
        return std::nullopt;
    // The size before the dot fixes the output length; bits beyond it are dropped, and bytes no
    // character reaches stay zero.
    Bytes data (std::stoul (text.substr (0, dot)), 0);
    size_t bit = 0;
    for (size_t i = dot + 1; i < text.size(); ++i, bit += 6)
    {
        const char* at = std::strchr (juceAlphabet, text[i]);
        // strchr also finds the table's terminating zero, so a '\0' in the text has to be refused
        // separately.
        if (at == nullptr || text[i] == 0)
            return std::nullopt;
        const unsigned value = unsigned (at - juceAlphabet);
        for (unsigned b = 0; b < 6; ++b)
            if (((value >> b) & 1) != 0 && (bit + b) / 8 < data.size())
                data[(bit + b) / 8] |= uint8_t (1u << ((bit + b) % 8));
    }
    return data;
}

std::string toBase64 (const Bytes& data)
{
    std::string text;
    // Each 3 bytes become 4 characters; a final 2 bytes give three characters and one '=', and a
    // final single byte gives two and "==".
    for (size_t i = 0; i < data.size(); i += 3)
    {
        const size_t n = std::min<size_t> (3, data.size() - i);
        const uint32_t group = (uint32_t (data[i]) << 16) | (n > 1 ? uint32_t (data[i + 1]) << 8 : 0) | (n > 2 ? data[i + 2] : 0);
        text += standardAlphabet[(group >> 18) & 63];
        text += standardAlphabet[(group >> 12) & 63];
        text += n > 1 ? standardAlphabet[(group >> 6) & 63] : '=';
        text += n > 2 ? standardAlphabet[group & 63] : '=';
    }
    return text;
}

std::optional<Bytes> fromBase64 (const std::string& text)
{
    Bytes data;
    uint32_t group = 0;
    int bits = 0;
    for (char c : text)
    {
        // Padding and whitespace are skipped, so text broken over lines also decodes.
        if (c == '=' || std::isspace (static_cast<unsigned char> (c)))
            continue;
        const char* at = std::strchr (standardAlphabet, c);
        if (at == nullptr || c == 0)
            return std::nullopt;
        group = (group << 6) | uint32_t (at - standardAlphabet);
        bits += 6;
        // A byte is emitted as soon as 8 bits have gathered; fewer than 8 bits left at the end are
        // dropped, which removes the padding bits.
        if (bits >= 8)
        {
            bits -= 8;
            data.push_back (uint8_t (group >> bits));
        }
    }
    return data;
}

std::string chunkXml (const uint8_t* chunk, size_t size)
{
    // Layout is "VC2!", a little-endian 32-bit XML length, then the XML; a length larger than what
    // follows the 8-byte header gives empty.
    if (size < 8 || std::memcmp (chunk, "VC2!", 4) != 0 || readLe32 (chunk + 4) > size - 8)
        return {};
    return std::string (reinterpret_cast<const char*> (chunk + 8), readLe32 (chunk + 4));
}

EditedChunk editChunk (const uint8_t* chunk, size_t size, const StateEdit& edit)
{
    const std::string xml = chunkXml (chunk, size);
    if (xml.empty())
        return { {}, "the plug-in's state is not a \"VC2!\" chunk" };
    const std::string edited = applyToXml (xml, edit);
    if (edited.empty())
        return { {}, "the plug-in's XML has no <PARAMETERS> element: " + xml };
    EditedChunk result;
    // The new chunk keeps the 4 magic bytes, stores the edited XML's length, and ends with the
    // zero byte that editVst3State counts in a chunk's size.
    result.chunk.assign (chunk, chunk + 4);
    result.chunk.resize (8);
    writeLe (result.chunk.data() + 4, edited.size(), 4);
    result.chunk.insert (result.chunk.end(), edited.begin(), edited.end());
    result.chunk.push_back (0);
    return result;
}

EditedChunk editVst3State (const Bytes& state, const StateEdit& edit)
{
    // .vstpreset: "VST3", version, class ID (32 chars), list offset (int64 LE); the list names "Comp".
    constexpr size_t headerSize = 48, vstwSize = 16, bankHeaderSize = 160;
    // 48 header bytes, 16 for the VstW block and 160 for the bank header come before the plug-in's
    // chunk, so a shorter stream cannot hold one.
    if (state.size() < headerSize + vstwSize + bankHeaderSize || std::memcmp (state.data(), "VST3", 4) != 0)
        return { {}, "the VST3 state is not a preset stream" };
    // Only the low 4 bytes of the 8-byte list offset are read.
    const size_t listOffset = size_t (readLe32 (&state[40]));
    const size_t component = headerSize;
    const uint8_t* bank = &state[component + vstwSize];
    if (listOffset > state.size() || std::memcmp (&state[component], "VstW", 4) != 0 || std::memcmp (bank, "CcnK", 4) != 0
        || std::memcmp (bank + 8, "FBCh", 4) != 0 || std::memcmp (bank + 16, "Mnmt", 4) != 0)
        return { {}, "the VST3 component state is not JUCE's VST2-compatible bank with ID Mnmt" };

    // The bank header's last 4 bytes hold the chunk's size, big-endian, and it must reach exactly
    // to the list offset.
    if (readBe32 (&state[component + vstwSize + bankHeaderSize - 4]) != listOffset - component - vstwSize - bankHeaderSize)
        return { {}, "the VST3 bank's chunk size does not span to the end of the component state" };
    const uint8_t* chunk = bank + bankHeaderSize;
    const size_t chunkBytes = listOffset - (component + vstwSize + bankHeaderSize);
    const EditedChunk edited = editChunk (chunk, chunkBytes, edit);
    if (! edited.error.empty())
        return edited;
    // The plug-in's chunk ends at its zero byte; JUCE's private data follows unchanged.
    const size_t oldChunkSize = 8 + readLe32 (chunk + 4) + 1;
    Bytes out (state.begin(), state.begin() + long (component + vstwSize + bankHeaderSize));
    out.insert (out.end(), edited.chunk.begin(), edited.chunk.end());
    out.insert (out.end(), chunk + oldChunkSize, state.data() + listOffset);
    const size_t newListOffset = out.size();
    out.insert (out.end(), state.begin() + long (listOffset), state.end());

    // The component runs from byte 48 to the new list, so a chunk grown by 20 bytes adds 20 to
    // each of the three sizes written below.
    const size_t componentSize = newListOffset - component;
    writeLe (&out[40], newListOffset, 8);
    // The bank's size field, 4 bytes into the bank, counts everything after the bank's first 8
    // bytes.
    writeBe32 (&out[component + vstwSize + 4], uint32_t (componentSize - vstwSize - 8));
    writeBe32 (&out[component + vstwSize + bankHeaderSize - 4], uint32_t (componentSize - vstwSize - bankHeaderSize));
    // List entries: id (4), offset (int64), size (int64); fix the component's.
    for (size_t entry = newListOffset + 8; entry + 20 <= out.size(); entry += 20)
        if (std::memcmp (&out[entry], "Comp", 4) == 0)
            writeLe (&out[entry + 12], componentSize, 8);
    return { out, {} };
}

// Reads, edits and rewrites the whole file; when a step before the write fails, nothing is
// written.
std::string editSessionPluginState (const std::filesystem::path& sessionFile, const StateEdit& edit)
{
    std::string session = readText (sessionFile);
    const auto insert = findInsert (session);
    if (! insert)
        return "no VST3 or LV2 plug-in insert with a saved state in " + sessionFile.string();
    if (insert->type == "vst3")
    {
        const auto state = fromBase64 (session.substr (insert->chunkFrom, insert->chunkTo - insert->chunkFrom));
        if (! state)
            return "the VST3 <chunk> is not base-64";
        const EditedChunk edited = editVst3State (*state, edit);
        if (! edited.error.empty())
            return edited.error;
        session.replace (insert->chunkFrom, insert->chunkTo - insert->chunkFrom, toBase64 (edited.chunk));
        return writeText (sessionFile, session) ? "" : "cannot write " + sessionFile.string();
    }
    // For an LV2, the session file is left as it is and only state.ttl is rewritten.
    const auto ttlPath = lv2StateFile (sessionFile, *insert);
    std::string ttl = readText (ttlPath);
    size_t from = 0, to = 0;
    if (! findStateString (ttl, from, to))
        return "no plug-in state string in " + ttlPath.string();
    const auto chunk = fromJuceBase64 (ttl.substr (from, to - from));
    if (! chunk)
        return "the LV2 state string is not JUCE base-64";
    const EditedChunk edited = editChunk (chunk->data(), chunk->size(), edit);
    if (! edited.error.empty())
        return edited.error;
    ttl.replace (from, to - from, toJuceBase64 (edited.chunk));
    return writeText (ttlPath, ttl) ? "" : "cannot write " + ttlPath.string();
}

std::string sessionPluginXml (const std::filesystem::path& sessionFile)
{
    const std::string session = readText (sessionFile);
    const auto insert = findInsert (session);
    if (! insert)
        return {};
    if (insert->type == "vst3")
    {
        const auto state = fromBase64 (session.substr (insert->chunkFrom, insert->chunkTo - insert->chunkFrom));
        // Skips the preset header, VstW block and bank header without the checks editVst3State
        // makes.
        constexpr size_t chunkAt = 48 + 16 + 160;
        return state && state->size() > chunkAt ? chunkXml (state->data() + chunkAt, state->size() - chunkAt) : std::string();
    }
    const std::string ttl = readText (lv2StateFile (sessionFile, *insert));
    size_t from = 0, to = 0;
    if (! findStateString (ttl, from, to))
        return {};
    const auto chunk = fromJuceBase64 (ttl.substr (from, to - from));
    return chunk ? chunkXml (chunk->data(), chunk->size()) : std::string();
}

} // namespace MN::ardourtest
