// The session state must survive the plug-in format's own state handling, as a host saves and
// restores it, not only the processor's calls; and a damaged or hostile state, handed over by a
// host, is refused or cut to the session's limits, never taking the host down. Nor does a damaged
// preferences file, which every new instance reads.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "services/Preferences.h"
#include "state/ProjectState.h"
#include "state/SessionStateCodec.h"
#include "support/ScopedEnvironment.h"

#include <cstring>
#include <optional>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// What the framework's VST3 host hands an instance: its component state, base64 in an XML wrapper.
juce::MemoryBlock hostStateHolding (const juce::MemoryBlock& componentState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

// The plug-in's own blob inside a host-side state; the wrapper appends private data after a zero.
juce::String componentStateOf (const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));

    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        return {};

    juce::MemoryBlock bytes;

    if (! bytes.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
        return {};

    const auto* text = static_cast<const char*> (bytes.getData());
    return juce::String::fromUTF8 (text, static_cast<int> (strnlen (text, bytes.getSize())));
}

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** A session blob as the framework's LV2 wrapper stores it: its size, a dot, the framework's base64. */
juce::MemoryBlock lv2State (const juce::String& blob)
{
    return bytesOf (bytesOf (blob).toBase64Encoding());
}

/** A session blob holding a project of markers with the given JSON, each followed by a comma but the last. */
juce::String blobOfMarkers (int count, const juce::String& marker)
{
    return "{\"ostrel_state\": {\"markers\": [" + juce::String::repeatedString (marker + ",", count - 1) + marker + "]}}";
}

juce::String blobWithTemplateId (int length)
{
    return "{\"ostrel_state\": {\"template_id\": \"" + juce::String::repeatedString ("x", length) + "\"}}";
}

int markerCountIn (const juce::var& blob)
{
    const auto* markers = blob.getProperty ("ostrel_state", {}).getProperty ("markers", {}).getArray();
    return markers != nullptr ? markers->size() : -1;
}

juce::String qualityIn (const juce::var& blob)
{
    const auto tree = juce::parseXML (blob.getProperty ("apvts", {}).toString());
    return tree != nullptr && tree->getChildByName ("spectrogram") != nullptr
               ? tree->getChildByName ("spectrogram")->getStringAttribute ("quality")
               : juce::String ("<none>");
}

TEST (PluginStateHostTest, Vst3SessionStateSurvivesSaveAndRestore)
{
    ostrel::ProjectState project;
    project.setBpm (150.5);
    project.setTemplateId ("pop-song");
    project.addMarker (9.0, "Chorus", "double the vocal");
    project.addMarker (33.0, "Bridge", "");

    auto* blob = new juce::DynamicObject();
    const juce::var blobVar { blob };
    blob->setProperty ("ostrel_state", project.toJson());
    blob->setProperty ("apvts", R"(<?xml version="1.0" encoding="UTF-8"?><PARAMETERS><spectrogram quality="hq"/></PARAMETERS>)");

    juce::String error;
    auto first = ostrel::test::loadBuiltVst3 (sampleRate, blockSize, error);
    ASSERT_NE (first, nullptr) << error;

    const auto given = hostStateHolding (bytesOf (juce::JSON::toString (blobVar)));
    first->setStateInformation (given.getData(), static_cast<int> (given.getSize()));

    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    first.reset();

    auto second = ostrel::test::loadBuiltVst3 (sampleRate, blockSize, error);
    ASSERT_NE (second, nullptr) << error;
    second->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    juce::MemoryBlock resaved;
    second->getStateInformation (resaved);

    const auto restored = juce::JSON::parse (componentStateOf (resaved));
    ASSERT_TRUE (restored.isObject()) << componentStateOf (resaved);
    EXPECT_EQ (juce::JSON::toString (restored.getProperty ("ostrel_state", {}), true), juce::JSON::toString (project.toJson(), true));
    EXPECT_EQ (qualityIn (restored), "hq");
}

/** The offline LV2 host playing the plug-in, given a saved state string or none: what it printed and how
    it ended, and the session the plug-in saved after playing, parsed (void when there was none). */
struct Lv2Run
{
    int exitCode = -1;
    juce::String output;
    juce::var saved;
};

Lv2Run playThroughLv2 (const std::optional<juce::MemoryBlock>& stateText)
{
    const ostrel::test::TempFolder temp;
    const auto stateIn = temp.file ("state-in.txt"), stateOut = temp.file ("state-out.txt"), audioIn = temp.file ("in.f32");

    if (stateText.has_value())
    {
        EXPECT_TRUE (stateIn.replaceWithData (stateText->getData(), stateText->getSize()));
    }

    const std::vector<float> silence ((size_t) blockSize * 2 * 4, 0.0f);
    EXPECT_TRUE (audioIn.replaceWithData (silence.data(), silence.size() * sizeof (float)));

    Lv2Run result;
    result.exitCode = ostrel::test::runProcess ({ KORVANE_LV2_RENDER, KORVANE_LV2_BUNDLE, KORVANE_LV2_URI, juce::String (sampleRate), juce::String (blockSize),
                                                  audioIn.getFullPathName(), temp.file ("out.f32").getFullPathName(), "-",
                                                  stateText.has_value() ? stateIn.getFullPathName() : "-", stateOut.getFullPathName() },
                                                &result.output);

    // What the wrapper stores: the framework's base64 of the session, ending in a zero.
    juce::MemoryBlock saved;
    if (juce::MemoryBlock text; stateOut.loadFileAsData (text) && saved.fromBase64Encoding (juce::String::fromUTF8 (static_cast<const char*> (text.getData()), (int) strnlen (static_cast<const char*> (text.getData()), text.getSize()))))
        result.saved = juce::JSON::parse (saved.toString());

    return result;
}
} // namespace

