/*
 * Tests ProjectState's JSON form and its editing calls, each on a fresh state so no case inherits
 * another's markers or tempo. The two helpers turn a JSON value into a single line for exact text
 * comparison, and turn literal text into a value for applyJson. The cases cover the default
 * serialisation and its key order, tempo clamping, applyJson refusing non-objects, and marker
 * filtering, ids and ordering. They also cover round trips through text and the limits on counts
 * and lengths, which must produce a single summary warning.
 */
#include "state/ProjectState.h"
#include "support/CapturedLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostrel
{
namespace
{
// Passing true asks for the compact one-line form, so whole documents can be compared as strings.
juce::String oneLine (const juce::var& v)
{
    return juce::JSON::toString (v, true);
}

juce::var parse (const char* text)
{
    return juce::JSON::parse (juce::String (text));
}

TEST (ProjectStateTest, FreshStateSerialisesDefaultsInKeyOrder)
{
    ProjectState state;
    // The keys come out in the order bpm, template_id, markers, not sorted, and the tempo is
    // written as a double.
    EXPECT_EQ (oneLine (state.toJson()), R"({"bpm": 120.0, "template_id": "", "markers": []})");
}

// Clamping keeps the tempo in [40, 240]. For example, 39.999 becomes 40, +infinity becomes 240 and
// NaN becomes the default 120.
TEST (ProjectStateTest, SetBpmClampsToSupportedRange)
{
    struct Case
    {
        double input;
        double stored;
    };

    const Case cases[] = {
        { 10.0, 40.0 },
        { 39.999, 40.0 },
        { 40.0, 40.0 },
        { 128.5, 128.5 },
        { 240.0, 240.0 },
        { 300.0, 240.0 },
        { -1.0e9, 40.0 },
        { std::numeric_limits<double>::infinity(), 240.0 },
        { -std::numeric_limits<double>::infinity(), 40.0 },
        { std::numeric_limits<double>::quiet_NaN(), 120.0 },
    };

    for (const auto& c : cases)
    {
        ProjectState state;
        state.setBpm (c.input);
        EXPECT_EQ (state.getBpm(), c.stored) << "input " << c.input;
    }
}

TEST (ProjectStateTest, ApplyJsonConvertsAndClampsTempo)
{
    struct Case
    {
        const char* json;
        double bpm;
    };

    // Each case first sets 90. A bpm that is absent still ends at 120, so applyJson resets a
    // missing field to its default rather than keeping the old value. The string "128" converts to
    // a number. The string "fast" reads as 0 and is clamped up to 40.
    const Case cases[] = {
        { R"({"bpm": 999})", 240.0 },
        { R"({"bpm": 1})", 40.0 },
        { R"({"bpm": 95.5})", 95.5 },
        { R"({"bpm": "128"})", 128.0 },
        { R"({"bpm": "fast"})", 40.0 },
        { R"({"bpm": "nan"})", 120.0 }, // reads as NaN, which would be written back as null
        { R"({"template_id": "x"})", 120.0 },
        { R"({})", 120.0 },
    };

    for (const auto& c : cases)
    {
        ProjectState state;
        state.setBpm (90.0);
        ASSERT_TRUE (state.applyJson (parse (c.json)).wasOk()) << c.json;
        EXPECT_EQ (state.getBpm(), c.bpm) << c.json;
    }
}

TEST (ProjectStateTest, NonObjectJsonFailsAndChangesNothing)
{
    // Null, an array, a number, a string and a bool all fail with the same message.
    const juce::var inputs[] = { juce::var(), parse ("[1, 2]"), juce::var (42), juce::var ("text"), juce::var (true) };

    for (const auto& input : inputs)
    {
        ProjectState state;
        state.setBpm (90.0);
        state.setTemplateId ("pop-song");
        state.addMarker (3.0, "Verse", "n");
        // The state is snapshot as text so that any change at all, including to markers, shows up
        // in the comparison.
        const auto before = oneLine (state.toJson());

        const auto result = state.applyJson (input);

        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), "Project JSON must be an object");
        EXPECT_EQ (oneLine (state.toJson()), before);
    }
}

// Only object entries become markers. The numbers, strings and nulls are skipped, and the unknown
// top-level key is ignored.
TEST (ProjectStateTest, MarkersWithMixedElementsKeepObjectsOnly)
{
    ProjectState state;
    const auto json = parse (R"({"bpm": 128, "template_id": "club-track",
                                 "markers": [ {"bar": 9, "label": "Drop"}, 5, {"id": "abc123"}, "x", null ],
                                 "unknown": true})");

    ASSERT_TRUE (state.applyJson (json).wasOk());
    EXPECT_EQ (state.getTemplateId(), "club-track");

    const auto markers = state.getMarkersNode();
    ASSERT_EQ (markers.getNumChildren(), 2);

    const auto first = markers.getChild (0);
    EXPECT_EQ (static_cast<double> (first["bar"]), 9.0);
    EXPECT_EQ (first["label"].toString(), "Drop");
    // The first marker had no id, so it is given a fresh 32-character one.
    EXPECT_EQ (first["id"].toString().length(), 32);

    const auto second = markers.getChild (1);
    EXPECT_EQ (second["id"].toString(), "abc123");
    // Fields missing from a marker object default to 0 for bar and to empty strings for the texts.
    EXPECT_EQ (static_cast<double> (second["bar"]), 0.0);
    EXPECT_EQ (second["label"].toString(), "");
    EXPECT_EQ (second["note"].toString(), "");
}

