#include "services/TelemetryClient.h"

#include "services/CrashDetector.h"
#include "services/JsonPost.h"
#include "services/PersonalData.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace ostrel
{
namespace
{
juce::String trimmed (const juce::String& text, int maxLength)
{
    return CrashDetector::truncate (text, maxLength);
}

juce::String systemOsLabel()
{
    const auto name = trimmed (PersonalData::blankControlCharacters (juce::SystemStats::getOperatingSystemName()), 60);
    return name.isNotEmpty() ? name : "Unknown";
}

juce::String cpuLabel()
{
    auto label = juce::SystemStats::getCpuModel().trim();

    if (label.isEmpty())
        label = juce::SystemStats::getCpuVendor().trim();

    if (label.isEmpty())
        label = "Unknown CPU";

    return trimmed (PersonalData::blankControlCharacters (label), 60);
}

juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();

    for (const auto& [key, value] : properties)
        object->setProperty (key, value);

    return juce::var (object);
}

juce::var makeFramesArray (const CrashInfo& crash, const std::function<juce::String (const juce::String&)>& clean)
{
    juce::Array<juce::var> frames;

    for (size_t i = 0; i < juce::jmin ((size_t) CrashDetector::maxFrames, crash.frames.size()); ++i)
    {
        const auto& frame = crash.frames[i];
        const auto function = trimmed (clean (frame.function), TelemetryClient::maxTextLength);

        if (function.isEmpty())
            continue;

        auto* object = new juce::DynamicObject();
        object->setProperty ("platform", "custom");
        object->setProperty ("lang", "cpp");
        object->setProperty ("function", function);

        // The file name only: folders name the user and the machine, and grouping does not use them.
        if (const auto file = trimmed (clean (CrashDetector::filenameFromPath (frame.filename)), TelemetryClient::maxTextLength); file.isNotEmpty())
            object->setProperty ("filename", file);

        if (frame.lineNumber > 0)
            object->setProperty ("lineno", frame.lineNumber);

        object->setProperty ("in_app", frame.inApp);
        frames.add (juce::var (object));
    }

    if (frames.isEmpty())
    {
        const auto type = trimmed (clean (crash.exceptionType), TelemetryClient::maxTextLength);
        frames.add (makeObject ({ { "platform", "custom" }, { "lang", "cpp" }, { "function", type.isNotEmpty() ? type : "Unknown" }, { "in_app", true } }));
    }

    return frames;
}

bool namesAnError (const juce::String& body)
{
    const auto lower = body.toLowerCase();

    for (const auto* word : { "error", "not found", "unauthorized", "forbidden" })
        if (lower.contains (word))
            return true;

    return false;
}

CrashSendResult judge (const JsonPost::Response& response)
{
    if (! response.connected)
        return { false, "Unable to reach telemetry endpoint" };

    if (response.status < 200 || response.status > 299)
        return { false, "Telemetry endpoint answered HTTP " + juce::String (response.status) };

    if (! response.complete)
        return { false, "Incomplete answer from telemetry endpoint" };

    if (namesAnError (response.body))
        return { false, trimmed (response.body, TelemetryClient::maxErrorLength) };

    return { true, {} };
}

/** Pools whose worker was still inside a network wait when their client went away. The count lets
    the library wait for them before it is unloaded, so no worker runs code that is being unmapped. */
struct ClosingPools
{
    std::atomic<int> count { 0 };

    ~ClosingPools()
    {
        for (int i = 0; i < 300 && count.load() > 0; ++i)
            juce::Thread::sleep (10);
    }
};

/** The framework names a pool's threads "Pool"; a profiler should show whose this one is. */
void nameWorkerThread()
{
    juce::Thread::setCurrentThreadName ("KorvaneSend");
}

void joinElsewhere (std::unique_ptr<juce::ThreadPool> pool)
{
    // Built on first use, after the framework's network statics, so it is destroyed (and waits)
    // before they are.
    static ClosingPools closing;
    ++closing.count;

    std::shared_ptr<juce::ThreadPool> owned (std::move (pool));

    // Every transfer below is a move, so the pool is destroyed on the new thread, not this one.
    if (! juce::Thread::launch ([retired = std::move (owned)]() mutable {
            retired.reset();
            --closing.count;
        }))
        --closing.count; // no thread: the pool was joined here after all
}
} // namespace

struct TelemetryClient::Shared
{
    RequestCanceller canceller;
    std::atomic<bool> open { true }; ///< false once the client is gone: completions reach nobody
};

class TelemetryClient::SendJob : public juce::ThreadPoolJob
{
public:
    SendJob (std::shared_ptr<Shared> sharedState, const CrashInfo& crashToSend, const TelemetryContext& contextToUse, Completion completion)
        : juce::ThreadPoolJob ("TelemetrySendJob")
        , shared (std::move (sharedState))
        , crash (crashToSend)
        , context (contextToUse)
        , callback (std::move (completion))
    {
    }

