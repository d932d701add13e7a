#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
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

    /** Any thread. juce::JSON::parse, or a void var when the text is not well-formed UTF-8,
        nests deeper than maxNestingDepth or holds a number literal with more digits than the
        parser can hold.
    */
    static juce::var parseJson (const juce::String& text);

    /** Any thread. juce::parseXML for well-formed UTF-8 holding one well-formed element tree no
        deeper than maxNestingDepth (declaration and comments allowed); null for anything else.
    */
    static std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text);
};

} // namespace ostrel
