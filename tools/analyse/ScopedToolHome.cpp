#include "ScopedToolHome.h"

#include "services/Preferences.h"

#include <cstdlib>

ScopedToolHome::ScopedToolHome()
    : home (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("korvane-analyse-" + juce::Uuid().toString()))
{
    if (const auto* previousHome = std::getenv ("HOME"))
        previous = previousHome;

    (void) home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    for (const auto* key : { "KORVANE_POSTHOG_API_KEY", "POSTHOG_API_KEY" })
        unsetenv (key);

    (void) ostrel::Preferences().setTelemetryEnabled (false, true);
}

ScopedToolHome::~ScopedToolHome()
{
    if (previous.has_value())
        setenv ("HOME", previous->c_str(), 1);

    (void) home.deleteRecursively();
}