    Completion takeCallback() const { return callback; }

    JobStatus runJob() override
    {
        nameWorkerThread();
        notifyCompletion (performSend (crash, context, shared->canceller));
        return jobHasFinished;
    }

private:
    /** Worker thread. The result reaches the callback on the message thread, and only while the
        client that queued it still exists. */
    void notifyCompletion (const CrashSendResult& result)
    {
        if (auto completion = takeCallback())
            juce::MessageManager::callAsync ([state = shared, completion = std::move (completion), result] {
                if (state->open.load())
                    completion (result);
            });
    }

    std::shared_ptr<Shared> shared;
    const CrashInfo crash;
    const TelemetryContext context;
    const Completion callback;
};

class TelemetryClient::RequestJob : public juce::ThreadPoolJob
{
public:
    RequestJob (std::shared_ptr<Shared> sharedState, Request requestToRun)
        : juce::ThreadPoolJob ("TelemetryRequestJob")
        , shared (std::move (sharedState))
        , request (std::move (requestToRun))
    {
    }

    JobStatus runJob() override
    {
        nameWorkerThread();
        request (shared->canceller);
        return jobHasFinished;
    }

private:
    std::shared_ptr<Shared> shared;
    const Request request;
};

TelemetryClient::TelemetryClient()
    : shared (std::make_shared<Shared>())
    , pool (std::make_unique<juce::ThreadPool> (1))
{
}

TelemetryClient::~TelemetryClient()
{
    shared->open.store (false);
    shared->canceller.cancel();

    // The framework's curl loop notices a cancelled transfer only when its socket wait ends, up to
    // a second later; the window does not wait for that.
    if (! pool->removeAllJobs (true, shutdownGraceMs))
        joinElsewhere (std::move (pool));
}

void TelemetryClient::sendException (const CrashInfo& crash, const TelemetryContext& context, Completion completion)
{
    pool->addJob (new SendJob (shared, crash, context, std::move (completion)), true);
}

void TelemetryClient::queueRequest (Request request)
{
    pool->addJob (new RequestJob (shared, std::move (request)), true);
}

CrashSendResult TelemetryClient::performSend (const CrashInfo& crash, const TelemetryContext& context, RequestCanceller& canceller)
{
    if (context.apiKey.isEmpty())
        return { false, "Missing PostHog API key" };

    if (! JsonPost::isAllowedEndpoint (context.endpoint))
        return { false, "Telemetry endpoint must use https" };

    const auto body = makeExceptionBody (crash, context);
    CrashSendResult result { false, "Send cancelled" };

    for (int attempt = 0; attempt < maxAttempts && ! canceller.isCancelled(); ++attempt)
    {
        // 200 ms after the first failure, 400 ms after the second; closing the window ends the wait.
        if (attempt > 0 && ! canceller.wait (200 * attempt))
            break;

        result = judge (JsonPost::send (context.endpoint, body, connectionTimeoutMs, &canceller));

        if (result.success)
            break;
    }

    return result;
}

juce::String TelemetryClient::makeExceptionBody (const CrashInfo& crash, const TelemetryContext& context)
{
    const auto personal = PersonalData::ofThisUser();
    const auto clean = [&personal] (const juce::String& text) { return PersonalData::blankControlCharacters (personal.scrub (text)); };
    const auto plain = [] (const juce::String& text) { return PersonalData::blankControlCharacters (text); };

    const auto exception = makeObject ({
        { "type", trimmed (clean (crash.exceptionType), maxTextLength) },
        { "value", trimmed (clean (crash.message), maxTextLength) },
        { "mechanism", makeObject ({ { "handled", false }, { "synthetic", false } }) },
        { "stacktrace", makeObject ({ { "type", "raw" }, { "frames", makeFramesArray (crash, clean) } }) },
    });

    const auto properties = makeObject ({
        { "distinct_id", plain (context.distinctId.isNotEmpty() ? context.distinctId : "test") },
        { "plugin", plain (context.plugin) },
        { "plugin_version", plain (context.pluginVersion) },
        { "os", systemOsLabel() },
        { "daw", "Unknown" },
        { "gpu", "unsupported" },
        { "cpu", cpuLabel() },
        { "session_id", plain (context.sessionId) },
        { "$exception_fingerprint", plain (crash.fingerprint) },
        { "$exception_list", juce::Array<juce::var> { exception } },
    });

    return juce::JSON::toString (makeObject ({ { "api_key", plain (context.apiKey) }, { "event", "$exception" }, { "properties", properties } }), false, 15);
}

} // namespace ostrel
