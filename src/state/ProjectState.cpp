#include "state/ProjectState.h"

#include "utils/DebugLog.h"

#include <cmath>

namespace ostrel
{
namespace
{
const juce::Identifier rootType { "ostrelProject" };
const juce::Identifier markersType { "markers" };
const juce::Identifier markerType { "marker" };
const juce::Identifier bpmId { "bpm" };
const juce::Identifier templateIdId { "templateId" };
const juce::Identifier idId { "id" };
const juce::Identifier barId { "bar" };
const juce::Identifier labelId { "label" };
const juce::Identifier noteId { "note" };

const juce::Identifier jsonTemplateIdKey { "template_id" };
const juce::Identifier jsonMarkersKey { "markers" };

constexpr double defaultBpm = 120.0;
constexpr double minBpm = 40.0;
constexpr double maxBpm = 240.0;
} // namespace

ProjectState::ProjectState()
    : state (createDefaultState())
{
}

juce::ValueTree ProjectState::createDefaultState()
{
    juce::ValueTree root { rootType };
    root.setProperty (bpmId, defaultBpm, nullptr);
    root.setProperty (templateIdId, juce::String(), nullptr);
    root.appendChild (juce::ValueTree { markersType }, nullptr);
    return root;
}

double ProjectState::getBpm() const
{
    return state.getProperty (bpmId, defaultBpm);
}

void ProjectState::setBpm (double newBpm)
{
    // jlimit passes NaN through, and a NaN tempo would be written out as JSON null.
    const auto bpm = std::isnan (newBpm) ? defaultBpm : juce::jlimit (minBpm, maxBpm, newBpm);
    undoManager.beginNewTransaction();
    state.setProperty (bpmId, bpm, &undoManager);
}

juce::String ProjectState::getTemplateId() const
{
    return state.getProperty (templateIdId).toString();
}

void ProjectState::setTemplateId (const juce::String& newTemplateId)
{
    undoManager.beginNewTransaction();
    state.setProperty (templateIdId, newTemplateId.length() <= maxTemplateIdLength ? newTemplateId : juce::String(), &undoManager);
}

juce::ValueTree ProjectState::getMarkersNode()
{
    return ensureMarkersNode();
}

juce::ValueTree ProjectState::getMarkersNode() const
{
    return state.getChildWithName (markersType);
}

juce::ValueTree ProjectState::ensureMarkersNode()
{
    auto markers = state.getChildWithName (markersType);

    if (! markers.isValid())
    {
        markers = juce::ValueTree { markersType };
        state.appendChild (markers, &undoManager);
    }

    return markers;
}

juce::ValueTree ProjectState::addMarker (double bar, const juce::String& label, const juce::String& note)
{
    undoManager.beginNewTransaction();
    auto markers = ensureMarkersNode();

    if (markers.getNumChildren() >= maxMarkers)
        return {};

    juce::ValueTree marker { markerType };
    marker.setProperty (idId, juce::Uuid().toString(), nullptr);
    marker.setProperty (barId, std::isfinite (bar) ? bar : 0.0, nullptr);
    marker.setProperty (labelId, label.substring (0, maxMarkerTextLength), nullptr);
    marker.setProperty (noteId, note.substring (0, maxMarkerTextLength), nullptr);

    markers.appendChild (marker, &undoManager);
    return marker;
}

bool ProjectState::removeMarker (const juce::ValueTree& marker)
{
    auto markers = getMarkersNode();

    if (! markers.isValid() || ! marker.isValid() || marker.getParent() != markers)
        return false;

    undoManager.beginNewTransaction();
    markers.removeChild (marker, &undoManager);
    return true;
}

void ProjectState::clearMarkers()
{
    auto markers = ensureMarkersNode();
    undoManager.beginNewTransaction();

    for (auto i = markers.getNumChildren(); --i >= 0;)
        markers.removeChild (i, &undoManager);
}

juce::var ProjectState::toJson() const
{
    auto* object = new juce::DynamicObject();
    juce::var json { object };

    object->setProperty (bpmId, getBpm());
    object->setProperty (jsonTemplateIdKey, getTemplateId());

    juce::Array<juce::var> markerList;

    for (const auto& marker : getMarkersNode())
    {
        auto* markerObject = new juce::DynamicObject();
        markerObject->setProperty (idId, marker.getProperty (idId).toString());
        markerObject->setProperty (barId, static_cast<double> (marker.getProperty (barId, 0.0)));
        markerObject->setProperty (labelId, marker.getProperty (labelId).toString());
        markerObject->setProperty (noteId, marker.getProperty (noteId).toString());
        markerList.add (juce::var { markerObject });
    }

    object->setProperty (jsonMarkersKey, markerList);
    return json;
}

juce::Result ProjectState::applyJson (const juce::var& json)
{
    // A var holding an array also reports isObject().
    if (! json.isObject() || json.isArray())
        return juce::Result::fail ("Project JSON must be an object");

    auto* object = json.getDynamicObject();

    if (object == nullptr)
        return juce::Result::fail ("Invalid project data");

    setBpm (object->hasProperty (bpmId) ? static_cast<double> (object->getProperty (bpmId)) : defaultBpm);

    const auto templateId = object->hasProperty (jsonTemplateIdKey) ? object->getProperty (jsonTemplateIdKey).toString() : juce::String();
    setTemplateId (templateId);
    clearMarkers();

    // Counted for the one warning below.
    int droppedMarkers = 0, cutTexts = 0, replacedIds = 0;

    if (const auto* items = object->getProperty (jsonMarkersKey).getArray())
    {
        for (const auto& item : *items)
        {
            const auto* markerObject = item.getDynamicObject();

            if (markerObject == nullptr)
                continue;

            const auto label = markerObject->getProperty (labelId).toString();
            const auto note = markerObject->getProperty (noteId).toString();
            auto marker = addMarker (markerObject->hasProperty (barId) ? static_cast<double> (markerObject->getProperty (barId)) : 0.0, label, note);

            if (! marker.isValid())
            {
                ++droppedMarkers;
                continue;
            }

            cutTexts += (label.length() > maxMarkerTextLength ? 1 : 0) + (note.length() > maxMarkerTextLength ? 1 : 0);

            if (markerObject->hasProperty (idId))
            {
                if (const auto id = markerObject->getProperty (idId).toString(); id.length() <= maxMarkerIdLength)
                    marker.setProperty (idId, id, &undoManager);
                else
                    ++replacedIds;
            }
        }
    }

    const auto droppedTemplateId = templateId.length() > maxTemplateIdLength;

    if (droppedMarkers + cutTexts + replacedIds > 0 || droppedTemplateId)
        DebugLog::get().logf ("ProjectState", "project past its limits: %d markers dropped, %d texts cut, %d ids replaced, template id %s",
                              droppedMarkers, cutTexts, replacedIds, droppedTemplateId ? "dropped" : "kept");

    return juce::Result::ok();
}

} // namespace ostrel
