/*
 * Tests of the processor's session state: getStateInformation writes a JSON object holding the
 * project under "ostrel_state" and the parameter tree's XML text under "apvts", and
 * setStateInformation reads such a blob back. The helpers save a block, restore from text, and
 * render the project and the tree as text so that two states can be compared whole. Cases cover
 * round trips, lenient quality text, removal of a legacy switch, blobs that are empty, broken,
 * oversized or damaged, projects cut to their limits, arrangement files, the advisor, and the
 * measurement settings with their listener.
 */
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "TestSupport.h"
#include "state/SessionStateCodec.h"
#include "support/FuzzInput.h"

namespace
{
using ostrel::SpectrogramQuality;

// Starts from an empty block, so the result holds only the blob, since getStateInformation appends
// to what the block already holds.
juce::MemoryBlock saveState (OstrelAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Passes the UTF-8 byte count rather than the character count, so text with multi-byte characters
// is handed over at its full length.
void restore (OstrelAudioProcessor& processor, const juce::String& text)
{
    processor.setStateInformation (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
}

// Pretty-printed JSON, so two projects are compared by plain text equality, property order
// included.
juce::String projectJson (OstrelAudioProcessor& processor)
{
    return juce::JSON::toString (processor.getProjectState().toJson(), true);
}

// The tree's XML text, compared before and after a restore and printed when an equivalence check
// fails.
juce::String treeXml (OstrelAudioProcessor& processor)
{
    return processor.getParameters().state.createXml()->toString();
}

// Reads the stored text rather than the parsed quality, so a test can see whether the processor
// rewrote it.
juce::String storedQualityText (OstrelAudioProcessor& processor)
{
    return processor.getParameters().state.getChildWithName ("spectrogram")["quality"].toString();
}

// A blob as the processor writes it, with the given project and property-tree text.
juce::String blobWith (const juce::var& project, const juce::String& treeText)
{
    // The var holds the object by reference count, so it is freed with blobVar, and properties set
    // through the raw pointer afterwards still land in the serialised blob.
    auto* blob = new juce::DynamicObject();
    const juce::var blobVar { blob };

    // Passing {} leaves "ostrel_state" out, giving a blob that carries only a tree.
    if (! project.isVoid())
        blob->setProperty ("ostrel_state", project);

    // The tree text is always written, even when empty, as the largest-project test does.
    blob->setProperty ("apvts", treeText);
    return juce::JSON::toString (blobVar);
}

// Moves the project (tempo, template, two markers), the spectrogram quality and a ui property away
// from a fresh processor's values, so a restore that drops any of them shows.
void makeNonDefault (OstrelAudioProcessor& processor)
{
    auto& project = processor.getProjectState();
    project.setBpm (172.5);
    project.setTemplateId ("club-track");
    project.addMarker (17.0, "Drop", "sub only");
    project.addMarker (49.0, "Break", "");
    processor.setSpectrogramQuality (SpectrogramQuality::hq);
    processor.getParameters().state.getOrCreateChildWithName ("ui", nullptr).setProperty ("panelSelection", "Spectrum", nullptr);
}

struct ProcessorStateTest : public ::testing::Test
{
    OstrelAudioProcessor processor;
};

TEST_F (ProcessorStateTest, FreshBlobHoldsTheProjectAndTheTreeWithStandardQuality)
{
    const auto block = saveState (processor);
    const auto json = juce::JSON::parse (block.toString());
    auto* blob = json.getDynamicObject();
    ASSERT_NE (blob, nullptr) << block.toString();

    const auto& properties = blob->getProperties();
    // Exactly two properties, the project first and the tree second.
    ASSERT_EQ (properties.size(), 2);
    EXPECT_EQ (properties.getName (0).toString(), "ostrel_state");
    EXPECT_EQ (properties.getName (1).toString(), "apvts");

    // A fresh processor's project must serialise exactly as a default-constructed ProjectState.
    EXPECT_EQ (juce::JSON::toString (properties.getValueAt (0), true), juce::JSON::toString (ostrel::ProjectState().toJson(), true));

    const auto xml = juce::parseXML (properties.getValueAt (1).toString());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PARAMETERS"));
    ASSERT_NE (xml->getChildByName ("spectrogram"), nullptr);
    EXPECT_EQ (xml->getChildByName ("spectrogram")->getStringAttribute ("quality"), "standard");
    EXPECT_EQ (processor.getSpectrogramQuality(), SpectrogramQuality::standard);
}

TEST_F (ProcessorStateTest, GetStateAppendsToTheGivenBlock)
{
    // The block already holds "xy"; "xy{" shows the blob is appended straight after it instead of
    // replacing it.
    juce::MemoryBlock block ("xy", 2);
    processor.getStateInformation (block);
    EXPECT_TRUE (block.toString().startsWith ("xy{"));
}

TEST_F (ProcessorStateTest, SaveThenRestoreOnAFreshProcessorReproducesEverything)
{
    makeNonDefault (processor);
    const auto block = saveState (processor);

    OstrelAudioProcessor fresh;
    fresh.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    EXPECT_EQ (projectJson (fresh), projectJson (processor));
    EXPECT_TRUE (fresh.getParameters().state.isEquivalentTo (processor.getParameters().state)) << treeXml (fresh);
    EXPECT_EQ (fresh.getSpectrogramQuality(), SpectrogramQuality::hq);
}

TEST_F (ProcessorStateTest, LegacySpectrogramSwitchIsRemovedAtAnyDepth)
{
    // The legacy switch appears as a root property, as a direct PARAM child and as a PARAM nested
    // in ui/group; every copy must go while the neighbouring values stay.
    restore (processor, blobWith ({}, R"(<PARAMETERS spectrogramEnabled="1">
          <spectrogram quality="hq"/>
          <PARAM id="spectrogramEnabled" value="1"/>
          <ui panelSelection="Spectrum">
            <group><PARAM id="spectrogramEnabled" value="0"/><PARAM id="other" value="3"/></group>
          </ui>
        </PARAMETERS>)"));

    const auto tree = processor.getParameters().state;
    EXPECT_FALSE (tree.hasProperty ("spectrogramEnabled"));
    EXPECT_FALSE (tree.getChildWithProperty ("id", "spectrogramEnabled").isValid());

    const auto ui = tree.getChildWithName ("ui");
    EXPECT_EQ (ui["panelSelection"].toString(), "Spectrum");
    const auto group = ui.getChildWithName ("group");
    ASSERT_EQ (group.getNumChildren(), 1);
    EXPECT_EQ (group.getChild (0)["id"].toString(), "other");
    EXPECT_EQ (processor.getSpectrogramQuality(), SpectrogramQuality::hq);
}

TEST_F (ProcessorStateTest, QualityTextIsReadLeniently)
{
    // Stored text against the text expected back: "hq" is matched after trimming and ignoring
    // case, and anything else, empty included, is written back as "standard".
    const std::pair<const char*, const char*> cases[] = {
        { " HQ ", "hq" },
        { "hq", "hq" },
        { "Hq\t", "hq" },
        { "standard", "standard" },
        { "ultra", "standard" },
        { "", "standard" },
    };

    for (const auto& [stored, written] : cases)
    {
        OstrelAudioProcessor p;
        // No project in this blob, so only the tree is restored.
        restore (p, blobWith ({}, "<PARAMETERS><spectrogram quality=\"" + juce::String (stored) + "\"/></PARAMETERS>"));
        EXPECT_EQ (storedQualityText (p), written) << "'" << stored << "'";
        EXPECT_EQ (p.getSpectrogramQuality(), juce::String (written) == "hq" ? SpectrogramQuality::hq : SpectrogramQuality::standard);
    }
}

TEST_F (ProcessorStateTest, EmptyOrNullDataChangesNothingAtAll)
{
    makeNonDefault (processor);
    // Written behind the processor's back: only a quality refresh would rewrite it.
    processor.getParameters().state.getChildWithName ("spectrogram").setProperty ("quality", " HQ ", nullptr);
    const auto project = projectJson (processor);
    const auto tree = treeXml (processor);

    // A null pointer with a positive size, a zero size and a negative size; the tree still holding
    // " HQ " proves not even the quality refresh ran.
    processor.setStateInformation (nullptr, 100);
    processor.setStateInformation ("{}", 0);
    processor.setStateInformation ("{}", -5);

    EXPECT_EQ (projectJson (processor), project);
    EXPECT_EQ (treeXml (processor), tree);
}

TEST_F (ProcessorStateTest, UnusableBlobsKeepTheSessionButRefreshTheQuality)
{
    // Each blob is unusable in some way: not JSON, not an object, a missing or wrong-typed project
    // or tree, an unreadable or foreign tree, very deep nesting, or, in the last three, counts or
    // byte sizes past the codec's limits.
    const juce::String blobs[] = {
        "not json at all",
        "[1, 2, 3]",
        "\"just a string\"",
        R"({"apvts": ""})",                                             // no project
        R"({"ostrel_state": [1], "apvts": ""})",                        // broken project
        R"({"ostrel_state": 128, "apvts": 7})",                         // broken project and tree
        R"({"ostrel_state": null, "apvts": "<PARAMETERS><unclosed>"})", // unreadable tree
        R"({"apvts": "<FOREIGN><spectrogram quality=\"standard\"/></FOREIGN>"})",
        "{\"apvts\": \"" + juce::String::repeatedString ("<a>", 100000) + "\"}",
        "{\"ostrel_state\": " + juce::String::repeatedString ("[", 1000000) + "}",

        // Past the limits of what a session can hold, refused before it is parsed.
        "{\"ostrel_state\": {\"markers\": [" + juce::String::repeatedString ("{},", 999999) + "{}]}}",                                          // a million markers
        "{\"ostrel_state\": {\"template_id\": \"" + juce::String::repeatedString ("x", (int) ostrel::SessionStateCodec::maxBlobBytes) + "\"}}", // larger than any blob
        "{\"ostrel_state\": {\"template_id\": \"" + juce::String::repeatedString ("x", (int) ostrel::SessionStateCodec::maxStringBytes + 1) + "\"}}",
    };

    // Each case starts from a fresh processor whose stored quality text is " HQ "; afterwards the
    // project and ui selection must be untouched while the quality text reads "hq", so the refresh
    // runs even when the blob is refused.
    for (const auto& blob : blobs)
    {
        OstrelAudioProcessor p;
        makeNonDefault (p);
        p.getParameters().state.getChildWithName ("spectrogram").setProperty ("quality", " HQ ", nullptr);
        const auto project = projectJson (p);

        restore (p, blob);

        EXPECT_EQ (projectJson (p), project) << blob.substring (0, 80);
        EXPECT_EQ (p.getParameters().state.getChildWithName ("ui")["panelSelection"].toString(), "Spectrum") << blob.substring (0, 80);
        EXPECT_EQ (storedQualityText (p), "hq") << blob.substring (0, 80);
    }
}

TEST_F (ProcessorStateTest, IllFormedUtf8BytesAreIgnored)
{
    makeNonDefault (processor);
    const auto project = projectJson (processor);
    // The template id holds ill-formed UTF-8; the whole blob is refused, so even the bpm of 90
    // must not be applied.
    const char bytes[] = "{\"ostrel_state\": {\"bpm\": 90, \"template_id\": \"\xe0\x80\x81\"}}";

    // sizeof counts the terminating null, which is left out of the data.
    processor.setStateInformation (bytes, static_cast<int> (sizeof (bytes) - 1));

    EXPECT_EQ (projectJson (processor), project);
}

TEST_F (ProcessorStateTest, TheLargestProjectRestoresWhole)
{
    ostrel::ProjectState big;

    // Exactly maxMarkers markers, each note exactly maxMarkerTextLength long: at the limits, so
    // nothing may be cut.
    for (int i = 0; i < ostrel::ProjectState::maxMarkers; ++i)
        big.addMarker (i, "Marker " + juce::String (i), juce::String::repeatedString ("n", ostrel::ProjectState::maxMarkerTextLength));

    restore (processor, blobWith (big.toJson(), {}));

    EXPECT_EQ (processor.getProjectState().getMarkersNode().getNumChildren(), ostrel::ProjectState::maxMarkers);
    EXPECT_EQ (projectJson (processor), juce::JSON::toString (big.toJson(), true));
}

TEST_F (ProcessorStateTest, AProjectPastItsLimitsIsCutAndSavedSmall)
{
    // Five times the markers kept, each with a long note, and a template id no template has.
    juce::String markers;

    // Five times maxMarkers markers, each with a 1000-character note.
    for (int i = 0; i < 5 * ostrel::ProjectState::maxMarkers; ++i)
        markers << (i > 0 ? "," : "") << "{\"bar\": " << i << ", \"note\": \"" << juce::String::repeatedString ("n", 1000) << "\"}";

    const auto blob = "{\"ostrel_state\": {\"template_id\": \"" + juce::String::repeatedString ("t", 100000) + "\", \"markers\": [" + markers + "]}}";
    // Kept under maxBlobBytes so the blob is parsed and cut instead of refused before parsing.
    ASSERT_LT (blob.getNumBytesAsUTF8(), ostrel::SessionStateCodec::maxBlobBytes);
    restore (processor, blob);

    const auto& project = processor.getProjectState();
    // The 100000-character template id is cleared rather than shortened, markers beyond maxMarkers
    // are dropped, notes are cut to maxMarkerTextLength, and the saved result stays under 1 MiB.
    EXPECT_TRUE (project.getTemplateId().isEmpty());
    EXPECT_EQ (project.getMarkersNode().getNumChildren(), ostrel::ProjectState::maxMarkers);
    EXPECT_EQ (project.getMarkersNode().getChild (0)["note"].toString().length(), ostrel::ProjectState::maxMarkerTextLength);
    EXPECT_LT (saveState (processor).getSize(), (size_t) 1024 * 1024);
}

TEST_F (ProcessorStateTest, DamagedBlobsNeverCrash)
{
    makeNonDefault (processor);
    const auto valid = saveState (processor).toString().toStdString();
    // A fixed seed makes any failure repeat; every fourth round feeds 1024 random bytes, the rest
    // mutations of a valid blob.
    juce::Random random (424242);

    for (int i = 0; i < 300; ++i)
    {
        const auto bytes = (i % 4 == 0) ? ostrel::test::randomBytes (random, 1024) : ostrel::test::mutate (valid, random);
        processor.setStateInformation (bytes.data(), static_cast<int> (bytes.size()));

        // Whatever the input, the bpm stays within 40 to 240, the quality text is one of its two
        // values and the spectrogram child exists.
        const auto bpm = processor.getProjectState().getBpm();
        EXPECT_TRUE (bpm >= 40.0 && bpm <= 240.0);
        EXPECT_TRUE (storedQualityText (processor) == "hq" || storedQualityText (processor) == "standard");
        EXPECT_TRUE (processor.getParameters().state.getChildWithName ("spectrogram").isValid());
    }
}

TEST_F (ProcessorStateTest, ArrangementFilesPassThroughToThePersistence)
{
    const ostrel::test::TempFolder temp;
    makeNonDefault (processor);
    const auto file = temp.file ("sets/song.json");

    // Saved into a subfolder path of the temporary folder, then loaded into a second processor and
    // compared by project JSON.
    ASSERT_TRUE (processor.saveArrangementToFile (file).wasOk());

    OstrelAudioProcessor other;
    ASSERT_TRUE (other.loadArrangementFromFile (file).wasOk());
    EXPECT_EQ (projectJson (other), projectJson (processor));

    EXPECT_EQ (other.loadArrangementFromFile (temp.file ("missing.json")).getErrorMessage(), "Project file not found");
}

TEST_F (ProcessorStateTest, AdvisorSeesTheSharedStateAndTheProject)
{
    EXPECT_NE (processor.getAdvisorService().getSharedState(), nullptr);

    std::vector<ostrel::AdviceNote> received;
    // The assertions read the notes straight after recompute, so the callback must have run by the
    // time recompute returns; a default project with no markers yields one note, the no-markers
    // rule.
    processor.getAdvisorService().setAdviceCallback ([&received] (const auto& notes) { received = notes; });
    processor.getAdvisorService().recompute (processor.getProjectState());

    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].ruleId, "rules/basic/no_markers");
}

} // namespace

