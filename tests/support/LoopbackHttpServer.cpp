#include "support/LoopbackHttpServer.h"

#include <sys/socket.h>

#include <string>

namespace ostrel::test
{
namespace
{
constexpr int requestTimeoutMs = 5000;
constexpr int pollMs = 10;

juce::String reasonPhrase (int status)
{
    switch (status)
    {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}
} // namespace

LoopbackHttpServer::LoopbackHttpServer()
    : LoopbackHttpServer (std::vector<Reply> (1))
{
}

LoopbackHttpServer::LoopbackHttpServer (std::vector<Reply> replies)
    : juce::Thread ("LoopbackHttpServer")
    , script (std::move (replies))
{
    jassert (! script.empty());

    if (listener.createListener (0, "127.0.0.1"))
        port = listener.getBoundPort();

    startThread();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stopThread (5000);
    listener.close();
}

juce::String LoopbackHttpServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::getRequests() const
{
    const juce::ScopedLock sl (lock);
    return requests;
}

int LoopbackHttpServer::getConnectionCount() const
{
    const juce::ScopedLock sl (lock);
    return connections;
}

bool LoopbackHttpServer::waitForFinishedConnections (int count, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (;;)
    {
        {
            const juce::ScopedLock sl (lock);

            if (finished >= count)
                return true;
        }

        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        connectionFinished.wait (pollMs);
    }
}

void LoopbackHttpServer::run()
{
    while (! threadShouldExit())
    {
        if (listener.waitUntilReady (true, pollMs) != 1)
            continue;

        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

        if (client == nullptr)
            continue;

        int index = 0;
        {
            const juce::ScopedLock sl (lock);
            index = connections++;
        }

        serve (*client, script[(size_t) juce::jmin (index, (int) script.size() - 1)]);
        client->close();

        {
            const juce::ScopedLock sl (lock);
            ++finished;
        }

        connectionFinished.signal();
    }
}

void LoopbackHttpServer::serve (juce::StreamingSocket& client, const Reply& reply)
{
    std::string data;
    size_t headEnd = std::string::npos;
    size_t bodyLength = 0;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + requestTimeoutMs;

    // The head, then as much body as Content-Length says.
    while (! threadShouldExit() && juce::Time::getMillisecondCounterHiRes() < deadline
           && (headEnd == std::string::npos || data.size() < headEnd + 4 + bodyLength))
    {
        const auto ready = client.waitUntilReady (true, pollMs);

        if (ready < 0)
            return;

        if (ready == 0)
            continue;

        char buffer[4096];
        const auto n = client.read (buffer, (int) sizeof (buffer), false);

        if (n <= 0)
            return;

        data.append (buffer, (size_t) n);

        if (headEnd == std::string::npos && (headEnd = data.find ("\r\n\r\n")) != std::string::npos)
        {
            for (const auto& line : juce::StringArray::fromLines (juce::String (data.substr (0, headEnd))))
                if (line.startsWithIgnoreCase ("content-length:"))
                    bodyLength = (size_t) line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        }
    }

    if (headEnd == std::string::npos)
        return;

    Request request;
    request.head = juce::String (data.substr (0, headEnd));
    request.body = juce::String::fromUTF8 (data.data() + headEnd + 4, (int) juce::jmin (bodyLength, data.size() - headEnd - 4));
    request.receivedAtMs = juce::Time::getMillisecondCounterHiRes();

    const auto lines = juce::StringArray::fromLines (request.head);
    request.method = lines[0].upToFirstOccurrenceOf (" ", false, false);
    request.target = lines[0].fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf (" ", false, false);

    for (int i = 1; i < lines.size(); ++i)
        request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase(),
                             lines[i].fromFirstOccurrenceOf (":", false, false).trim());

    size_t index = 0;
    {
        const juce::ScopedLock sl (lock);
        index = requests.size();
        requests.push_back (request);
    }

    // Hold the request; a client that closes its end shows up as readable.
    for (auto heldUntil = juce::Time::getMillisecondCounterHiRes() + reply.delayMs;
         ! threadShouldExit() && juce::Time::getMillisecondCounterHiRes() < heldUntil;)
    {
        if (client.waitUntilReady (true, pollMs) != 0)
        {
            const juce::ScopedLock sl (lock);
            requests[index].clientLeftEarly = true;
            return;
        }
    }

    if (reply.ending == Reply::Ending::closeWithoutReply)
        return;

    const auto body = std::string (reply.body.toRawUTF8());
    const auto promised = body.size() + (reply.ending == Reply::Ending::truncatedBody ? 100 : 0);
    const auto response = "HTTP/1.1 " + std::to_string (reply.status) + " " + reasonPhrase (reply.status).toStdString() + "\r\n"
                          + "Content-Type: application/json\r\nContent-Length: " + std::to_string (promised) + "\r\nConnection: close\r\n"
                          + reply.extraHeaders.toStdString() + "\r\n" + body;
    // No SIGPIPE should the client have gone meanwhile.
    (void) ::send (client.getRawSocketHandle(), response.data(), response.size(), MSG_NOSIGNAL);
}

} // namespace ostrel::test
