/*
 * Tests the saved state format and its restore: a chunk is a four-byte magic, a 32-bit
 * little-endian length, that many bytes of one-line UTF-8 XML and a trailing zero byte. Round
 * trips are compared byte for byte; malformed or hostile chunks must leave the properties as they
 * were, while the restore still marks a reload pending and flags editor changes. Parse time is
 * bounded by running StateChunk::read on a detached thread with a one-second limit. Helpers build
 * chunks by hand, so each header field or the text can be damaged on its own.
 */
#include "processor/StateChunk.h"
#include "tests/support/ProcessorFixture.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace
{
using StateChunkTest = MN::test::ProcessorFixture;

// Returns the processor's state chunk by value, so two saves can be compared with operator==.
juce::MemoryBlock saveState (MNAudioProcessor& processor)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    return chunk;
}

// Reads four bytes at offset as an unsigned little-endian integer whatever the host byte order;
// the caller must keep offset + 4 within the block. Bytes 10 00 00 00 give 16.
juce::uint32 littleEndianAt (const juce::MemoryBlock& block, size_t offset)
{
    const auto* b = static_cast<const juce::uint8*> (block.getData()) + offset;
    return (juce::uint32) b[0] | ((juce::uint32) b[1] << 8) | ((juce::uint32) b[2] << 16) | ((juce::uint32) b[3] << 24);
}

