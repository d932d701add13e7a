#include "analytics/AnalyticsKeys.h"

namespace ostrel
{

juce::String analyticsProjectKey()
{
    return juce::String (KORVANE_POSTHOG_PROJECT_KEY).trim();
}

juce::String loadPosthogApiKey()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("KORVANE_POSTHOG_API_KEY", {}).trim();
    return fromEnvironment.isNotEmpty() ? fromEnvironment : analyticsProjectKey();
}

} // namespace ostrel
