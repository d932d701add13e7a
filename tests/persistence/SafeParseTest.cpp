#include "persistence/SafeParse.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

namespace ostrel
{
namespace
{
juce::String nestedJson (int depth)
{
    return juce::String::repeatedString ("[", depth) + "1" + juce::String::repeatedString ("]", depth);
}

juce::String nestedXml (int depth)
{
    juce::String text;

    for (int i = 0; i < depth; ++i)
        text << "<n a=\"" << i << "\">";

    for (int i = 0; i < depth; ++i)
        text << "</n>";

    return text;
}

int xmlDepth (const juce::XmlElement& e)
{
    int depth = 1;

    for (const auto* child = &e; (child = child->getFirstChildElement()) != nullptr;)
        ++depth;

    return depth;
}

TEST (SafeParseTest, Utf8MustBeWellFormed)
{
    const std::pair<std::string, bool> cases[] = {
        { "plain ascii", true },
        { "\xc3\xa9t\xc3\xa9", true },             // two-byte forms
        { "\xe2\x9c\x93 \xf0\x9f\x8e\xb5", true }, // three- and four-byte forms
        { "\xf4\x8f\xbf\xbf", true },              // U+10FFFF
        { std::string ("ok\0\xff", 4), true },     // nothing after a zero byte is read
        { "\x80", false },                         // stray continuation
        { "\xc3", false },                         // cut short
        { "\xc3(", false },                        // missing continuation
        { "\xc0\x80", false },                     // overlong NUL
        { "\xe0\x80\x81", false },                 // overlong three-byte form
        { "\xf0\x80\x80\x81", false },             // overlong four-byte form
        { "\xed\xa0\x80", false },                 // surrogate
        { "\xf4\x90\x80\x80", false },             // past U+10FFFF
        { "\xff", false },
    };

    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ (SafeParse::isValidUtf8 (bytes.data(), bytes.size()), valid) << juce::String::toHexString (bytes.data(), static_cast<int> (bytes.size()));

    // A truncated buffer is judged only up to its size.
    EXPECT_FALSE (SafeParse::isValidUtf8 ("\xc3\xa9", 1));
}

TEST (SafeParseTest, IllFormedUtf8IsRefused)
{
    const auto overlong = juce::String::fromUTF8 ("{\"a\": \"\xe0\x80\x81\"}", 11);
    EXPECT_TRUE (SafeParse::parseJson (overlong).isVoid());
    EXPECT_EQ (SafeParse::parseXml (juce::String::fromUTF8 ("<a b=\"\xe0\x80\x81\"/>", 12)), nullptr);
}

TEST (SafeParseTest, JsonParsesLikeTheFrameworkWithinLimits)
{
    const char* documents[] = {
        R"({"bpm": 120.5, "template_id": "a[{b", "markers": [{"id": "x", "bar": -3, "label": "it's"}]})",
        R"({"big": 123456789012345678, "fraction": 0.12345678901234567890123, "exp": 1.5e-300})",
        R"(['single [[[[ quoted', "escaped \" [[[[ quote"])",
        R"({})",
    };

    for (const auto* doc : documents)
    {
        const auto parsed = SafeParse::parseJson (doc);
        EXPECT_FALSE (parsed.isVoid()) << doc;
        EXPECT_EQ (juce::JSON::toString (parsed), juce::JSON::toString (juce::JSON::parse (juce::String (doc)))) << doc;
    }
}

TEST (SafeParseTest, JsonNestingLimit)
{
    EXPECT_FALSE (SafeParse::parseJson (nestedJson (SafeParse::maxNestingDepth)).isVoid());
    EXPECT_TRUE (SafeParse::parseJson (nestedJson (SafeParse::maxNestingDepth + 1)).isVoid());
    EXPECT_TRUE (SafeParse::parseJson (juce::String::repeatedString ("{\"a\":", 500000)).isVoid());
    EXPECT_TRUE (SafeParse::parseJson (juce::String::repeatedString ("[", 500000)).isVoid());
}

TEST (SafeParseTest, JsonRefusesNumbersTheParserCannotHold)
{
    EXPECT_TRUE (SafeParse::parseJson ("[1234567890123456789]").isVoid());
    EXPECT_TRUE (SafeParse::parseJson ("[-99999999999999999999999.5]").isVoid());
    EXPECT_TRUE (SafeParse::parseJson ("[1e12345678901]").isVoid());
    EXPECT_FALSE (SafeParse::parseJson ("[123456789012345678, 1e-123456789]").isVoid());
    EXPECT_FALSE (SafeParse::parseJson ("[\"12345678901234567890123\"]").isVoid());
}

TEST (SafeParseTest, JsonLimitsCountItemsAndStringBytesAsWritten)
{
    SafeParse::JsonLimits limits;
    limits.maxItems = 4;       // the array, and the three values after its commas
    limits.maxStringBytes = 6; // ab\"cd, as written with its escape

    struct Case
    {
        const char* text;
        bool parses;
    };

    const Case cases[] = {
        { R"([1, 2, 3, "ab\"cd"])", true },
        { R"([1, 2, 3, 4, 5])", false },
        { R"([[1], 2, 3])", true },
        { R"([[1], [2], 3])", false },
        { R"(["a,b,c,d"])", false },
        { R"(["a,b,c,"])", true },      // commas in a string are not items
        { R"({"abcdefg": 1})", false }, // keys are strings too
    };

