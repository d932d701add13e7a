#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <limits>
#include <memory>

namespace ostrel
{

/** Front door for parsing saved text that may come from anywhere (host blobs, user files).

    The framework's JSON and XML parsers recurse once per nesting level and its JSON number
    reader accumulates digits in fixed-width integers, so a hostile or corrupt document can
    overflow the stack or the integers. These calls check the text first and refuse it instead.
*/
class SafeParse
{
public:
    /** Deeper than any document this system writes, shallow enough for any host thread's stack. */
    static constexpr int maxNestingDepth = 128;

    /** Any thread. True when the bytes up to size (or the first zero byte) are well-formed UTF-8:
        no stray continuation bytes, overlong forms, surrogates or values past U+10FFFF.
        The framework re-encodes text when it copies it, and ill-formed input can come out longer
        than the buffer it sized for it, so untrusted bytes are checked before they become a juce::String.
    */
    static bool isValidUtf8 (const char* data, size_t size);

    /** Bounds a JSON document must keep besides its nesting depth; by default none. */
    struct JsonLimits
    {
        /** Containers plus the values after their commas: about as many as the values it holds,
            each of which the parser allocates. */
        size_t maxItems = std::numeric_limits<size_t>::max();

        /** The longest string literal, in bytes as written (escapes included). */
        size_t maxStringBytes = std::numeric_limits<size_t>::max();
    };

    /** Any thread. juce::JSON::parse, or a void var when the text is not well-formed UTF-8,
        nests deeper than maxNestingDepth, holds a number literal with more digits than the
        parser can hold, or exceeds the limits.
    */
    static juce::var parseJson (const juce::String& text, JsonLimits limits);

    /** Any thread. parseJson within the nesting and number limits alone. */
    static juce::var parseJson (const juce::String& text);

    /** Any thread. juce::parseXML for well-formed UTF-8 holding one well-formed element tree no
        deeper than maxNestingDepth (declaration and comments allowed); null for anything else.
    */
    static std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text);
};

} // namespace ostrel