TEST (ProjectStateTest, MarkersThatAreNotAnArrayLeaveTheListEmpty)
{
    ProjectState state;
    state.addMarker (1.0, "Intro", {});

    // A markers value that is not an array still empties the list, so the earlier "Intro" marker
    // is gone.
    ASSERT_TRUE (state.applyJson (parse (R"({"markers": {"bar": 2}})")).wasOk());
    EXPECT_EQ (state.getMarkersNode().getNumChildren(), 0);
}

// applyJson replaces the marker list rather than appending to it, so applying the same document
// twice leaves 2 markers, not 4.
TEST (ProjectStateTest, ApplyingTwiceDoesNotDuplicateMarkers)
{
    ProjectState state;
    const auto json = parse (R"({"markers": [ {"id": "a", "bar": 1}, {"id": "b", "bar": 5} ]})");

    ASSERT_TRUE (state.applyJson (json).wasOk());
    ASSERT_TRUE (state.applyJson (json).wasOk());

    EXPECT_EQ (state.getMarkersNode().getNumChildren(), 2);
}

// addMarker returns the new child tree and appends it in call order, even when bar, label and note
// repeat. Each marker still gets its own 32-character lowercase hex id.
TEST (ProjectStateTest, AddMarkerKeepsInsertionOrderDuplicatesAndFreshIds)
{
    ProjectState state;
    const auto a = state.addMarker (8.0, "Chorus", "loud");
    const auto b = state.addMarker (8.0, "Chorus", "loud");
    state.addMarker (2.0, "Verse", {});

    const auto markers = state.getMarkersNode();
    ASSERT_EQ (markers.getNumChildren(), 3);
    EXPECT_EQ (markers.getChild (0), a);
    EXPECT_EQ (markers.getChild (1), b);
    EXPECT_EQ (static_cast<double> (markers.getChild (2)["bar"]), 2.0);

    const auto id = a["id"].toString();
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));
    EXPECT_NE (id, b["id"].toString());
}

TEST (ProjectStateTest, NonFiniteMarkerBarIsStoredAsZero)
{
    ProjectState state;
    // A NaN bar is stored as 0.0 rather than kept.
    const auto marker = state.addMarker (std::numeric_limits<double>::quiet_NaN(), "x", {});
    EXPECT_EQ (static_cast<double> (marker["bar"]), 0.0);
}

TEST (ProjectStateTest, MarkerJsonKeysComeInOrder)
{
    ProjectState state;
    auto marker = state.addMarker (4.5, "Break", "quiet");

    const auto text = oneLine (state.toJson());
    const auto id = marker["id"].toString();
    // Within a marker the keys come out in the order id, bar, label, note.
    EXPECT_TRUE (text.contains (R"({"id": ")" + id + R"(", "bar": 4.5, "label": "Break", "note": "quiet"})")) << text;
}

// removeMarker returns false for a tree owned by another state and for an invalid tree, true once
// for its own marker, and false when asked again.
TEST (ProjectStateTest, RemoveMarkerOnlyRemovesOwnMarkers)
{
    ProjectState state;
    ProjectState other;
    const auto own = state.addMarker (1.0, "A", {});
    const auto foreign = other.addMarker (1.0, "A", {});

    EXPECT_FALSE (state.removeMarker (foreign));
    EXPECT_FALSE (state.removeMarker (juce::ValueTree()));
    EXPECT_EQ (state.getMarkersNode().getNumChildren(), 1);

    EXPECT_TRUE (state.removeMarker (own));
    EXPECT_EQ (state.getMarkersNode().getNumChildren(), 0);
    EXPECT_FALSE (state.removeMarker (own));
}

TEST (ProjectStateTest, ClearMarkersKeepsTheMarkersNode)
{
    ProjectState state;
    state.addMarker (1.0, "A", {});
    state.addMarker (2.0, "B", {});

    state.clearMarkers();

    // The const overload of getMarkersNode must also return the still-valid but empty node.
    const ProjectState& constState = state;
    EXPECT_TRUE (constState.getMarkersNode().isValid());
    EXPECT_EQ (constState.getMarkersNode().getNumChildren(), 0);
}

