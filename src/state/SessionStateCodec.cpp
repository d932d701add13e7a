#include "state/SessionStateCodec.h"

#include "persistence/SafeParse.h"

namespace ostrel
{

namespace
{
const juce::Identifier projectKey { "ostrel_state" };
const juce::Identifier propertyTreeKey { "apvts" };
const juce::Identifier legacySpectrogramSwitch { "spectrogramEnabled" };
const juce::Identifier idProperty { "id" };
constexpr int maxDecimalPlaces = 15;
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

    if (bytes == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max() || ! SafeParse::isValidUtf8 (bytes, size))
        return std::nullopt;

    const auto json = SafeParse::parseJson (juce::String::fromUTF8 (bytes, (int) size));
    const auto* blob = json.getDynamicObject();

    if (blob == nullptr)
        return std::nullopt;

    Contents contents;
    contents.project = blob->getProperty (projectKey);

    if (const auto treeText = blob->getProperty (propertyTreeKey).toString(); treeText.isNotEmpty())
        if (const auto xml = SafeParse::parseXml (treeText); xml != nullptr && xml->hasTagName (treeType.toString()))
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
