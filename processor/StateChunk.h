#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace MN
{

/** The saved-state chunk: the magic "VC2!", the little-endian byte length of the
    XML text, the XML on one line without a declaration, and a terminating zero. */
namespace StateChunk
{
    constexpr juce::uint32 magic = 0x21324356;

    void write (const juce::XmlElement& xml, juce::MemoryBlock& destination);

    /** The parsed XML, or null when the data is not a complete, well-formed chunk. */
    std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes);
}

} // namespace MN
