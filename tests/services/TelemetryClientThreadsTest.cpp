// Crash summaries: the "$exception" body, the sends against a real HTTP server on 127.0.0.1, and
// closing the window in the middle of a send.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "services/TelemetryClient.h"
#include "support/JsonKeys.h"
#include "support/LoopbackHttpServer.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"
#include "support/TimeBounds.h"

#include <optional>

using ostrel::test::keysOf;

namespace
{
using ostrel::CrashInfo;
using ostrel::CrashSendResult;
using ostrel::TelemetryClient;
using ostrel::TelemetryContext;
using ostrel::test::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

CrashInfo crashWithFrames (int count)
{
    CrashInfo crash;
    crash.exceptionType = "SIGSEGV";
    crash.message = "bad access";
    crash.fingerprint = "ae60b783d8e98ec6";

    for (int i = 0; i < count; ++i)
    {
        ostrel::CrashStackFrame frame;
        frame.function = "function" + juce::String (i);
        frame.filename = i % 2 == 0 ? "src/file" + juce::String (i) + ".cpp" : juce::String();
        frame.lineNumber = i % 3;
        frame.inApp = i == 0;
        crash.frames.push_back (frame);
    }

    return crash;
}

TelemetryContext contextFor (const juce::String& endpoint)
{
    TelemetryContext context;
    context.apiKey = "phc_testkey";
    context.distinctId = "11111111-2222-4333-8444-555555555555";
    context.sessionId = "66666666-7777-4888-9999-000000000000";
    context.pluginVersion = "2.2.0";
    context.endpoint = endpoint;
    return context;
}

juce::var parse (const juce::String& body)
{
    auto json = juce::JSON::parse (body);
    EXPECT_TRUE (json.isObject()) << body;
    return json;
}

juce::var exceptionOf (const juce::var& body)
{
    return body["properties"]["$exception_list"][0];
}

const juce::Array<juce::var>& framesOf (const juce::var& body)
{
    static const juce::Array<juce::var> none;
    const auto* frames = exceptionOf (body)["stacktrace"]["frames"].getArray();
    return frames != nullptr ? *frames : none;
}

/** JSON allows only these after a backslash; the framework writes "\a" for a bell, for example. */
bool hasOnlyJsonEscapes (const juce::String& body)
{
    for (auto p = body.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p == '\\')
        {
            ++p;

            if (p.isEmpty() || ! juce::String ("\"\\/bfnrtu").containsChar (*p))
                return false;
        }
    }

    return true;
}
} // namespace

