// A plug-in state as the framework's LV2 wrapper and Standalone keep it, "size.base64", decoded only
// when the size is one the processor restores and the text holds exactly that many bytes.

#include <gtest/gtest.h>

#include "state/Base64State.h"
#include "state/SessionStateCodec.h"

#include <cstring>
#include <string>

using ostrel::Base64State;
using ostrel::SessionStateCodec;

namespace
{
std::optional<juce::MemoryBlock> decode (const juce::String& text)
{
    return Base64State::decode (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

TEST (Base64State, DecodesWhatTheFrameworkEncodes)
{
    for (const auto* text : { "{}", "a", "ab", "abc", "{\"ostrel_state\": {\"bpm\": 90}}" })
    {
        const juce::MemoryBlock bytes (text, std::strlen (text));
        const auto encoded = bytes.toBase64Encoding();
        EXPECT_EQ (decode (encoded), std::optional<juce::MemoryBlock> (bytes)) << encoded;

        // As an LV2 host hands it back: with the terminating zero the wrapper stored, and anything after it.
        const auto stored = encoded.toStdString() + std::string (1, '\0') + "junk";
        EXPECT_EQ (Base64State::decode (stored.data(), stored.size()), std::optional<juce::MemoryBlock> (bytes));
    }
}

TEST (Base64State, RefusesSizesAndTextsThatDoNotAgree)
{
    const auto largestSize = juce::String ((juce::int64) SessionStateCodec::maxBlobBytes);

    const char* refused[] = {
        "-1.AAAA",          // the framework would allocate SIZE_MAX bytes and throw
        "2147483647.AAAA",  // the framework would allocate and clear 2 GB
        "99999999999.AAAA", // more digits than any size restored
        "0.",               // nothing to restore
        ".AB",
        "1AB",
        " 1.AB",
        "1.A=",   // a character outside the framework's alphabet
        "1.A",    // one character short: one byte takes two
        "1.ABC",  // one character too many
        "1.A\nB", // broken across lines
        "",
    };

    for (const auto* text : refused)
        EXPECT_FALSE (decode (text).has_value()) << text;

    EXPECT_FALSE (Base64State::decode (nullptr, 10).has_value());
    EXPECT_FALSE (decode (juce::String ((juce::int64) SessionStateCodec::maxBlobBytes + 1) + ".AAAA").has_value());

    // The largest size restored, with all its characters, decodes; only the text's length tells.
    const auto numCharacters = ((juce::int64) SessionStateCodec::maxBlobBytes * 8 + 5) / 6;
    const auto largest = largestSize + "." + juce::String::repeatedString ("A", (int) numCharacters);
    EXPECT_EQ (largest.getNumBytesAsUTF8(), Base64State::maxTextBytes());
    const auto decoded = decode (largest);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->getSize(), SessionStateCodec::maxBlobBytes);
}
