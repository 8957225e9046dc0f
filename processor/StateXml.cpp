/*
 * Parses a saved state's XML text into a juce::XmlElement in one forward pass, refusing anything
 * outside the expected shape. parse checks the pointer, the length and the UTF-8 before handing
 * the text to a Reader, whose pos only moves toward end. readDocument reads the root through
 * readElement, then any self-closed PARAM children and the matching end tag. readElement reads
 * attributes through readAttribute, readQuoted and readEntity, which decode values into UTF-8
 * bytes. Each step returns null or false at the first unexpected byte, and that refusal passes
 * straight up to parse.
 */
#include "processor/StateXml.h"

#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace MN::StateXml
{
namespace
{
    bool isNameStart (char c) noexcept
    {
        // Names are ASCII only: no byte of a multi-byte UTF-8 character starts or continues a
        // name, so such a name is refused.
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    }

    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
    bool isNameChar (char c) noexcept { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }
    bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    int hexValue (char c) noexcept
    {
        if (isDigit (c))
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Encodes one code point as UTF-8; readEntity has already refused zero, surrogates and values
    // above 0x10ffff. For 0xE9 it appends 0xC3 (0xc0 | 0xE9 >> 6) and then 0xA9 (0x80 | 0x29).
    void appendUtf8 (std::string& out, juce::uint32 code)
    {
        if (code < 0x80)
        {
            out += (char) code;
            return;
        }
        if (code < 0x800)
        {
            out += (char) (0xc0 | (code >> 6));
        }
        else if (code < 0x10000)
        {
            out += (char) (0xe0 | (code >> 12));
            out += (char) (0x80 | ((code >> 6) & 0x3f));
        }
        else
        {
            out += (char) (0xf0 | (code >> 18));
            out += (char) (0x80 | ((code >> 12) & 0x3f));
            out += (char) (0x80 | ((code >> 6) & 0x3f));
        }
        out += (char) (0x80 | (code & 0x3f));
    }

    /** One pass over the text; every step moves on or refuses. */
    class Reader
    {
    public:
        Reader (const char* text, size_t length) noexcept : pos (text), end (text + length) {}

        std::unique_ptr<juce::XmlElement> readDocument()
        {
            skipSpace();
            bool rootClosed = false;
            auto root = readElement (rootClosed);
            if (root == nullptr)
                return nullptr;

            if (! rootClosed)
            {
                // Once 64 children have been read, a 65th is refused by passing null instead of
                // reading it.
                for (int children = 0;; ++children)
                {
                    skipSpace();
                    if (startsWith ("</"))
                        break;
                    bool childClosed = false;
                    auto child = children < maxChildren ? readElement (childClosed) : nullptr;
                    // Children must close themselves, so nested elements and text never get a
                    // place; a tag name other than PARAM is refused too.
                    if (child == nullptr || ! childClosed || child->getTagName() != "PARAM")
                        return nullptr;
                    root->addChildElement (child.release());
                }
                pos += 2;
                const auto name = readName();
                skipSpace();
                // The end tag must name the root, so for a root <A> both "</A>" and "</A >" are
                // accepted.
                if (! name || *name != root->getTagName().toStdString() || ! take ('>'))
                    return nullptr;
            }
            skipSpace();
            // Only whitespace may follow the root; a second element or stray text refuses the
            // whole document.
            return pos == end ? std::move (root) : nullptr;
        }

    private:
        /** A start tag with its attributes; closed tells whether it ended with "/>". */
        std::unique_ptr<juce::XmlElement> readElement (bool& closed)
        {
            if (! take ('<'))
                return nullptr;
            const auto name = readName();
            if (! name)
                return nullptr;
            auto element = std::make_unique<juce::XmlElement> (juce::String (name->data(), name->size()));

            for (int attributes = 0;; ++attributes)
            {
                // Each attribute must follow whitespace, so <A x='1'y='2'/> is refused at y.
                const bool spaced = skipSpace();
                if (startsWith ("/>") || startsWith (">"))
                {
                    closed = *pos == '/';
                    pos += closed ? 2 : 1;
                    return element;
                }
                // After 64 attributes, a 65th is refused rather than read.
                if (! spaced || attributes == maxAttributes || ! readAttribute (*element))
                    return nullptr;
            }
        }

        bool readAttribute (juce::XmlElement& element)
        {
            const auto name = readName();
            if (! name)
                return false;
            skipSpace();
            if (! take ('='))
                return false;
            skipSpace();
            std::string value;
            if (! readQuoted (value))
                return false;

            const juce::String attributeName (name->data(), name->size());
            // XML forbids it, and a tree made from a repeated attribute restores one value and saves another.
            if (element.hasAttribute (attributeName))
                return false;
            // The collected bytes are decoded as UTF-8, so entities and non-ASCII text arrive as
            // characters.
            element.setAttribute (juce::Identifier (attributeName), juce::String::fromUTF8 (value.data(), (int) value.size()));
            return true;
        }

        bool readQuoted (std::string& value)
        {
            // Either quote may delimit the value; the other kind is plain text inside it.
            if (pos == end || (*pos != '"' && *pos != '\''))
                return false;
            const char quote = *pos++;
            while (pos != end && *pos != quote)
            {
                const char c = *pos;
                // A raw "<" or zero byte in a value is refused, while ">" is kept as it is.
                if (c == '<' || c == '\0')
                    return false;
                if (c == '&')
                {
                    if (! readEntity (value))
                        return false;
                    continue;
                }
                value += c;
                ++pos;
            }
            return take (quote);
        }

        bool readEntity (std::string& value)
        {
            static constexpr std::pair<std::string_view, char> named[] {
                { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' },
            };
            // A named entity needs its semicolon: "&amp" without ";" matches none and, not
            // starting with "&#", is refused.
            for (const auto& [entity, character] : named)
                if (startsWith (entity))
                {
                    pos += entity.size();
                    value += character;
                    return true;
                }

            if (! startsWith ("&#"))
                return false;
            pos += 2;
            const bool hex = pos != end && (*pos == 'x' || *pos == 'X');
            if (hex)
                ++pos;
            juce::uint32 code = 0;
            int digits = 0;
            for (; pos != end && *pos != ';'; ++pos, ++digits)
            {
                const int digit = hex ? hexValue (*pos) : (isDigit (*pos) ? *pos - '0' : -1);
                // At most seven digits are taken, so code cannot overflow. "&#x41;" gives 4, then
                // 0x41 (65), and appends "A"; an eighth digit, leading zeros included, is refused.
                if (digit < 0 || digits == 7)
                    return false;
                code = code * (hex ? 16u : 10u) + (juce::uint32) digit;
            }
            // Refuses "&#;", "&#0;", surrogate halves, values past 0x10ffff and digits that run to
            // the end without ";".
            if (digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) || ! take (';'))
                return false;
            appendUtf8 (value, code);
            return true;
        }

        std::optional<std::string_view> readName() noexcept
        {
            if (pos == end || ! isNameStart (*pos))
                return std::nullopt;
            const char* start = pos;
            while (pos != end && isNameChar (*pos))
                ++pos;
            // The view points into the caller's text; readElement and readAttribute copy it into a
            // juce::String.
            return std::string_view (start, (size_t) (pos - start));
        }

        /** True when it stepped over any. */
        bool skipSpace() noexcept
        {
            const char* start = pos;
            while (pos != end && isSpace (*pos))
                ++pos;
            return pos != start;
        }

        bool startsWith (std::string_view text) const noexcept
        {
            // Checks the remaining length first, so it never reads past end.
            return (size_t) (end - pos) >= text.size() && std::string_view (pos, text.size()) == text;
        }

        bool take (char c) noexcept
        {
            if (pos == end || *pos != c)
                return false;
            ++pos;
            return true;
        }

        const char* pos;
        const char* const end;
    };
}

std::unique_ptr<juce::XmlElement> parse (const char* text, size_t length)
{
    // The length must fit the int that CharPointer_UTF8::isValidString takes; text failing that
    // check is refused before any parsing.
    if (text == nullptr || length > (size_t) std::numeric_limits<int>::max()
        || ! juce::CharPointer_UTF8::isValidString (text, (int) length))
        return nullptr;
    return Reader (text, length).readDocument();
}

} // namespace MN::StateXml
