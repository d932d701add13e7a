#include "persistence/SafeParse.h"

#include <cstring>

namespace ostrel
{
namespace
{
// The JSON parser reads an integer part into an int64 and an exponent into an int.
constexpr int maxIntegerDigits = 18;
constexpr int maxExponentDigits = 9;

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

bool jsonIsShallowAndReadable (const char* text, SafeParse::JsonLimits limits)
{
    enum class NumberPart
    {
        none,
        integer,
        fraction,
        exponent
    };

    int depth = 0;
    size_t items = 0;
    char quote = 0;
    const char* stringStart = nullptr;
    auto part = NumberPart::none;
    int digitsInPart = 0;

    for (auto* p = text; *p != 0; ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if ((size_t) (p - stringStart) > limits.maxStringBytes)
                return false;

            if (c == '\\')
            {
                if (p[1] == 0)
                    return true; // unterminated string: the parser rejects it
                ++p;
            }
            else if (c == quote)
            {
                quote = 0;
            }

            continue;
        }

        if (isDigit (c))
        {
            if (part == NumberPart::none)
            {
                part = NumberPart::integer;
                digitsInPart = 0;
            }

            ++digitsInPart;

            if ((part == NumberPart::integer && digitsInPart > maxIntegerDigits) || (part == NumberPart::exponent && digitsInPart > maxExponentDigits))
                return false;

            continue;
        }

        if (part != NumberPart::none)
        {
            if (c == '.' && part == NumberPart::integer)
            {
                part = NumberPart::fraction;
                continue;
            }

            if ((c == 'e' || c == 'E') && part != NumberPart::exponent)
            {
                part = NumberPart::exponent;
                digitsInPart = 0;
                continue;
            }

            if ((c == '+' || c == '-') && part == NumberPart::exponent && digitsInPart == 0)
                continue;

            part = NumberPart::none;
        }

        if (c == '"' || c == '\'')
        {
            quote = c;
            stringStart = p + 1;
        }
        else if (c == '{' || c == '[')
        {
            if (++depth > SafeParse::maxNestingDepth || ++items > limits.maxItems)
                return false;
        }
        else if (c == ',')
        {
            if (++items > limits.maxItems)
                return false;
        }
        else if (c == '}' || c == ']')
        {
            depth = juce::jmax (0, depth - 1);
        }
    }