TEST (TelemetryClientBody, KeepsTheKeyOrderAndTheFieldsOfTheEvent)
{
    const auto body = parse (TelemetryClient::makeExceptionBody (crashWithFrames (4), contextFor (TelemetryContext::defaultEndpoint)));

    EXPECT_EQ (keysOf (body), juce::StringArray ({ "api_key", "event", "properties" }));
    EXPECT_EQ (body["api_key"].toString(), "phc_testkey");
    EXPECT_EQ (body["event"].toString(), "$exception");

    const auto properties = body["properties"];
    EXPECT_EQ (keysOf (properties), juce::StringArray ({ "distinct_id", "plugin", "plugin_version", "os", "daw", "gpu", "cpu", "session_id",
                                                         "$exception_fingerprint", "$exception_list" }));
    EXPECT_EQ (properties["distinct_id"].toString(), "11111111-2222-4333-8444-555555555555");
    EXPECT_EQ (properties["plugin"].toString(), "Korvane");
    EXPECT_EQ (properties["plugin_version"].toString(), "2.2.0");
    EXPECT_EQ (properties["os"].toString(), juce::SystemStats::getOperatingSystemName().substring (0, 60));
    EXPECT_EQ (properties["daw"].toString(), "Unknown");
    EXPECT_EQ (properties["gpu"].toString(), "unsupported");
    EXPECT_TRUE (properties["cpu"].toString().isNotEmpty());
    EXPECT_EQ (properties["session_id"].toString(), "66666666-7777-4888-9999-000000000000");
    EXPECT_EQ (properties["$exception_fingerprint"].toString(), "ae60b783d8e98ec6");

    const auto exception = exceptionOf (body);
    EXPECT_EQ (keysOf (exception), juce::StringArray ({ "type", "value", "mechanism", "stacktrace" }));
    EXPECT_EQ (exception["type"].toString(), "SIGSEGV");
    EXPECT_EQ (exception["value"].toString(), "bad access");
    EXPECT_TRUE (exception["mechanism"]["handled"].isBool());
    EXPECT_FALSE ((bool) exception["mechanism"]["handled"]);
    EXPECT_FALSE ((bool) exception["mechanism"]["synthetic"]);
    EXPECT_EQ (exception["stacktrace"]["type"].toString(), "raw");

    // Optional keys: a file name only when there is one, a line only when it is above 0.
    const auto& frames = framesOf (body);
    ASSERT_EQ (frames.size(), 4);
    EXPECT_EQ (keysOf (frames[0]), juce::StringArray ({ "platform", "lang", "function", "filename", "in_app" }));
    EXPECT_EQ (keysOf (frames[1]), juce::StringArray ({ "platform", "lang", "function", "lineno", "in_app" }));
    EXPECT_EQ (keysOf (frames[2]), juce::StringArray ({ "platform", "lang", "function", "filename", "lineno", "in_app" }));
    EXPECT_EQ (frames[0]["platform"].toString(), "custom");
    EXPECT_EQ (frames[0]["lang"].toString(), "cpp");
    EXPECT_EQ (frames[0]["filename"].toString(), "file0.cpp"); // the folders stay home
    EXPECT_EQ ((int) frames[2]["lineno"], 2);
    EXPECT_TRUE (frames[0]["in_app"].isBool());
    EXPECT_TRUE ((bool) frames[0]["in_app"]);
    EXPECT_FALSE ((bool) frames[1]["in_app"]);
}

TEST (TelemetryClientBody, SelectsTrimsAndFillsIn)
{
    // 25 frames with an empty third: the first 20 are looked at, the empty one is skipped.
    auto crash = crashWithFrames (25);
    crash.frames[2].function = "   ";
    auto context = contextFor (TelemetryContext::defaultEndpoint);
    auto body = parse (TelemetryClient::makeExceptionBody (crash, context));
    ASSERT_EQ (framesOf (body).size(), 19);
    EXPECT_EQ (framesOf (body)[2]["function"].toString(), "function3");
    EXPECT_EQ (framesOf (body)[18]["function"].toString(), "function19");

    // Trimming: 100 characters become 77 and "...".
    crash.message = juce::String::repeatedString ("m", 100);
    crash.exceptionType = "  " + juce::String::repeatedString ("t", 80) + "  ";
    crash.frames[0].function = juce::String::repeatedString ("f", 81);
    body = parse (TelemetryClient::makeExceptionBody (crash, context));
    EXPECT_EQ (exceptionOf (body)["value"].toString(), juce::String::repeatedString ("m", 77) + "...");
    EXPECT_EQ (exceptionOf (body)["type"].toString(), juce::String::repeatedString ("t", 80));
    EXPECT_EQ (framesOf (body)[0]["function"].toString(), juce::String::repeatedString ("f", 77) + "...");

    // Defaults: no distinct id reads "test"; no frame worth sending leaves one naming the type.
    context.distinctId = {};
    crash.frames.clear();
    crash.exceptionType = "std::bad_alloc";
    body = parse (TelemetryClient::makeExceptionBody (crash, context));
    EXPECT_EQ (body["properties"]["distinct_id"].toString(), "test");
    ASSERT_EQ (framesOf (body).size(), 1);
    EXPECT_EQ (keysOf (framesOf (body)[0]), juce::StringArray ({ "platform", "lang", "function", "in_app" }));
    EXPECT_EQ (framesOf (body)[0]["function"].toString(), "std::bad_alloc");
    EXPECT_TRUE ((bool) framesOf (body)[0]["in_app"]);

    crash.exceptionType = {};
    body = parse (TelemetryClient::makeExceptionBody (crash, context));
    EXPECT_EQ (framesOf (body)[0]["function"].toString(), "Unknown");
}

