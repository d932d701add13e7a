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

    /** Message thread. Undoable. */
    void setTemplateId (const juce::String& newTemplateId);

    /** Message thread. The "markers" child, created (undoably) when missing. */
    juce::ValueTree getMarkersNode();

    /** Message thread. The "markers" child as it is; may be invalid. */
    juce::ValueTree getMarkersNode() const;

    /** Message thread. Appends a marker with a fresh random id; a non-finite bar is stored as 0. */
    juce::ValueTree addMarker (double bar, const juce::String& label, const juce::String& note);

    /** Message thread. Removes the marker if it is a child of the markers node; false otherwise. */
    bool removeMarker (const juce::ValueTree& marker);

    /** Message thread. Removes every marker, keeping the "markers" node. */
    void clearMarkers();

    /** Message thread. {"bpm", "template_id", "markers"} in that key order. */
    juce::var toJson() const;

    /** Message thread. Replaces tempo, template id and markers from the JSON form.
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
