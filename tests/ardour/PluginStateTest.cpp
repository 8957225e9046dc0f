// Rewriting the plug-in's state as Ardour saves it: the codecs, and the
// lengths inside a VST3 state that Ardour 7.3 saved for the plug-in.

#include "PluginState.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using namespace MN::ardourtest;

// <chunk> of a session Ardour 7.3 saved with the VST3 inserted (INS = OUTS = 4).
const std::string savedVst3State =
    "VlNUMwEAAAA1NjUzNTQ0RDZFNzM3NDZENkY3MjZDNjU2RTAwMDAwMDcCAAAAAAAAVnN0VwAAAAgAAAABAAAAAENjbksAAAHvRkJD"
    "aAAAAAJNbm10AAaSAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAVdW"
    "QzIhEgEAADxQQVJBTUVURVJTIFNhbXBsZVJhdGU9IjAuMCI+PFBBUkFNIGlkPSJGRlRTSVpFIiB2YWx1ZT0iMC4wIi8+PFBBUkFN"
    "IGlkPSJGaWx0ZXJBdXRvcmVsb2FkIiB2YWx1ZT0iMC4wIi8+PFBBUkFNIGlkPSJJTlMiIHZhbHVlPSI0LjAiLz48UEFSQU0gaWQ9"
    "Ik1PREUiIHZhbHVlPSIxLjAiLz48UEFSQU0gaWQ9Ik9VVFMiIHZhbHVlPSI0LjAiLz48UEFSQU0gaWQ9IldHQUlOIiB2YWx1ZT0i"
    "MC4wIi8+PFBBUkFNIGlkPSJaZXJvTGF0ZW5jeSIgdmFsdWU9IjAuMCIvPjwvUEFSQU1FVEVSUz4AAAAAAAAAAABKVUNFUHJpdmF0"
    "ZURhdGEAAQFCeXBhc3MAAQEDAB0AAAAAAAAASlVDRVByaXZhdGVEYXRhTGlzdAEAAABDb21wMAAAAAAAAAAHAgAAAAAAAA==";

uint64_t readLe (const Bytes& data, size_t at, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | data[at + size_t (i)];
    return value;
}

uint32_t readBe32 (const Bytes& data, size_t at)
{
    return (uint32_t (data[at]) << 24) | (uint32_t (data[at + 1]) << 16) | (uint32_t (data[at + 2]) << 8) | data[at + 3];
}

TEST (PluginStateTest, CodecsRoundTripEveryTailLength)
{
    for (size_t size : { 0, 1, 2, 3, 4, 5, 306 })
    {
        Bytes data (size);
        for (size_t i = 0; i < size; ++i)
            data[i] = uint8_t (i * 37 + 11);
        EXPECT_EQ (fromBase64 (toBase64 (data)), data) << size << " bytes";
        EXPECT_EQ (fromJuceBase64 (toJuceBase64 (data)), data) << size << " bytes";
    }
    EXPECT_FALSE (fromJuceBase64 ("no size"));
    EXPECT_FALSE (fromJuceBase64 ("x.ABC"));
    EXPECT_FALSE (fromBase64 ("not*base64"));
}

TEST (PluginStateTest, JuceBase64MatchesWhatThePluginWrote)
{
    // The LV2 state Ardour saved began "306.VMjLgjR": the chunk's "VC2!" fills the first 30 bits.
    EXPECT_EQ (toJuceBase64 ({ 'V', 'C', '2', '!' }).substr (0, 7), "4.VMjLg");
}

TEST (PluginStateTest, Vst3StateGetsTheMatrixWithEveryLengthFixed)
{
    const Bytes saved = *fromBase64 (savedVst3State);
    const std::string path = "/tmp/a folder/matrix & more.wav";
    const EditedChunk edited = editVst3State (saved, { path });
    ASSERT_EQ (edited.error, "");
    const Bytes& state = edited.chunk;

    const size_t list = size_t (readLe (state, 40, 8));
    ASSERT_LT (list + 28, state.size() + 1);
    EXPECT_EQ (std::memcmp (&state[list], "List", 4), 0);
    // "List", entry count, then per entry: ID, offset (int64), size (int64).
    EXPECT_EQ (std::memcmp (&state[list + 8], "Comp", 4), 0);
    EXPECT_EQ (readLe (state, list + 12, 8), 48u);
    const size_t component = size_t (readLe (state, list + 20, 8));
    EXPECT_EQ (component, list - 48);
    EXPECT_EQ (readBe32 (state, 48 + 16 + 4), component - 16 - 8);    // the bank's byte size
    EXPECT_EQ (readBe32 (state, 48 + 16 + 156), component - 16 - 160); // its chunk, private data included

    const std::string xml = chunkXml (&state[48 + 16 + 160], list - (48 + 16 + 160));
    EXPECT_NE (xml.find ("<PARAMETERS MultiLastPath=\"/tmp/a folder/matrix &amp; more.wav\""), std::string::npos) << xml;
    EXPECT_NE (xml.find ("<PARAM id=\"INS\" value=\"4.0\"/>"), std::string::npos) << xml;

    // What follows the chunk (JUCE's private data, found from the end) is unchanged.
    const size_t oldList = size_t (readLe (saved, 40, 8));
    const size_t tail = 60;
    EXPECT_TRUE (std::equal (saved.begin() + long (oldList - tail), saved.begin() + long (oldList), state.begin() + long (list - tail)));
}

TEST (PluginStateTest, ANonJuceStateIsRefused)
{
    Bytes saved = *fromBase64 (savedVst3State);
    saved[48 + 16 + 16] = 'X'; // another plug-in ID than Mnmt
    EXPECT_NE (editVst3State (saved, { "/m.wav" }).error, "");
    const Bytes notAChunk { 'V', 'C', '1', '!', 0, 0, 0, 0 };
    EXPECT_NE (editChunk (notAChunk.data(), notAChunk.size(), { "/m.wav" }).error, "");
}

} // namespace
