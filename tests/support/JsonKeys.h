#pragma once

#include <juce_core/juce_core.h>

namespace ostrel::test
{

/** The property names of a JSON object in their order; empty for anything else. */
inline juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());

    return keys;
}

} // namespace ostrel::test
