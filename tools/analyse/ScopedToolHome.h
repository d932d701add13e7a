#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

/**
    The window that --png paints keeps per-user files like every window of the plug-in: it reads the
    preferences and stores its opening time as the last launch, which tells the plug-in which crash
    reports are new. This tool is not the user's plug-in, so it runs with a home of its own that
    goes when it ends, with usage data switched off and no analytics key: it never touches the
    user's preferences, settings or documents, and never sends anything.
*/
class ScopedToolHome
{
public:
    ScopedToolHome();
    ~ScopedToolHome();

private:
    const juce::File home;
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedToolHome)
};
