#include "state/SessionStateCodec.h"

#include "persistence/SafeParse.h"
#include "state/ProjectState.h"

namespace ostrel
{

namespace
{
const juce::Identifier projectKey { "ostrel_state" };
const juce::Identifier propertyTreeKey { "apvts" };
const juce::Identifier legacySpectrogramSwitch { "spectrogramEnabled" };
const juce::Identifier idProperty { "id" };
constexpr int maxDecimalPlaces = 15;

// Every session this system saves can be restored: the largest project (each character of its texts
// written as an escaped surrogate pair, 12 bytes, and 64 bytes of keys and number per marker) with the
// longest property tree fits the blob, and each text fits a string.
constexpr size_t maxEscapedBytesPerCharacter = 12;
constexpr size_t markerOverheadBytes = 64;
static_assert (ProjectState::maxMarkers * ((ProjectState::maxMarkerIdLength + 2 * ProjectState::maxMarkerTextLength) * maxEscapedBytesPerCharacter + markerOverheadBytes)
                   + ProjectState::maxTemplateIdLength * maxEscapedBytesPerCharacter + SessionStateCodec::maxStringBytes
               < SessionStateCodec::maxBlobBytes);
static_assert (ProjectState::maxMarkers * 5 < SessionStateCodec::maxItems);

// A restored tree written again: each byte escaped at most six times over ("&quot;"), each element on
// a line indented by up to two blanks per level.
constexpr size_t maxLineBytesPerElement = 2 * SafeParse::maxNestingDepth + 16;
static_assert (SessionStateCodec::maxPropertyTreeBytes * 6 + SessionStateCodec::maxPropertyTreeElements * maxLineBytesPerElement < SessionStateCodec::maxStringBytes);

int countElements (const juce::XmlElement& element)
{
    int count = 1;

    for (const auto* child : element.getChildIterator())
        count += countElements (*child);

    return count;
}
static_assert (ProjectState::maxTemplateIdLength * maxEscapedBytesPerCharacter < SessionStateCodec::maxStringBytes);
} // namespace

juce::String SessionStateCodec::encode (const juce::var& project, const juce::ValueTree& propertyTree)
{
    auto* blob = new juce::DynamicObject();
    const juce::var blobVar { blob };
    blob->setProperty (projectKey, project);

    const auto xml = propertyTree.createXml();
    blob->setProperty (propertyTreeKey, xml != nullptr ? xml->toString() : juce::String());

    return juce::JSON::toString (blobVar, false, maxDecimalPlaces);
}

std::optional<SessionStateCodec::Contents> SessionStateCodec::decode (const void* data, size_t size, const juce::Identifier& treeType)
{
    const auto* bytes = static_cast<const char*> (data);

    if (bytes == nullptr || size == 0 || size > maxBlobBytes || ! SafeParse::isValidUtf8 (bytes, size))
        return std::nullopt;

    SafeParse::JsonLimits limits;
    limits.maxItems = maxItems;
    limits.maxStringBytes = maxStringBytes;
    const auto json = SafeParse::parseJson (juce::String::fromUTF8 (bytes, (int) size), limits);
    const auto* blob = json.getDynamicObject();

    if (blob == nullptr)
        return std::nullopt;

    Contents contents;
    contents.project = blob->getProperty (projectKey);

    if (const auto treeText = blob->getProperty (propertyTreeKey).toString(); treeText.isNotEmpty() && treeText.getNumBytesAsUTF8() <= maxPropertyTreeBytes)
        if (const auto xml = SafeParse::parseXml (treeText); xml != nullptr && xml->hasTagName (treeType.toString()) && countElements (*xml) <= maxPropertyTreeElements)
            contents.propertyTree = juce::ValueTree::fromXml (*xml);

    return contents;
}

void SessionStateCodec::removeLegacySpectrogramEnabledFromApvtsState (juce::ValueTree tree)
{
    if (! tree.isValid())
        return;

    tree.removeProperty (legacySpectrogramSwitch, nullptr);

    for (auto i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);

        if (child.getProperty (idProperty).toString() == legacySpectrogramSwitch.toString())
            tree.removeChild (i, nullptr);
        else
            removeLegacySpectrogramEnabledFromApvtsState (child);
    }
}

} // namespace ostrel