TEST (TelemetryClientBody, IsValidJsonWithoutControlCharactersHomeFolderOrUserName)
{
    ostrel::test::TempFolder home;
    const ostrel::test::ScopedEnvironment homeVariable ("HOME", home.get().getFullPathName().toRawUTF8());
    const ostrel::test::ScopedEnvironment userVariable ("USER", "kovalainen");
    const auto homePath = home.get().getFullPathName();

    auto crash = crashWithFrames (2);
    crash.exceptionType = "Bell\a Back\b Feed\f Tab\t";
    crash.message = "Crash in " + homePath + "/Music/session.wav\x01 for user Kovalainen\r\nnext line\x1f";
    crash.frames[0].function = homePath + "/dev/Korvane/src/Engine.cpp:42";
    crash.frames[0].filename = homePath + "/dev/Korvane/src/Engine.cpp";
    crash.frames[1].function = "kovalainen::helper\x07";

    const auto text = TelemetryClient::makeExceptionBody (crash, contextFor (TelemetryContext::defaultEndpoint));
    EXPECT_TRUE (hasOnlyJsonEscapes (text)) << text;
    EXPECT_FALSE (text.contains (homePath)) << text;
    EXPECT_FALSE (text.containsIgnoreCase ("kovalainen")) << text;

    const auto body = parse (text);
    EXPECT_EQ (exceptionOf (body)["type"].toString(), "Bell  Back  Feed  Tab");
    EXPECT_EQ (exceptionOf (body)["value"].toString(), "Crash in ~/Music/session.wav  for user <user>  next line");
    EXPECT_EQ (framesOf (body)[0]["function"].toString(), "~/dev/Korvane/src/Engine.cpp:42");
    EXPECT_EQ (framesOf (body)[0]["filename"].toString(), "Engine.cpp");
    EXPECT_EQ (framesOf (body)[1]["function"].toString(), "<user>::helper");
}

