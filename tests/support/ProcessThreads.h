#pragma once

#include <juce_core/juce_core.h>

#include <set>

namespace ostrel::test
{

/** Linux: the ids of this process's threads of the given name, as a profiler shows them. */
inline std::set<juce::String> threadsNamed (const juce::String& name)
{
    std::set<juce::String> ids;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            ids.insert (task.getFileName());

    return ids;
}

} // namespace ostrel::test
