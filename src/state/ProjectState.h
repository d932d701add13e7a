#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace ostrel
{

/** The song's arrangement facts (tempo, section template id, bar markers) kept in a
    value tree, plus the JSON form used for the session blob and arrangement files.

    Not thread-safe: message thread, or the host's state save/restore calls.
*/
class ProjectState
{
public:
    /** Far above any song's arrangement; a state or file holding more keeps its first maxMarkers. */
    static constexpr int maxMarkers = 1000;

    /** A marker's label or note is cut to this many characters. */
    static constexpr int maxMarkerTextLength = 256;

    /** Marker ids this system makes have 32 characters; a restored id longer than this is replaced. */
    static constexpr int maxMarkerIdLength = 64;

    /** Template ids are short file-like names; a longer one names no template and is dropped. */
    static constexpr int maxTemplateIdLength = 256;

    /** Message thread. Starts from createDefaultState(). */
    ProjectState();

    /** Any thread. A root "ostrelProject" with tempo 120, no template id and an empty "markers" child. */
    static juce::ValueTree createDefaultState();

    /** Message thread. The "bpm" property, 120 when absent. */
    double getBpm() const;

    /** Message thread. Clamps to [40, 240]; a NaN tempo falls back to 120. Undoable. */
    void setBpm (double newBpm);

    /** Message thread. The "templateId" property, empty when absent. */
    juce::String getTemplateId() const;

    /** Message thread. Undoable. An id longer than maxTemplateIdLength is stored as none. */
    void setTemplateId (const juce::String& newTemplateId);

    /** Message thread. The "markers" child, created (undoably) when missing. */
    juce::ValueTree getMarkersNode();

    /** Message thread. The "markers" child as it is; may be invalid. */
    juce::ValueTree getMarkersNode() const;

    /** Message thread. Appends a marker with a fresh random id; a non-finite bar is stored as 0 and
        label and note are cut to maxMarkerTextLength. Returns an invalid tree, adding nothing, when
        there are maxMarkers already. */
    juce::ValueTree addMarker (double bar, const juce::String& label, const juce::String& note);

    /** Message thread. Removes the marker if it is a child of the markers node; false otherwise. */
    bool removeMarker (const juce::ValueTree& marker);

    /** Message thread. Removes every marker, keeping the "markers" node. */
    void clearMarkers();

    /** Message thread. {"bpm", "template_id", "markers"} in that key order. */
    juce::var toJson() const;

    /** Message thread. Replaces tempo, template id and markers from the JSON form, within the
        limits above: what lies past them is dropped or cut, with one warning in the debug log.
        On failure nothing changes.
    */
    juce::Result applyJson (const juce::var& json);

private:
    juce::ValueTree ensureMarkersNode();

    // Each edit is its own transaction so the unit limit can trim old history;
    // one open-ended transaction would grow without bound over a long session.
    static constexpr int undoUnitsToKeep = 30000;
    static constexpr int undoTransactionsToKeep = 30;

    juce::UndoManager undoManager { undoUnitsToKeep, undoTransactionsToKeep };
    juce::ValueTree state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectState)
};

} // namespace ostrel
