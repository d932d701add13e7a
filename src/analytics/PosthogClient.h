#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{
class RequestCanceller;
}

/**
    Sends plain usage events ("plugin_opened") with free-form properties to the analytics
    service's capture endpoint: one attempt, outcome only logged. Build it only with the user's
    consent: construction reads, or creates, the anonymous id. Copyable, so a request can carry it
    to the telemetry worker.
*/
class PosthogClient
{
public:
    static constexpr const char* defaultEndpoint = "https://us.i.posthog.com/capture/";
    static constexpr int connectionTimeoutMs = 5000;

    /** Message thread. With an empty key nothing is ever sent and no id is created. */
    explicit PosthogClient (juce::String apiKey, juce::String endpoint = defaultEndpoint);

    /** Any thread, blocking. Nothing without a key or an event name; the canceller, if given,
        stops the request from another thread. Logs neither key nor body. */
    void sendEvent (const juce::String& eventName, const juce::NamedValueSet& properties, ostrel::RequestCanceller* canceller = nullptr) const;

    /** Any thread. The event as sent: valid JSON, "distinct_id" first among the properties. */
    juce::String makeEventBody (const juce::String& eventName, const juce::NamedValueSet& properties) const;

    const juce::String& getDistinctId() const noexcept { return distinctId; }

    /** The file that keeps the anonymous id ("posthogDistinctId"): Korvane.settings among the
        user's application settings. */
    static juce::File anonymousIdFile();

private:
    juce::String apiKey, endpoint, distinctId;

    JUCE_LEAK_DETECTOR (PosthogClient)
};