TEST_F (ProcessorStateTest, TheMeasurementsSwitchesAndTargetComeBackWithTheSession)
{
    // Both switches off and a custom target of -16, 1 and -1.5, which reads back as
    // "custom:-16:1:-1.5".
    processor.setMeasurementSettings ({ false, false, ostrel::DeliveryTarget::custom (-16.0, 1.0, -1.5) });
    const auto block = saveState (processor);

    // The restored session tells its listeners once, with the settings as a whole.
    struct Told : public OstrelAudioProcessor::MeasurementListener
    {
        std::vector<OstrelAudioProcessor::MeasurementSettings> settings;
        void measurementSettingsChanged (const OstrelAudioProcessor::MeasurementSettings& changed) override { settings.push_back (changed); }
    } told;

    OstrelAudioProcessor fresh;
    fresh.addMeasurementListener (&told);
    // The same block is restored twice; the second restore changes nothing, so the listener must
    // hear exactly one call.
    fresh.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    fresh.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    fresh.removeMeasurementListener (&told);

    ASSERT_EQ (told.settings.size(), 1u) << "the same session again changes nothing";
    EXPECT_FALSE (told.settings[0].followTransport);
    EXPECT_FALSE (told.settings[0].restartOnPlay);
    EXPECT_EQ (ostrel::DeliveryTarget::toText (told.settings[0].target), "custom:-16:1:-1.5");
    EXPECT_FALSE (fresh.getMeasurementSettings().followTransport);
    EXPECT_EQ (ostrel::DeliveryTarget::toText (fresh.getMeasurementSettings().target), "custom:-16:1:-1.5");
}

