#include "processor/StateChunk.h"

#include "processor/StateXml.h"

#include <algorithm>

namespace MN::StateChunk
{
void write (const juce::XmlElement& xml, juce::MemoryBlock& destination)
{
    const auto text = xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    const auto textBytes = text.getNumBytesAsUTF8();

    juce::MemoryOutputStream out (destination, false);
    out.writeInt ((int) magic);
    out.writeInt ((int) textBytes);
    out.write (text.toRawUTF8(), textBytes);
    out.writeByte (0);
}

std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8;
    if (data == nullptr || sizeInBytes < headerBytes)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return nullptr;

    const auto textBytes = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (textBytes == 0 || textBytes > (size_t) (sizeInBytes - headerBytes))
        return nullptr; // truncated: never parse a partial document

    // The text ends at a zero byte within the length too, as JUCE has always read it.
    const char* text = bytes + headerBytes;
    return StateXml::parse (text, (size_t) (std::find (text, text + textBytes, '\0') - text));
}

} // namespace MN::StateChunk