    return true;
}

// ASCII only: the framework's tag reader treats some non-ASCII characters differently, and every
// name this system writes is ASCII.
bool isXmlNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

bool isXmlSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

const char* skipXmlSpace (const char* p)
{
    while (isXmlSpace (*p))
        ++p;
    return p;
}

const char* skipXmlName (const char* p)
{
    while (*p != 0 && isXmlNameChar (*p))
        ++p;
    return p;
}

// Returns the position after the terminator, or null if it never comes.
const char* skipPast (const char* p, const char* terminator)
{
    const auto* found = std::strstr (p, terminator);
    return found != nullptr ? found + std::strlen (terminator) : nullptr;
}

// A strict reading of the subset of XML that juce::ValueTree::createXml writes. Anything it does
// not recognise is refused, so for every accepted text the framework parser nests exactly as
// counted here.
bool xmlIsWellFormedAndShallow (const char* p)
{
    int depth = 0;
    bool rootClosed = false;

    while (p != nullptr && *p != 0)
    {
        if (*p != '<')
        {
            if (depth == 0 && ! isXmlSpace (*p))
                return false;
            ++p;
            continue;
        }

        if (std::strncmp (p, "<?", 2) == 0)
        {
            if (depth > 0)
                return false;
            p = skipPast (p + 2, "?>");
        }
        else if (std::strncmp (p, "<!--", 4) == 0)
        {
            p = skipPast (p + 4, "-->");
        }
        else if (std::strncmp (p, "<![CDATA[", 9) == 0)
        {
            if (depth == 0)
                return false;
            p = skipPast (p + 9, "]]>");
        }
        else if (p[1] == '/')
        {
            const auto* nameEnd = skipXmlName (p + 2);

            if (depth == 0 || nameEnd == p + 2)
                return false;

            p = skipXmlSpace (nameEnd);

            if (*p != '>')
                return false;

            ++p;
            rootClosed = --depth == 0;
        }
        else
        {
            if (rootClosed)
                return false;

            const auto* nameStart = p + 1;
            p = skipXmlName (nameStart);

            if (p == nameStart)
                return false;

            for (;;)
            {
                const auto* afterSpace = skipXmlSpace (p);

                if (std::strncmp (afterSpace, "/>", 2) == 0)
                {
                    p = afterSpace + 2;
                    rootClosed = depth == 0;
                    break;
                }

                if (*afterSpace == '>')
                {
                    p = afterSpace + 1;

                    if (++depth > SafeParse::maxNestingDepth)
                        return false;

                    break;
                }

                // An attribute: at least one blank, a name, '=', a quoted value.
                if (afterSpace == p)
                    return false;

                p = skipXmlName (afterSpace);

                if (p == afterSpace)
                    return false;

                p = skipXmlSpace (p);

                if (*p != '=')
                    return false;

                p = skipXmlSpace (p + 1);
                const auto quote = *p;

                if (quote != '"' && quote != '\'')
                    return false;

                // A '<' inside a value is not XML, and the framework would start an element there.
                const auto* close = p + 1;

                while (*close != quote)
                {
                    if (*close == 0 || *close == '<')
                        return false;
                    ++close;
                }

                p = close + 1;
            }
        }
    }

    return p != nullptr && rootClosed && depth == 0;
}
} // namespace

bool SafeParse::isValidUtf8 (const char* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    size_t i = 0;

    const auto continuationAt = [&] (size_t at, unsigned char low = 0x80, unsigned char high = 0xbf) {
        return at < size && bytes[at] >= low && bytes[at] <= high;
    };

    while (i < size && bytes[i] != 0)
    {
        const auto lead = bytes[i];
        size_t length = 0;

        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xc2 && lead <= 0xdf)
            length = continuationAt (i + 1) ? 2 : 0;
        else if (lead == 0xe0)
            length = continuationAt (i + 1, 0xa0) && continuationAt (i + 2) ? 3 : 0;
        else if (lead == 0xed)
            length = continuationAt (i + 1, 0x80, 0x9f) && continuationAt (i + 2) ? 3 : 0;
        else if (lead >= 0xe1 && lead <= 0xef)
            length = continuationAt (i + 1) && continuationAt (i + 2) ? 3 : 0;
        else if (lead == 0xf0)
            length = continuationAt (i + 1, 0x90) && continuationAt (i + 2) && continuationAt (i + 3) ? 4 : 0;
        else if (lead >= 0xf1 && lead <= 0xf3)
            length = continuationAt (i + 1) && continuationAt (i + 2) && continuationAt (i + 3) ? 4 : 0;
        else if (lead == 0xf4)
            length = continuationAt (i + 1, 0x80, 0x8f) && continuationAt (i + 2) && continuationAt (i + 3) ? 4 : 0;

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

juce::var SafeParse::parseJson (const juce::String& text, JsonLimits limits)
{
    const auto* raw = text.toRawUTF8();

    if (! isValidUtf8 (raw, std::strlen (raw)) || ! jsonIsShallowAndReadable (raw, limits))
        return {};

    return juce::JSON::parse (text);
}

juce::var SafeParse::parseJson (const juce::String& text)
{
    return parseJson (text, JsonLimits {});
}

std::unique_ptr<juce::XmlElement> SafeParse::parseXml (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();

    if (! isValidUtf8 (raw, std::strlen (raw)) || ! xmlIsWellFormedAndShallow (raw))
        return nullptr;

    return juce::parseXML (text);
}

} // namespace ostrel