TEST (PluginStateHostTest, Lv2HostSurvivesHostileStatesAndKeepsTheSessionWithinItsLimits)
{
    const auto markerWithText = "{\"bar\": 3, \"label\": \"Verse\", \"note\": \"" + juce::String::repeatedString ("n", 1000) + "\"}";

    struct Case
    {
        const char* name;
        juce::MemoryBlock stateText;
        const char* restore; // as the host printed it
        int markersSaved;
        bool templateIdSaved;
    };

    const Case cases[] = {
        // The framework's wrapper would allocate what the size claims: SIZE_MAX (std::bad_alloc), or 2 GB.
        { "a negative size", bytesOf ("-1.AAAA"), "refused", 0, false },
        { "a size of 2 GB", bytesOf ("2147483647.AAAA"), "refused", 0, false },
        { "a 64 MB template name", lv2State (blobWithTemplateId (64 * 1024 * 1024)), "refused", 0, false },
        // Decoded by the wrapper, refused by the processor before it parses it.
        { "a million markers", lv2State (blobOfMarkers (1000000, "{}")), "ok", 0, false },
        // Within the limits of a blob but past the project's: cut to them.
        { "five thousand long markers", lv2State (blobOfMarkers (5000, markerWithText)), "ok", ostrel::ProjectState::maxMarkers, false },
        { "a valid session", lv2State (R"({"ostrel_state": {"template_id": "pop-song", "markers": [{"bar": 9}]}})"), "ok", 1, true },
    };

    for (const auto& c : cases)
    {
        const auto result = playThroughLv2 (c.stateText);
        ASSERT_EQ (result.exitCode, 0) << c.name << "\n"
                                       << result.output;
        EXPECT_TRUE (result.output.contains (juce::String ("restore: ") + c.restore)) << c.name << "\n"
                                                                                      << result.output;
        EXPECT_EQ (markerCountIn (result.saved), c.markersSaved) << c.name;
        EXPECT_EQ (result.saved.getProperty ("ostrel_state", {}).getProperty ("template_id", {}).toString() == "pop-song", c.templateIdSaved) << c.name;
    }
}

TEST (PluginStateHostTest, Vst3HostSurvivesHostileStates)
{
    // A state ending in the framework's private-data marker, whose size claims more than the state holds:
    // the wrapper would subtract it unchecked and read before the data.
    juce::MemoryOutputStream forged;
    forged << "{}";
    forged.writeInt64 (1000);
    forged << "JUCEPrivateData";

    const juce::MemoryBlock states[] = {
        forged.getMemoryBlock(),
        bytesOf (blobOfMarkers (1000000, "{}")),
        bytesOf (blobWithTemplateId ((int) ostrel::SessionStateCodec::maxBlobBytes)),
    };

    juce::String error;
    auto plugin = ostrel::test::loadBuiltVst3 (sampleRate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;

    juce::MemoryBlock before;
    plugin->getStateInformation (before);

    for (const auto& state : states)
    {
        const auto given = hostStateHolding (state);
        plugin->setStateInformation (given.getData(), static_cast<int> (given.getSize()));

        juce::MemoryBlock after;
        plugin->getStateInformation (after);
        EXPECT_EQ (componentStateOf (after), componentStateOf (before)) << (int) state.getSize();
    }
}

TEST (PluginStateHostTest, Lv2HostLoadsThePlugInOverDeeplyNestedPreferences)
{
    // A home and a temporary folder (where the debug log goes) of the test's own, which the host inherits.
    const ostrel::test::TempFolder home, temporary;
    const ostrel::test::ScopedEnvironment homeVariable ("HOME", home.get().getFullPathName().toRawUTF8());
    const ostrel::test::ScopedEnvironment temporaryVariable ("TMPDIR", temporary.get().getFullPathName().toRawUTF8());

    // 280 KB nested 40 000 deep: past the stack of any host thread in the framework's parser.
    const auto preferences = ostrel::Preferences::resolvePreferencesFile();
    ASSERT_TRUE (preferences.isAChildOf (home.get()));
    const auto damaged = "<PROPERTIES><VALUE name=\"delivery.target\">" + juce::String::repeatedString ("<a>", 40000) + juce::String::repeatedString ("</a>", 40000) + "</VALUE></PROPERTIES>";
    ASSERT_TRUE (preferences.getParentDirectory().createDirectory());
    ASSERT_TRUE (preferences.replaceWithText (damaged));

    const auto result = playThroughLv2 (std::nullopt);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.saved.isObject());

    // Kept aside whole, with one warning in the host's debug log.
    EXPECT_FALSE (preferences.exists());
    EXPECT_EQ (preferences.getSiblingFile ("preferences.properties.damaged").loadFileAsString(), damaged);

    juce::StringArray lines;

    for (const auto& log : temporary.file ("KorvaneLogs").findChildFiles (juce::File::findFiles, false, "Korvane_DebugLog_*.txt"))
        lines.addLines (log.loadFileAsString());

    int warnings = 0;

    for (const auto& line : lines)
        warnings += line.startsWith ("[UserFile] preferences.properties:") && line.contains ("kept as preferences.properties.damaged") ? 1 : 0;

    EXPECT_EQ (warnings, 1) << lines.joinIntoString ("\n");
}