TEST (ProjectStateTest, JsonRoundTripReproducesTheProject)
{
    ProjectState source;
    source.setBpm (174.0);
    source.setTemplateId ("club-track");
    source.addMarker (1.0, "Intro", "filtered");
    // The literal is split in two because a hex escape swallows every hex digit that follows it;
    // splitting it ends the escape before "code".
    source.addMarker (33.25, "Drop \"A\"", juce::String::fromUTF8 ("\xc3\xbcn\xc3\xaf"
                                                                   "code \xe2\x9c\x93"));

    ProjectState copy;
    // Here the text uses the default multi-line format, so the round trip does not depend on
    // compact output.
    ASSERT_TRUE (copy.applyJson (juce::JSON::parse (juce::JSON::toString (source.toJson()))).wasOk());

    EXPECT_EQ (oneLine (copy.toJson()), oneLine (source.toJson()));
}

TEST (ProjectStateTest, ApplyJsonKeepsTheProjectWithinItsLimits)
{
    const auto repeated = [] (const char* text, int times) { return juce::String::repeatedString (text, times); };

    // More markers than kept, texts and an id too long, and a template id longer than any template's.
    auto* root = new juce::DynamicObject();
    // The var shares root's object, so setting properties on root later also changes json.
    const juce::var json { root };
    root->setProperty ("template_id", repeated ("t", ProjectState::maxTemplateIdLength + 1));
    // Assigning the array to the property stores a copy, which is why it is set again after the
    // later edits.
    juce::Array<juce::var> markers;

    for (int i = 0; i < ProjectState::maxMarkers + 5; ++i)
    {
        auto* marker = new juce::DynamicObject();
        marker->setProperty ("bar", i);
        // Marker 0 has a label one character past the limit and a note exactly at the limit, so
        // only the label counts as cut.
        marker->setProperty ("label", i == 0 ? repeated ("l", ProjectState::maxMarkerTextLength + 1) : "Marker " + juce::String (i));
        marker->setProperty ("note", i == 0 ? repeated ("n", ProjectState::maxMarkerTextLength) : juce::String());
        // Marker 1's id is one character too long; every other id is exactly at maxMarkerIdLength.
        marker->setProperty ("id", i == 1 ? repeated ("i", ProjectState::maxMarkerIdLength + 1) : repeated ("d", ProjectState::maxMarkerIdLength));
        markers.add (juce::var { marker });
    }

    root->setProperty ("markers", markers);

    test::CapturedLog log;
    ProjectState state;
    ASSERT_TRUE (state.applyJson (json).wasOk());

    // The first markers in their order; what is past a limit is cut, replaced or dropped.
    EXPECT_TRUE (state.getTemplateId().isEmpty());
    const auto node = state.getMarkersNode();
    ASSERT_EQ (node.getNumChildren(), ProjectState::maxMarkers);
    // The kept markers are the first maxMarkers in document order, so the last one kept has bar
    // maxMarkers - 1.
    EXPECT_EQ (static_cast<int> (node.getChild (ProjectState::maxMarkers - 1)["bar"]), ProjectState::maxMarkers - 1);
    EXPECT_EQ (node.getChild (0)["label"].toString(), repeated ("l", ProjectState::maxMarkerTextLength));
    EXPECT_EQ (node.getChild (0)["note"].toString(), repeated ("n", ProjectState::maxMarkerTextLength));
    EXPECT_EQ (node.getChild (1)["id"].toString().length(), 32);
    EXPECT_EQ (node.getChild (2)["id"].toString(), repeated ("d", ProjectState::maxMarkerIdLength));
    // At the limit, addMarker refuses and returns an invalid tree.
    EXPECT_FALSE (state.addMarker (1.0, "one more", {}).isValid());

    const auto warnings = log.drain ("ProjectState");
    ASSERT_EQ (warnings.size(), 1);
    // The counts come from the setup: 5 markers past the limit, marker 0's label, and marker 1's
    // id. A template id past its limit is dropped whole rather than cut.
    EXPECT_EQ (warnings[0], "project past its limits: 5 markers dropped, 1 texts cut, 1 ids replaced, template id dropped");

    // At the limits everything stays, without a warning.
    root->setProperty ("template_id", repeated ("t", ProjectState::maxTemplateIdLength));
    markers.removeRange (ProjectState::maxMarkers, 5);
    // Index 1 is removed before index 0 so that the removal of 0 does not shift the marker still
    // to be removed. This leaves only markers that are exactly at the limits.
    markers.remove (1);
    markers.remove (0);
    root->setProperty ("markers", markers);
    ASSERT_TRUE (state.applyJson (json).wasOk());
    EXPECT_EQ (state.getTemplateId().length(), ProjectState::maxTemplateIdLength);
    EXPECT_EQ (state.getMarkersNode().getNumChildren(), ProjectState::maxMarkers - 2);
    EXPECT_TRUE (log.drain ("ProjectState").isEmpty());
}

} // namespace
} // namespace ostrel
