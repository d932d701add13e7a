#include "persistence/ArrPersistence.h"

#include "persistence/SafeParse.h"

namespace ostrel
{
namespace
{
constexpr int maxDecimalPlaces = 15;
}

juce::Result ArrPersistence::saveToFile (const ProjectState& state, const juce::File& file) const
{
    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory())
    {
        const auto created = folder.createDirectory();

        if (created.failed())
            return juce::Result::fail ("Unable to create destination folder: " + created.getErrorMessage());
    }

    const auto text = juce::JSON::toString (state.toJson(), true, maxDecimalPlaces);

    // The framework would delete an empty folder standing at the target path to put the file there.
    if (file.isDirectory() || ! file.replaceWithText (text, false, false, "\r\n"))
        return juce::Result::fail ("Failed to write project file");

    return juce::Result::ok();
}

juce::Result ArrPersistence::loadFromFile (ProjectState& state, const juce::File& file) const
{
    if (! file.existsAsFile())
        return juce::Result::fail ("Project file not found");

    const auto json = SafeParse::parseJson (file.loadFileAsString());

    if (json.isVoid())
        return juce::Result::fail ("Failed to parse project JSON");

    return state.applyJson (json);
}

} // namespace ostrel
