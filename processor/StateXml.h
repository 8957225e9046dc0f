#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace MN
{

/** Reads the XML text of a saved state, which holds one element with
    attributes and, unless it closes itself, empty "PARAM" children with
    attributes, as JUCE writes a value tree of settings and parameters.

    Anything else (text, comments, processing instructions, declarations,
    deeper children, more attributes or children than a state ever has) is
    refused. The work is linear in the text's length: JUCE's own parser loops
    for ever on some damaged texts and appends attribute values in quadratic
    time. */
namespace StateXml
{
    /** More than any saved state has, few enough that adding them one by one stays cheap. */
    constexpr int maxAttributes = 64;
    constexpr int maxChildren = 64;

    /** The element, or null when the text is not of that shape, repeats an
        attribute or is not valid UTF-8. */
    std::unique_ptr<juce::XmlElement> parse (const char* text, size_t length);
}

} // namespace MN
