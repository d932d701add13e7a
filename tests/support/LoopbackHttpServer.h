#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace ostrel::test
{

/**
    A real HTTP/1.1 server on 127.0.0.1, on a port the system picks, inside the test process. Each
    connection is answered with the next reply of its script (the last reply repeats) and then
    closed; every request is recorded with the time it arrived. One connection at a time.
*/
class LoopbackHttpServer : private juce::Thread
{
public:
    struct Reply
    {
        enum class Ending
        {
            normal,
            closeWithoutReply, ///< the connection is dropped once the request is in
            truncatedBody      ///< the headers promise more body than is sent before the close
        };

        Reply (int statusCode = 200, juce::String replyBody = {}, int holdMs = 0, Ending howItEnds = Ending::normal, juce::String headerLines = {})
            : status (statusCode)
            , body (std::move (replyBody))
            , delayMs (holdMs)
            , ending (howItEnds)
            , extraHeaders (std::move (headerLines))
        {
        }

        int status;
        juce::String body;
        int delayMs; ///< how long the request is held before the answer; ends early if the client leaves
        Ending ending;
        juce::String extraHeaders; ///< whole header lines, each ending in CR LF
    };

    struct Request
    {
        juce::String head; ///< request line and headers, as received
        juce::String method, target, body;
        juce::StringPairArray headers; ///< names in lower case
        double receivedAtMs = 0;       ///< juce::Time::getMillisecondCounterHiRes
        bool clientLeftEarly = false;  ///< the client closed the connection while the request was held
    };

    /** Answers every request with 200 and an empty body. */
    LoopbackHttpServer();
    explicit LoopbackHttpServer (std::vector<Reply> script);
    ~LoopbackHttpServer() override;

    int getPort() const noexcept { return port; }

    /** "http://127.0.0.1:<port>" followed by the path. */
    juce::String url (const juce::String& path) const;

    std::vector<Request> getRequests() const;
    int getConnectionCount() const;

    /** True once the given number of connections has been dealt with (answered, dropped or left by
        the client) within the time. */
    bool waitForFinishedConnections (int count, int timeoutMs) const;

private:
    void run() override;
    void serve (juce::StreamingSocket& client, const Reply& reply);

    juce::StreamingSocket listener;
    int port = 0;
    const std::vector<Reply> script;

    juce::CriticalSection lock; // guards requests and the counts
    std::vector<Request> requests;
    int connections = 0;
    int finished = 0;
    juce::WaitableEvent connectionFinished;
};

} // namespace ostrel::test