// Sessions saved before the switches existed, and damaged values, load with the defaults.
TEST_F (ProcessorStateTest, OldOrDamagedMeasurementSettingsReadAsTheDefaults)
{
    // Stored text for the three properties against the settings expected after loading; an
    // expected target of "" is what toText gives for no target.
    const struct
    {
        const char* followTransport; // nullptr: the property is missing
        const char* onPlay;
        const char* target;
        bool expectedFollow, expectedRestart;
        const char* expectedTarget;
    } cases[] = {
        { nullptr, nullptr, nullptr, true, true, "" }, // a session from before
        { "0", "continue", "ebu-r128", false, false, "ebu-r128" },
        { "false", "restart", "custom:-23:0.5:-1", false, true, "custom:-23:0.5:-1" },
        { "maybe", "sideways", "radio", true, true, "" },
        { "", "", "custom:loud:1:-1", true, true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.followTransport != nullptr ? c.followTransport : "(none)") + " " + (c.onPlay != nullptr ? c.onPlay : "(none)"));
        // A copy of the default tree with its measurement child removed, so each case controls
        // that child alone.
        auto tree = processor.getParameters().state.createCopy();
        tree.removeChild (tree.getChildWithName ("measurement"), nullptr);

        if (c.followTransport != nullptr)
        {
            juce::ValueTree measurement ("measurement");
            measurement.setProperty ("followTransport", c.followTransport, nullptr);
            measurement.setProperty ("onPlay", c.onPlay, nullptr);
            measurement.setProperty ("target", c.target, nullptr);
            tree.appendChild (measurement, nullptr);
        }

        OstrelAudioProcessor fresh;
        // Starts from the opposite of the expected follow setting with restart on, so a load that
        // leaves the settings alone fails the check.
        fresh.setMeasurementSettings ({ ! c.expectedFollow, true, std::nullopt }); // so that a load that changes nothing shows
        restore (fresh, blobWith (processor.getProjectState().toJson(), tree.toXmlString()));
        EXPECT_EQ (fresh.getMeasurementSettings().followTransport, c.expectedFollow);
        EXPECT_EQ (fresh.getMeasurementSettings().restartOnPlay, c.expectedRestart);
        EXPECT_EQ (ostrel::DeliveryTarget::toText (fresh.getMeasurementSettings().target), c.expectedTarget);
    }
}
