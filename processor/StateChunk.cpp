#include "processor/StateChunk.h"

#include <set>
#include <vector>

namespace MN::StateChunk
{
namespace
{
    /** XML forbids repeated attributes but JUCE's parser keeps them, and a tree
        made from them restores one value and saves another. */
    bool hasRepeatedAttribute (const juce::XmlElement& root)
    {
        std::vector<const juce::XmlElement*> pending { &root };
        while (! pending.empty())
        {
            const auto* element = pending.back();
            pending.pop_back();
            std::set<juce::String> names;
            for (int k = 0; k < element->getNumAttributes(); ++k)
                if (! names.insert (element->getAttributeName (k)).second)
                    return true;
            for (const auto* child : element->getChildIterator())
                pending.push_back (child);
        }
        return false;
    }
}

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

    // JUCE steps over a multi-byte sequence by its lead byte alone, so broken
    // UTF-8 would make the parser read past the end of the text.
    if (! juce::CharPointer_UTF8::isValidString (bytes + headerBytes, (int) textBytes))
        return nullptr;

    auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + headerBytes, (int) textBytes));
    if (xml != nullptr && hasRepeatedAttribute (*xml))
        return nullptr;
    return xml;
}

} // namespace MN::StateChunk
