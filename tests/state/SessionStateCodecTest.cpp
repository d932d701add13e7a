#include <gtest/gtest.h>

#include "state/ProjectState.h"
#include "state/SessionStateCodec.h"

using ostrel::SessionStateCodec;

namespace
{
const juce::Identifier treeType { "PARAMETERS" };

std::optional<SessionStateCodec::Contents> decodeText (const juce::String& text)
{
    return SessionStateCodec::decode (text.toRawUTF8(), text.getNumBytesAsUTF8(), treeType);
}

juce::ValueTree treeFromXml (const juce::String& xml)
{
    return juce::ValueTree::fromXml (xml);
}
} // namespace

TEST (SessionStateCodec, EncodedBlobDecodesToWhatWasSaved)
{
    ostrel::ProjectState project;
    project.setBpm (150.5);
    project.setTemplateId ("pop-song");
    project.addMarker (9.0, "Verse", "");

    const auto tree = treeFromXml (R"(<PARAMETERS><spectrogram quality="hq"/><ui panelSelection="Wave"/></PARAMETERS>)");
    const auto text = SessionStateCodec::encode (project.toJson(), tree);

    // Multi-line JSON with the project first and the tree second.
    EXPECT_TRUE (text.containsChar ('\n'));
    EXPECT_LT (text.indexOf ("\"ostrel_state\""), text.indexOf ("\"apvts\""));

    const auto contents = decodeText (text);
    ASSERT_TRUE (contents.has_value());
    EXPECT_EQ (juce::JSON::toString (contents->project), juce::JSON::toString (project.toJson()));
    EXPECT_TRUE (contents->propertyTree.isEquivalentTo (tree));
}

TEST (SessionStateCodec, DecodeTakesOnlyAJsonObjectAndATreeOfItsOwnType)
{
    struct Case
    {
        juce::String text;
        bool decodes;
        bool hasProject;
        bool hasTree;
    };

    const Case cases[] = {
        { "not json at all", false, false, false },
        { "[1, 2, 3]", false, false, false },
        { "\"just a string\"", false, false, false },
        { "{}", true, false, false },
        { R"({"apvts": ""})", true, false, false },
        { R"({"ostrel_state": {"bpm": 90}})", true, true, false },
        { R"({"ostrel_state": 128, "apvts": 7})", true, true, false },
        { R"({"apvts": "<PARAMETERS><unclosed>"})", true, false, false },
        { R"({"apvts": "<FOREIGN><spectrogram quality=\"hq\"/></FOREIGN>"})", true, false, false },
        { R"({"apvts": "<PARAMETERS><spectrogram quality=\"hq\"/></PARAMETERS>"})", true, false, true },
        { "{\"ostrel_state\": " + juce::String::repeatedString ("[", 100000) + "}", false, false, false },

        // Past the limits, refused before it is parsed: the whole blob, or only the tree.
        { "{}" + juce::String::repeatedString (" ", (int) SessionStateCodec::maxBlobBytes), false, false, false },
        { "{\"ostrel_state\": {\"markers\": [" + juce::String::repeatedString ("{},", (int) SessionStateCodec::maxItems) + "{}]}}", false, false, false },
        { "{\"ostrel_state\": {\"template_id\": \"" + juce::String::repeatedString ("x", (int) SessionStateCodec::maxStringBytes + 1) + "\"}}", false, false, false },
        { "{\"apvts\": \"<PARAMETERS a=\\\"" + juce::String::repeatedString ("x", (int) SessionStateCodec::maxPropertyTreeBytes) + "\\\"/>\"}", true, false, false },
        { "{\"apvts\": \"<PARAMETERS>" + juce::String::repeatedString ("<a/>", SessionStateCodec::maxPropertyTreeElements) + "</PARAMETERS>\"}", true, false, false },
        { "{\"apvts\": \"<PARAMETERS>" + juce::String::repeatedString ("<a/>", SessionStateCodec::maxPropertyTreeElements - 1) + "</PARAMETERS>\"}", true, false, true },
    };

    for (const auto& c : cases)
    {
        const auto contents = decodeText (c.text);
        const auto label = c.text.substring (0, 60);
        ASSERT_EQ (contents.has_value(), c.decodes) << label;

        if (contents)
        {
            EXPECT_EQ (! contents->project.isVoid(), c.hasProject) << label;
            EXPECT_EQ (contents->propertyTree.isValid(), c.hasTree) << label;
        }
    }
}

TEST (SessionStateCodec, DecodeRefusesNullEmptyAndIllFormedUtf8)
{
    EXPECT_FALSE (SessionStateCodec::decode (nullptr, 10, treeType).has_value());
    EXPECT_FALSE (SessionStateCodec::decode ("{}", 0, treeType).has_value());

    const char bytes[] = "{\"ostrel_state\": {\"template_id\": \"\xe0\x80\x81\"}}";
    EXPECT_FALSE (SessionStateCodec::decode (bytes, sizeof (bytes) - 1, treeType).has_value());
}

TEST (SessionStateCodec, LegacySpectrogramSwitchIsRemovedAtAnyDepth)
{
    const std::pair<const char*, const char*> cases[] = {
        { R"(<PARAMETERS spectrogramEnabled="1" keep="2"/>)", R"(<PARAMETERS keep="2"/>)" },
        { R"(<PARAMETERS><PARAM id="spectrogramEnabled" value="1"/><PARAM id="other"/></PARAMETERS>)",
          R"(<PARAMETERS><PARAM id="other"/></PARAMETERS>)" },
        { R"(<PARAMETERS><ui panelSelection="Spectrum"><group><PARAM id="spectrogramEnabled" value="0"/><PARAM id="other" value="3"/></group></ui></PARAMETERS>)",
          R"(<PARAMETERS><ui panelSelection="Spectrum"><group><PARAM id="other" value="3"/></group></ui></PARAMETERS>)" },
        { R"(<PARAMETERS><spectrogramEnabled/></PARAMETERS>)", R"(<PARAMETERS><spectrogramEnabled/></PARAMETERS>)" },
        { R"(<PARAMETERS><spectrogram quality="hq"/></PARAMETERS>)", R"(<PARAMETERS><spectrogram quality="hq"/></PARAMETERS>)" },
    };

    for (const auto& [before, after] : cases)
    {
        auto tree = treeFromXml (before);
        SessionStateCodec::removeLegacySpectrogramEnabledFromApvtsState (tree);
        EXPECT_TRUE (tree.isEquivalentTo (treeFromXml (after))) << before << "\n-> " << tree.toXmlString();
    }

    SessionStateCodec::removeLegacySpectrogramEnabledFromApvtsState ({}); // an invalid tree is left alone
}