TEST_F (StateChunkTest, NewInstanceWritesMagicLengthOneLineXmlAndZero)
{
    const auto chunk = saveState (*processor);
    const auto* bytes = static_cast<const char*> (chunk.getData());

    // More than 9 bytes guarantees the 8-byte header, the terminator and at least one byte of text
    // before any offset is read.
    ASSERT_GT (chunk.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    const auto length = littleEndianAt (chunk, 4);
    // Size is header (8) + text (length) + one zero byte, so a 300-byte text gives a 309-byte
    // chunk.
    ASSERT_EQ (chunk.getSize(), 8u + length + 1u);
    EXPECT_EQ (bytes[8 + length], '\0');

    const juce::String xmlText = juce::String::fromUTF8 (bytes + 8, (int) length);
    EXPECT_TRUE (xmlText.startsWith ("<PARAMETERS "));
    // No newline and no XML declaration: the text is the root element alone, on one line.
    EXPECT_FALSE (xmlText.containsChar ('\n'));
    EXPECT_FALSE (xmlText.contains ("<?xml"));

    const auto xml = juce::parseXML (xmlText);
    ASSERT_NE (xml, nullptr);
    // A new instance writes only these three attributes, in this order; a setting still at its
    // default, such as SamplesPerBlock, is left out.
    ASSERT_EQ (xml->getNumAttributes(), 3);
    EXPECT_EQ (xml->getAttributeName (0), "SampleRate");
    EXPECT_EQ (xml->getAttributeName (1), "ReportLatency");
    EXPECT_TRUE (xml->getBoolAttribute ("ReportLatency"));
    EXPECT_EQ (xml->getAttributeName (2), "ResampleIrs");
    EXPECT_TRUE (xml->getBoolAttribute ("ResampleIrs"));

    const std::pair<const char*, double> defaults[] {
        { "INS", 2 }, { "OUTS", 2 }, { "WGAIN", 0 }, { "FFTSIZE", 0 }, { "MODE", 1 }, { "ZeroLatency", 0 }, { "FilterAutoreload", 0 },
    };
    // One PARAM child per parameter, each holding its id and plain value, matching the seven
    // defaults checked in PropertiesTest.
    EXPECT_EQ (xml->getNumChildElements(), 7);
    for (const auto& [id, value] : defaults)
    {
        const auto* param = xml->getChildByAttribute ("id", id);
        ASSERT_NE (param, nullptr) << id;
        EXPECT_TRUE (param->hasTagName ("PARAM"));
        EXPECT_DOUBLE_EQ (param->getDoubleAttribute ("value", -1), value) << id;
    }
}

TEST_F (StateChunkTest, BlockSizeAppearsOnceItDiffersFromTheDefault)
{
    // 512 is the default block size, so no attribute is written for it.
    processor->prepareToPlay (48000.0, 512);
    // Saves and parses again on each call, so each assertion sees the state after the latest
    // prepareToPlay.
    auto xmlOf = [this] {
        const auto chunk = saveState (*processor);
        return MN::StateChunk::read (chunk.getData(), (int) chunk.getSize());
    };
    EXPECT_FALSE (xmlOf()->hasAttribute ("SamplesPerBlock"));

    processor->prepareToPlay (48000.0, 256);
    EXPECT_EQ (xmlOf()->getIntAttribute ("SamplesPerBlock"), 256);
}

TEST_F (StateChunkTest, RoundTripRestoresParametersAndSettings)
{
    setPlain (properties().getInsParameter(), 4);
    setPlain (properties().getOutsParameter(), 4);
    setPlain (properties().getWetGainParameter(), -6.5f);
    setPlain (properties().getFftSizeParameter(), 2);
    setPlain (properties().getModeParameter(), MN::PropertiesBase::oneToOne);
    setPlain (properties().getFilterAutoreloadParameter(), 1);
    properties().setLastPath (MN::PropertiesBase::oneToOne, "/ir/diagonal.wav");
    properties().setAutoreloadPeriod (2500);
    properties().setDropDownList ({ "/ir", "/rooms" });

    const auto chunk = saveState (*processor);

    MNAudioProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    auto& p = restored.getProperties();

    EXPECT_EQ (p.getInputs(), 4);
    EXPECT_EQ (p.getOutputs(), 4);
    EXPECT_FLOAT_EQ (p.getWetGainDb(), -6.5f);
    EXPECT_EQ (p.getFftSize(), 4096);
    EXPECT_EQ (p.getMode(), MN::PropertiesBase::oneToOne); // not lost to the Multi fallback on the way
    EXPECT_TRUE (p.getFilterAutoreload());
    EXPECT_EQ (p.getLastPath(), "/ir/diagonal.wav");
    EXPECT_EQ (p.getAutoreloadPeriod(), 2500);
    EXPECT_EQ (p.getDropDownList(), juce::StringArray ({ "/ir", "/rooms" }));
    // The restore leaves a reload pending even though the last path was set before saving.
    EXPECT_TRUE (restored.isReloadPending());

    // Saving the restored instance reproduces the original bytes, so nothing is lost or reordered
    // across a round trip.
    EXPECT_EQ (saveState (restored), chunk);
}

TEST_F (StateChunkTest, RestoredOneToOneWithUnequalChannelsFallsBackToMulti)
{
    // Built by hand to hold One-to-One with 4 inputs and 2 outputs, a combination that setting the
    // parameters one by one would already have turned into Multi.
    juce::XmlElement xml ("PARAMETERS");
    const std::pair<const char*, double> params[] { { "INS", 4 }, { "OUTS", 2 }, { "MODE", 2 } };
    for (const auto& [id, value] : params)
    {
        auto* child = xml.createNewChildElement ("PARAM");
        child->setAttribute ("id", id);
        child->setAttribute ("value", value);
    }
    juce::MemoryBlock chunk;
    // StateChunk::write wraps the XML in the magic, the length and the terminating zero.
    MN::StateChunk::write (xml, chunk);

    processor->setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_EQ (properties().getInputs(), 4);
    EXPECT_EQ (properties().getOutputs(), 2);
    EXPECT_EQ (properties().getMode(), MN::PropertiesBase::multi);
}

// Writes any magic, the text's UTF-8 byte count as a little-endian int, the text and a zero byte,
// then cuts cutBytes from the end. With cutBytes = length + 1, only the 8-byte header is left.
juce::MemoryBlock chunkWithText (const char* magic, const juce::String& text, int cutBytes = 0)
{
    juce::MemoryBlock block;
    {
        // Scoped so the stream is destroyed, and the block holds exactly the bytes written, before
        // its size is reduced.
        juce::MemoryOutputStream out (block, false);
        out.write (magic, 4);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
    }
    block.setSize (block.getSize() - (size_t) cutBytes);
    return block;
}

TEST_F (StateChunkTest, MalformedChunksLeaveTheStateButRunTheRestoreSideEffects)
{
    // Well-formed text that would change both INS and the Multi last path, so any case that
    // applied it would show in the checks.
    const juce::String goodXml = "<PARAMETERS MultiLastPath=\"/other.wav\"><PARAM id=\"INS\" value=\"9\"/></PARAMETERS>";
    const std::pair<const char*, juce::MemoryBlock> cases[] {
        { "wrong magic", chunkWithText ("VC1!", goodXml) },
        { "truncated", chunkWithText ("VC2!", goodXml, 20) },
        { "header only", chunkWithText ("VC2!", goodXml, (int) goodXml.length() + 1) },
        { "wrong root tag", chunkWithText ("VC2!", "<STATE><PARAM id=\"INS\" value=\"9\"/></STATE>") },
        { "garbage xml", chunkWithText ("VC2!", "<PARAMETERS <<< id=") },
        { "empty", juce::MemoryBlock() },
    };

    for (const auto& [name, chunk] : cases)
    {
        // Reset before each case, so a change from one chunk cannot be mistaken for state kept by
        // the next.
        setPlain (properties().getInsParameter(), 3);
        properties().setLastPath (MN::PropertiesBase::multi, "/kept.wav");
        // Cleared so the flags checked below can only come from this restore.
        processor->getEditorNotifier().discardPending();

        processor->setStateInformation (chunk.getData(), (int) chunk.getSize());

        EXPECT_EQ (properties().getInputs(), 3) << name;
        EXPECT_EQ (properties().getLastPath(), "/kept.wav") << name;
        // Even a refused chunk marks a reload pending and flags channel and info changes for the
        // editor.
        EXPECT_TRUE (processor->isReloadPending()) << name;
        EXPECT_NE (processor->getEditorNotifier().pendingChanges() & MN::EditorNotifier::channelsChanged, 0u) << name;
        EXPECT_NE (processor->getEditorNotifier().pendingChanges() & MN::EditorNotifier::infoChanged, 0u) << name;
    }
}

TEST_F (StateChunkTest, TextThatIsNotWellFormedXmlIsRefused)
{
    // Each text gets a correct header, so only the XML itself can cause the refusal.
    const std::pair<const char*, std::string> cases[] {
        // A lead byte at the very end made the parser step over the terminating zero.
        { "lead byte at the end", "<PARAMETERS><PARAM id=\"INS\" va\xff" },
        { "stray continuation byte", "<PARAMETERS><PARAM id=\"INS\" value=\"9\x80\"/></PARAMETERS>" },
        // Restored as 9, saved with both: the next restore gave 5.
        { "repeated attribute", "<PARAMETERS><PARAM id=\"INS\" value=\"9\" value=\"5\"/></PARAMETERS>" },
    };

    for (const auto& [name, text] : cases)
    {
        juce::MemoryBlock chunk;
        {
            juce::MemoryOutputStream out (chunk, false);
            // The magic is written here as a little-endian int from StateChunk::magic, not as four
            // characters as chunkWithText takes it.
            out.writeInt ((int) MN::StateChunk::magic);
            out.writeInt ((int) text.size());
            out.write (text.data(), text.size());
            out.writeByte (0);
        }
        setPlain (properties().getInsParameter(), 3);

        // Both the reader alone and a full restore must refuse; INS staying 3 shows nothing from
        // the text was applied.
        EXPECT_EQ (MN::StateChunk::read (chunk.getData(), (int) chunk.getSize()), nullptr) << name;
        processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (properties().getInputs(), 3) << name;
    }
}

TEST_F (StateChunkTest, RestoredRateAndBlockSizeOutsideTheirRangeAreNotTakenAsTheyAre)
{
    // A rate past int's range was converted regardless (undefined); a huge block
    // gave zero latency an FFT of twice its size, which overflowed or ran out of memory.
    const struct { const char* attributes; int sampleRate; int minBlock; int maxBlock; } cases[] {
        { "SampleRate=\"5.5e37\"", 48000, 512, 512 },
        { "SampleRate=\"-44100\"", 48000, 512, 512 },
        { "SampleRate=\"44100\" SamplesPerBlock=\"1500000000\"", 44100, 1, 1 << 16 },
        { "SampleRate=\"44100\" SamplesPerBlock=\"-3\"", 44100, 512, 512 },
    };

    // minBlock and maxBlock bound the restored block size rather than fix it: the huge value may
    // end anywhere from 1 to 65536, while the negative one must give the default 512.
    for (const auto& c : cases)
    {
        const juce::String text = juce::String ("<PARAMETERS ") + c.attributes + "/>";
        const auto chunk = chunkWithText ("VC2!", text);

        processor->setStateInformation (chunk.getData(), (int) chunk.getSize());

        // An out-of-range or negative rate leaves the default 48000 in place.
        EXPECT_EQ (properties().getSampleRate(), c.sampleRate) << c.attributes;
        EXPECT_GE (properties().getSamplesPerBlock(), c.minBlock) << c.attributes;
        EXPECT_LE (properties().getSamplesPerBlock(), c.maxBlock) << c.attributes;
    }
}

// A damaged project must not restore a parameter no control can show: a
// NaN gain muted the matrix and was saved again with the project.
TEST_F (StateChunkTest, ParameterValuesThatAreNotNumbersRestoreAsTheirDefaults)
{
    // Each spelling parses as a non-finite double, which the restore must not take as a parameter
    // value.
    for (const char* value : { "nan", "inf", "-inf" })
    {
        // Set away from the default, so a restore to the default can be seen.
        setPlain (properties().getWetGainParameter(), -6.0f);
        const juce::String text = juce::String ("<PARAMETERS><PARAM id=\"WGAIN\" value=\"") + value + "\"/><PARAM id=\"FFTSIZE\" value=\""
                                + value + "\"/></PARAMETERS>";
        const auto chunk = chunkWithText ("VC2!", text);

        processor->setStateInformation (chunk.getData(), (int) chunk.getSize());

        juce::RangedAudioParameter& gain = properties().getWetGainParameter();
        // The gain comes back as its default in dB, not as the -6 it held before the restore.
        EXPECT_EQ (properties().getWetGainDb(), gain.convertFrom0to1 (gain.getDefaultValue())) << value;
        juce::RangedAudioParameter& fftSize = properties().getFftSizeParameter();
        // For FFTSIZE only a finite normalised value is required, not a particular choice.
        EXPECT_TRUE (std::isfinite (fftSize.getValue())) << value;
        const auto chunkSaved = saveState (*processor);
        const auto saved = MN::StateChunk::read (chunkSaved.getData(), (int) chunkSaved.getSize());
        ASSERT_NE (saved, nullptr);
        // Saving again must not write a non-finite value into any PARAM.
        for (const auto* parameter : saved->getChildWithTagNameIterator ("PARAM"))
            EXPECT_TRUE (std::isfinite (parameter->getDoubleAttribute ("value"))) << value << ": " << parameter->toString();
    }
}

/** Whether StateChunk::read refuses the chunk, or nothing when it is still at
    it after limit: it runs on a thread of its own, left behind then with its
    own copy, so a parser that never ends fails the test instead of hanging it. */
std::optional<bool> refusedWithin (const juce::MemoryBlock& chunk, std::chrono::milliseconds limit)
{
    // The thread shares ownership of the chunk copy and the promise, so a thread still parsing
    // after the limit keeps them alive once this function has returned.
    auto copy = std::make_shared<juce::MemoryBlock> (chunk);
    auto refused = std::make_shared<std::promise<bool>>();
    auto answer = refused->get_future();
    // Detached, not joined: a parse that never ends leaves a thread behind instead of blocking the
    // test.
    std::thread ([copy, refused] {
        refused->set_value (MN::StateChunk::read (copy->getData(), (int) copy->getSize()) == nullptr);
    }).detach();
    // An unready future after the limit yields nullopt, which callers report as a failure.
    if (answer.wait_for (limit) != std::future_status::ready)
        return std::nullopt;
    return answer.get();
}

// One bound shared by the reader on its own and by the full restore in the tests below.
constexpr std::chrono::seconds restoreLimit { 1 };

TEST_F (StateChunkTest, DamagedStatesAreRefusedWithinASecondAndKeepTheState)
{
    // The directory comes from VEVIDOVE_STATE_SEEDS; the ASSERT stops the test if the stored chunk
    // cannot be loaded.
    const auto found = juce::File (VEVIDOVE_STATE_SEEDS).getChildFile ("found-endless-parse");
    juce::MemoryBlock foundChunk;
    ASSERT_TRUE (found.loadFileAsData (foundChunk)) << found.getFullPathName();

    // 65 attributes, and below 65 children, give texts that are well-formed yet expected to be
    // refused.
    juce::String manyAttributes = "<PARAMETERS";
    for (int k = 0; k < 65; ++k)
        manyAttributes << " A" << k << "=\"1\"";
    juce::String manyChildren = "<PARAMETERS>";
    for (int k = 0; k < 65; ++k)
        manyChildren << "<PARAM id=\"P" << k << "\" value=\"1\"/>";

    const std::pair<const char*, juce::MemoryBlock> cases[] {
        // The fuzzer's find: JUCE's parser loops for ever on it.
        { "found by the fuzzer", foundChunk },
        // What makes that loop: a processing instruction before text in an element.
        { "processing instruction before text", chunkWithText ("VC2!", "<PARAMETERS><?x?>a</PARAMETERS>") },
        // Well-formed, but never what a state holds.
        { "declaration", chunkWithText ("VC2!", "<?xml version=\"1.0\"?><PARAMETERS><PARAM id=\"INS\" value=\"9\"/></PARAMETERS>") },
        { "comment", chunkWithText ("VC2!", "<PARAMETERS><!-- x --><PARAM id=\"INS\" value=\"9\"/></PARAMETERS>") },
        { "text", chunkWithText ("VC2!", "<PARAMETERS>x<PARAM id=\"INS\" value=\"9\"/></PARAMETERS>") },
        { "CDATA", chunkWithText ("VC2!", "<PARAMETERS><![CDATA[x]]><PARAM id=\"INS\" value=\"9\"/></PARAMETERS>") },
        { "grandchild", chunkWithText ("VC2!", "<PARAMETERS><PARAM id=\"INS\" value=\"9\"><PARAM/></PARAM></PARAMETERS>") },
        { "other child", chunkWithText ("VC2!", "<PARAMETERS><PARAM id=\"INS\" value=\"9\"/><OTHER/></PARAMETERS>") },
        { "second root", chunkWithText ("VC2!", "<PARAMETERS><PARAM id=\"INS\" value=\"9\"/></PARAMETERS><PARAMETERS/>") },
        { "end tag of another name", chunkWithText ("VC2!", "<PARAMETERS><PARAM id=\"INS\" value=\"9\"/></PARAMETERX>") },
        { "unknown entity", chunkWithText ("VC2!", "<PARAMETERS MultiLastPath=\"&nbsp;\"><PARAM id=\"INS\" value=\"9\"/></PARAMETERS>") },
        { "character zero", chunkWithText ("VC2!", "<PARAMETERS MultiLastPath=\"&#0;\"><PARAM id=\"INS\" value=\"9\"/></PARAMETERS>") },
        { "65 attributes", chunkWithText ("VC2!", manyAttributes + "/>") },
        { "65 children", chunkWithText ("VC2!", manyChildren + "</PARAMETERS>") },
    };

    for (const auto& [name, chunk] : cases)
    {
        // Tags every failure in this iteration with the case name.
        SCOPED_TRACE (name);
        // The reader is tried first on its own thread; the full restore runs on this thread only
        // when the reader answered in time, since an endless parse there would hang.
        const auto refused = refusedWithin (chunk, restoreLimit);
        if (! refused.has_value())
        {
            ADD_FAILURE() << "still parsing after " << restoreLimit.count() << " s";
            // Skips the restore, which would block on the same input.
            continue;
        }
        EXPECT_TRUE (*refused);

        setPlain (properties().getInsParameter(), 3);
        properties().setLastPath (MN::PropertiesBase::multi, "/kept.wav");
        // Compared byte for byte after the restore, so any setting a refused chunk touched would
        // show.
        const auto before = saveState (*processor);
        const auto start = std::chrono::steady_clock::now();
        processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
        // Time is measured around the whole restore, its side effects included, not just the
        // parse.
        EXPECT_LT (std::chrono::steady_clock::now() - start, restoreLimit);
        EXPECT_EQ (properties().getInputs(), 3);
        EXPECT_EQ (properties().getLastPath(), "/kept.wav");
        EXPECT_EQ (saveState (*processor), before);
    }
}

TEST_F (StateChunkTest, ALongListInASettingIsRestoredWithinASecond)
{
    // A list of file names grown over years of scans: JUCE's parser appended
    // its value entity by entity, each time measuring and copying it whole.
    std::string text = "<PARAMETERS MultiFilesList=\"";
    // 200000 entries, each a character reference, an f and the number, give a value of 2288890
    // characters.
    for (int k = 0; k < 200000; ++k)
        text += "&#10;f" + std::to_string (k);
    text += "\" MultiLastPath=\"/long.wav\"><PARAM id=\"INS\" value=\"5\"/></PARAMETERS>";
    const auto chunk = chunkWithText ("VC2!", juce::String (text));

    const auto refused = refusedWithin (chunk, restoreLimit);
    ASSERT_TRUE (refused.has_value()) << "still parsing after " << restoreLimit.count() << " s";
    // The long list must be accepted, not just parsed in time: the restore below applies INS and
    // the last path from the same chunk.
    EXPECT_FALSE (*refused);

    const auto start = std::chrono::steady_clock::now();
    processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_LT (std::chrono::steady_clock::now() - start, restoreLimit);
    EXPECT_EQ (properties().getInputs(), 5);
    EXPECT_EQ (properties().getLastPath(), "/long.wav");
}

TEST_F (StateChunkTest, SettingsWithCharactersXmlEscapesComeBackAsTheyWere)
{
    // The path holds every character XML escapes, plus tab, carriage return, newline and
    // multi-byte UTF-8, so attribute escaping is tested in both directions.
    const juce::String path = juce::String::fromUTF8 ("/a&b <c> \"d\" 'e'\t\r\n\xc3\xa9 \xf0\x9d\x84\x9e.wav");
    properties().setLastPath (MN::PropertiesBase::multi, path);
    // The first entry holds the literal text of a character reference, which must come back as
    // those characters, not as a newline.
    const juce::StringArray folders { "/tmp/x&#10;y", juce::String::fromUTF8 ("/<\xc3\xa9>") };
    properties().setDropDownList (folders);
    const auto chunk = saveState (*processor);

    MNAudioProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_EQ (restored.getProperties().getLastPath(), path);
    EXPECT_EQ (restored.getProperties().getDropDownList(), folders);
    // The restored instance saves the same bytes, so escaping and unescaping undo each other
    // exactly.
    EXPECT_EQ (saveState (restored), chunk);
}

TEST_F (StateChunkTest, AnOlderStateWithItsListOfScannedFilesRestoresAndSavesWithoutIt)
{
    // Nothing ever read the list; each scan made it longer.
    const auto chunk = chunkWithText ("VC2!", "<PARAMETERS MultiLastPath=\"/old.wav\" MultiFilesList=\"&#10;a.wav&#10;b.wav&#10;a.wav\">"
                                              "<PARAM id=\"INS\" value=\"4\"/></PARAMETERS>");

    // The chunk carries MultiFilesList, an attribute the save checked below no longer contains.
    processor->setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_EQ (properties().getInputs(), 4);
    EXPECT_EQ (properties().getLastPath(), "/old.wav");
    const auto saved = saveState (*processor);
    const auto xml = MN::StateChunk::read (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    // The old list is dropped on the next save, while the last path beside it is kept.
    EXPECT_FALSE (xml->hasAttribute ("MultiFilesList"));
    EXPECT_EQ (xml->getStringAttribute ("MultiLastPath"), "/old.wav");
}
}
