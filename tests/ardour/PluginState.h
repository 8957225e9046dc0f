#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace MN::ardourtest
{

using Bytes = std::vector<uint8_t>;

/** What the test writes into the plug-in's own state: the last Multi matrix
    file, as the plug-in records it when a user loads one. */
struct StateEdit
{
    std::string multiMatrixPath;
};

/** JUCE's MemoryBlock base-64 text ("<size>.<chars>"), as the LV2 state keeps it. */
std::string toJuceBase64 (const Bytes& data);
std::optional<Bytes> fromJuceBase64 (const std::string& text);

/** Standard base-64, as Ardour keeps a VST3 state in the session file. */
std::string toBase64 (const Bytes& data);
std::optional<Bytes> fromBase64 (const std::string& text);

/** The plug-in's chunk ("VC2!", length, XML, a zero byte) with the edit
    applied to its XML; an error text when it is not such a chunk. */
struct EditedChunk
{
    Bytes chunk;
    std::string error;
};
EditedChunk editChunk (const uint8_t* chunk, size_t size, const StateEdit& edit);

/** The XML inside a chunk, or empty. */
std::string chunkXml (const uint8_t* chunk, size_t size);

/** Ardour's VST3 state (a .vstpreset stream: the component state, which
    JUCE's VST3 client wraps in a VST2-compatible bank, then its private data)
    with the plug-in's chunk edited and every length fixed. */
EditedChunk editVst3State (const Bytes& state, const StateEdit& edit);

/** Applies the edit to the plug-in state of the session's only plug-in
    insert: the <chunk> of a VST3, or the state.ttl Ardour wrote for an LV2.
    Returns an error text, empty when done. */
std::string editSessionPluginState (const std::filesystem::path& sessionFile, const StateEdit& edit);

/** The XML of the plug-in's chunk as the session now holds it (for messages). */
std::string sessionPluginXml (const std::filesystem::path& sessionFile);

} // namespace MN::ardourtest
