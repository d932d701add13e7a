// The usage event: its body, its anonymous id, and that without a key nothing leaves the machine.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "analytics/AnalyticsKeys.h"
#include "analytics/PosthogClient.h"
#include "services/TelemetryClient.h"
#include "support/JsonKeys.h"
#include "support/LoopbackHttpServer.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"

using ostrel::test::keysOf;

namespace
{
using ostrel::test::LoopbackHttpServer;

/** A home folder of the test's own, so the anonymous id never lands in the real one. */
struct TemporaryHome : public ::testing::Test
{
    ostrel::test::TempFolder home;
    ostrel::test::ScopedEnvironment homeVariable { "HOME", home.get().getFullPathName().toRawUTF8() };
};

juce::NamedValueSet openedProperties()
{
    juce::NamedValueSet properties;
    properties.set ("os_name", "Linux");
    properties.set ("host_binary", "Host\x07");
    properties.set ("plugin_format", "VST3");
    properties.set ("version", "2.2.0");
    return properties;
}

} // namespace

TEST_F (TemporaryHome, SendsOneEventWithTheStoredAnonymousId)
{
    LoopbackHttpServer server;
    const PosthogClient client ("phc_usagekey", server.url ("/capture/"));

    const auto idFile = PosthogClient::anonymousIdFile();
    ASSERT_TRUE (idFile.isAChildOf (home.get()));
    ASSERT_TRUE (idFile.existsAsFile());
    EXPECT_EQ (client.getDistinctId().length(), 32); // undashed
    EXPECT_EQ (PosthogClient ("phc_usagekey", server.url ("/capture/")).getDistinctId(), client.getDistinctId());

    client.sendEvent ("plugin_opened", openedProperties());

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].target, "/capture/");
    EXPECT_EQ (requests[0].headers["content-type"], "application/json");

    const auto body = juce::JSON::parse (requests[0].body);
    EXPECT_EQ (keysOf (body), juce::StringArray ({ "api_key", "event", "properties", "timestamp" }));
    EXPECT_EQ (body["api_key"].toString(), "phc_usagekey");
    EXPECT_EQ (body["event"].toString(), "plugin_opened");
    EXPECT_EQ (keysOf (body["properties"]), juce::StringArray ({ "distinct_id", "os_name", "host_binary", "plugin_format", "version" }));
    EXPECT_EQ (body["properties"]["distinct_id"].toString(), client.getDistinctId());
    EXPECT_EQ (body["properties"]["host_binary"].toString(), "Host "); // a control character is blanked
    EXPECT_FALSE (requests[0].body.contains ("\\a"));
    EXPECT_TRUE (juce::Time::fromISO8601 (body["timestamp"].toString()).toMilliseconds() > 0);
}

TEST_F (TemporaryHome, ADamagedOrImplausibleIdFileGetsANewId)
{
    const auto idFile = PosthogClient::anonymousIdFile();
    const juce::String stored[] = {
        // Nested past any thread's stack in the framework's parser: kept aside, a new file made.
        "<PROPERTIES>" + juce::String::repeatedString ("<VALUE>", 200000) + "</PROPERTIES>",
        // Readable, but no id this writes: replaced in the file.
        "<PROPERTIES><VALUE name=\"posthogDistinctId\" val=\"" + juce::String::repeatedString ("0", 100000) + "\"/></PROPERTIES>",
    };

    for (const auto& text : stored)
    {
        ASSERT_TRUE (idFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (idFile.replaceWithText (text));

        const PosthogClient client ("phc_usagekey", "http://127.0.0.1:9/capture/");
        EXPECT_EQ (client.getDistinctId().length(), 32);
        EXPECT_EQ (PosthogClient ("phc_usagekey", "http://127.0.0.1:9/capture/").getDistinctId(), client.getDistinctId());
    }

    EXPECT_EQ (idFile.getSiblingFile ("Korvane.settings.damaged").loadFileAsString(), stored[0]);
}

TEST_F (TemporaryHome, WithoutAKeyNothingIsSentAndNoIdIsMade)
{
    LoopbackHttpServer server;
    const PosthogClient client ({}, server.url ("/capture/"));

    client.sendEvent ("plugin_opened", openedProperties());
    EXPECT_EQ (server.getConnectionCount(), 0);
    EXPECT_FALSE (PosthogClient::anonymousIdFile().exists());
    EXPECT_TRUE (client.getDistinctId().isEmpty());

    // Test builds carry no project key, and the crash key never comes from the generic variable.
    const ostrel::test::ScopedEnvironment ours ("KORVANE_POSTHOG_API_KEY", nullptr);
    const ostrel::test::ScopedEnvironment generic ("POSTHOG_API_KEY", "phc_someoneelse");
    EXPECT_EQ (ostrel::analyticsProjectKey(), "");
    EXPECT_EQ (ostrel::loadPosthogApiKey(), "");

    const ostrel::test::ScopedEnvironment set ("KORVANE_POSTHOG_API_KEY", "  phc_crashkey \n");
    EXPECT_EQ (ostrel::loadPosthogApiKey(), "phc_crashkey");
}

TEST_F (TemporaryHome, RunsOnTheTelemetryWorkerWithoutHoldingTheCaller)
{
    LoopbackHttpServer server ({ LoopbackHttpServer::Reply { 200, "{}", 1000 } });
    const PosthogClient client ("phc_usagekey", server.url ("/capture/"));
    ostrel::TelemetryClient telemetry;

    telemetry.queueRequest ([client, properties = openedProperties()] (ostrel::RequestCanceller& canceller) {
        client.sendEvent ("plugin_opened", properties, &canceller);
    });

    EXPECT_FALSE (server.waitForFinishedConnections (1, 0)) << "the caller went on while the server held the request";
    EXPECT_TRUE (server.waitForFinishedConnections (1, 5000));
    ASSERT_EQ (server.getRequests().size(), 1u);
    EXPECT_FALSE (server.getRequests()[0].clientLeftEarly);
}
