#pragma once

#include "services/CrashInfo.h"
#include "services/RequestCanceller.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace ostrel
{

/** What a crash send says about where it comes from; copied into each send. */
struct TelemetryContext
{
    static constexpr const char* defaultEndpoint = "https://eu.i.posthog.com/i/v0/e/";

    juce::String apiKey;
    juce::String distinctId { "test" };
    juce::String sessionId;
    juce::String plugin { "Korvane" };
    juce::String pluginVersion;
    juce::String endpoint { defaultEndpoint };
};

struct CrashSendResult
{
    bool success = false;
    juce::String errorMessage; ///< empty on success
};

/**
    Sends crash summaries as "$exception" events on one background worker, up to three attempts
    each, and hands each result back on the message thread. Also runs other fire-and-forget
    requests (the usage event) on the same worker, so the window never waits for the network.

    Destroying the client is quick (well under half a second) even while a request hangs: queued
    work is dropped, the waits between attempts end, the transfer in flight is cancelled, and no
    completion reaches anybody afterwards. A worker still caught in the framework's network wait
    is joined on a thread of its own instead of the message thread.
*/
class TelemetryClient
{
public:
    using Completion = std::function<void (const CrashSendResult&)>;
    using Request = std::function<void (RequestCanceller&)>;

    static constexpr int connectionTimeoutMs = 2000;
    static constexpr int maxAttempts = 3;
    static constexpr int maxTextLength = 80;
    static constexpr int maxErrorLength = 120;

    /** Message thread. */
    TelemetryClient();

    /** Message thread. Returns within shutdownGraceMs plus a little; see the class comment. */
    ~TelemetryClient();

    /** Message thread. Queues one send and returns at once; the completion runs later on the
        message thread, unless this client has been destroyed by then. */
    void sendException (const CrashInfo& crash, const TelemetryContext& context, Completion completion);

    /** Message thread. Queues a request that reports to nobody; it is given the canceller that
        stops it when this client goes away. */
    void queueRequest (Request request);

    /** Any thread, blocking: the attempts of one crash send. */
    static CrashSendResult performSend (const CrashInfo& crash, const TelemetryContext& context, RequestCanceller& canceller);

    /** The "$exception" event as sent: valid JSON, key order fixed, with no home folder, user name
        or control character in the crash texts. */
    static juce::String makeExceptionBody (const CrashInfo& crash, const TelemetryContext& context);

    /** How long destruction waits for the worker before leaving it to finish on its own. */
    static constexpr int shutdownGraceMs = 250;

private:
    class SendJob;
    class RequestJob;
    struct Shared;

    std::shared_ptr<Shared> shared;
    std::unique_ptr<juce::ThreadPool> pool;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TelemetryClient)
};

} // namespace ostrel