TEST (TelemetryClientSend, AgainstALoopbackServer)
{
    const juce::String errorBody = "Error: " + juce::String::repeatedString ("invalid payload ", 10);

    struct Row
    {
        const char* name;
        std::vector<Reply> script;
        bool withKey;
        bool success;
        juce::String message;
        int requests;
    };

    const Row rows[] = {
        { "200", { Reply { 200, R"({"status":"Ok"})" } }, true, true, {}, 1 },
        { "200 empty", { Reply { 200, {} } }, true, true, {}, 1 },
        { "error body", { Reply { 200, errorBody } }, true, false, errorBody.substring (0, 117) + "...", 3 },
        { "unauthorized body", { Reply { 401, "unauthorized" }, Reply { 200, R"({"status":"Ok"})" } }, true, true, {}, 2 },
        { "500 empty", { Reply { 500, {} } }, true, false, "Telemetry endpoint answered HTTP 500", 3 },
        { "302", { Reply { 302, {}, 0, Reply::Ending::normal, "Location: /elsewhere\r\n" } }, true, false, "Telemetry endpoint answered HTTP 302", 3 },
        { "truncated", { Reply { 200, "{}", 0, Reply::Ending::truncatedBody } }, true, false, "Incomplete answer from telemetry endpoint", 3 },
        { "dropped", { Reply { 200, "{}", 0, Reply::Ending::closeWithoutReply } }, true, false, "Unable to reach telemetry endpoint", 3 },
        { "no key", { Reply {} }, false, false, "Missing PostHog API key", 0 },
    };

    const auto crash = crashWithFrames (3);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        LoopbackHttpServer server (row.script);
        auto context = contextFor (server.url ("/i/v0/e/"));

        if (! row.withKey)
            context.apiKey = {};

        std::optional<CrashSendResult> result;
        bool onMessageThread = false;
        TelemetryClient client;
        client.sendException (crash, context, [&] (const CrashSendResult& r) {
            result = r;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        });

        ASSERT_TRUE (ostrel::test::pumpMessagesUntil ([&] { return result.has_value(); }, 20000));
        EXPECT_TRUE (onMessageThread);
        EXPECT_EQ (result->success, row.success);
        EXPECT_EQ (result->errorMessage, row.message);

        const auto requests = server.getRequests();
        ASSERT_EQ ((int) requests.size(), row.requests);
        EXPECT_EQ (server.getConnectionCount(), row.requests);

        for (const auto& request : requests)
        {
            EXPECT_EQ (request.method, "POST");
            EXPECT_EQ (request.target, "/i/v0/e/"); // never "/elsewhere"
            EXPECT_EQ (request.headers["content-type"], "application/json");
            EXPECT_EQ (request.body, TelemetryClient::makeExceptionBody (crash, context));
        }

        // Three attempts wait 200 and 400 ms between them.
        if (row.requests == 3)
        {
            EXPECT_GE (requests[2].receivedAtMs - requests[0].receivedAtMs, 600.0);
        }
    }
}

TEST (TelemetryClientSend, RefusedConnectionsAndPlainHttpElsewhereFail)
{
    int closedPort = 0;
    {
        LoopbackHttpServer gone;
        closedPort = gone.getPort();
    }

    struct Row
    {
        juce::String endpoint;
        const char* message;
    };

    const Row rows[] = {
        { "http://127.0.0.1:" + juce::String (closedPort) + "/i/v0/e/", "Unable to reach telemetry endpoint" },
        { "http://telemetry.invalid/i/v0/e/", "Telemetry endpoint must use https" },
    };

    for (const auto& row : rows)
    {
        ostrel::RequestCanceller canceller;
        const auto result = TelemetryClient::performSend (crashWithFrames (1), contextFor (row.endpoint), canceller);
        EXPECT_FALSE (result.success) << row.endpoint;
        EXPECT_EQ (result.errorMessage, row.message);
    }
}

TEST (TelemetryClientSend, ClosingDuringASendIsQuickAndReportsToNobody)
{
    struct Case
    {
        const char* name;
        Reply reply;
        int requestsBeforeClosing;
    };

    const Case cases[] = {
        { "request held by the server", Reply { 200, "{}", 10000 }, 1 },
        { "waiting between attempts", Reply { 500, {} }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoopbackHttpServer server ({ c.reply });
        bool called = false;

        auto client = std::make_unique<TelemetryClient>();
        client->sendException (crashWithFrames (2), contextFor (server.url ("/i/v0/e/")), [&] (const CrashSendResult&) { called = true; });
        // A second send waits behind the first and is dropped with it.
        client->sendException (crashWithFrames (1), contextFor (server.url ("/i/v0/e/")), [&] (const CrashSendResult&) { called = true; });

        ASSERT_TRUE (ostrel::test::pumpMessagesUntil ([&] { return (int) server.getRequests().size() >= c.requestsBeforeClosing; }, 5000));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        client.reset();

        if (ostrel::test::timeBoundsHold)
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 500.0);

        ostrel::test::pumpMessagesFor (300);
        EXPECT_FALSE (called);

        // The worker lets go of the connection soon after, on its own.
        EXPECT_TRUE (server.waitForFinishedConnections (server.getConnectionCount(), 3000));
        EXPECT_EQ (server.getRequests().size(), 1u) << "no attempt after closing";
    }
}
