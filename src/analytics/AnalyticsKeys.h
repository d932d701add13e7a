#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{

/** Any thread. The analytics project key this build was configured with (the CMake cache variable
    KORVANE_POSTHOG_PROJECT_KEY); empty unless a release build sets it, so developer and test builds
    send nothing. */
juce::String analyticsProjectKey();

/** Any thread. The key for crash summaries: "KORVANE_POSTHOG_API_KEY" from the environment
    (trimmed), else the build's project key. The generic "POSTHOG_API_KEY" is never read: it may
    hold another project's secret. */
juce::String loadPosthogApiKey();

} // namespace ostrel