    for (const auto& c : cases)
        EXPECT_EQ (! SafeParse::parseJson (c.text, limits).isVoid(), c.parses) << c.text;
}

TEST (SafeParseTest, XmlAcceptsWhatValueTreesWrite)
{
    juce::ValueTree tree { "PARAMETERS" };
    tree.setProperty ("odd", "quote \" apostrophe ' angle < > amp &", nullptr);
    juce::ValueTree child { "spectrogram" };
    child.setProperty ("quality", "hq", nullptr);
    tree.appendChild (child, nullptr);
    tree.appendChild (juce::ValueTree { "ui" }, nullptr);

    const auto text = tree.createXml()->toString();
    const auto xml = SafeParse::parseXml ("<!-- saved -->\n" + text + "\n<!-- end -->\n");

    ASSERT_NE (xml, nullptr) << text;
    EXPECT_TRUE (juce::ValueTree::fromXml (*xml).isEquivalentTo (tree));
}

TEST (SafeParseTest, XmlNestingLimit)
{
    const auto atLimit = SafeParse::parseXml (nestedXml (SafeParse::maxNestingDepth));
    ASSERT_NE (atLimit, nullptr);
    EXPECT_EQ (xmlDepth (*atLimit), SafeParse::maxNestingDepth);

    EXPECT_EQ (SafeParse::parseXml (nestedXml (SafeParse::maxNestingDepth + 1)), nullptr);
    EXPECT_EQ (SafeParse::parseXml (juce::String::repeatedString ("<a>", 500000)), nullptr);
}

TEST (SafeParseTest, XmlRefusesAnythingMalformed)
{
    const char* documents[] = {
        "",
        "plain text",
        "<a>",
        "<a></a><b/>",
        "<a/>trailing",
        "<a x=\"1\"y=\"2\"/>",
        "<a x=1/>",
        "<a x=\"<b><b><b>\"></a>",
        "<a x=\"unterminated/>",
        "< a/>",
        "<!DOCTYPE a><a/>",
        "<a><?pi?></a>",
        "</a>",
        "<a><!-- never closed </a>",
        "<a\xc3\xa9/>",
    };

    for (const auto* doc : documents)
        EXPECT_EQ (SafeParse::parseXml (juce::String::fromUTF8 (doc)), nullptr) << doc;
}

} // namespace
} // namespace ostrel
