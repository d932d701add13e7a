/*
 * Sends one JSON POST and collects the reply. send first checks the URL with isAllowedEndpoint. It
 * then ties the stream to an optional RequestCanceller through Attachment and AbortCheck,
 * connects, and reads the body in chunks up to maxResponseBytes. Last it decides whether the reply
 * arrived complete.
 */
#include "services/JsonPost.h"

#include "persistence/SafeParse.h"
#include "services/RequestCanceller.h"

namespace ostrel
{
namespace
{
/** The framework asks this while the request body goes out; false aborts the transfer. */
struct AbortCheck : public juce::WebInputStream::Listener
{
    explicit AbortCheck (RequestCanceller* c)
        : canceller (c)
    {
    }

    // With no canceller the upload is never aborted.
    bool postDataSendProgress (juce::WebInputStream&, int, int) override { return canceller == nullptr || ! canceller->isCancelled(); }

    RequestCanceller* canceller;
};

/** Keeps the stream registered with the canceller exactly while it exists. */
struct Attachment
{
    Attachment (RequestCanceller* c, juce::WebInputStream& stream)
        : canceller (c)
        , attached (c == nullptr || c->attach (stream))
    {
    }

    ~Attachment()
    {
        if (canceller != nullptr && attached)
            canceller->detach();
    }

    RequestCanceller* canceller;
    // True when there is no canceller. With a canceller, it is true only if attach accepted the
    // stream, and only then is detach called on destruction.
    bool attached;
};
} // namespace

bool JsonPost::isAllowedEndpoint (const juce::String& url)
{
    // Rejects a space, every character below it, DEL and backslash anywhere in the URL.
    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= ' ' || *p == 127 || *p == '\\')
            return false;

    const auto schemeEnd = url.indexOf ("://");

    // Fails both when "://" is missing and when the scheme before it is empty.
    if (schemeEnd <= 0)
        return false;

    const auto scheme = url.substring (0, schemeEnd).toLowerCase();
    const auto authority = url.substring (schemeEnd + 3).upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);

    if (authority.isEmpty() || authority.containsChar ('@'))
        return false;

    if (scheme == "https")
        return true;

    if (scheme != "http")
        return false;

    const auto host = authority.startsWithChar ('[') ? authority.upToFirstOccurrenceOf ("]", true, false)
                                                     : authority.upToFirstOccurrenceOf (":", false, false);
    return host == "127.0.0.1" || host == "[::1]";
}

JsonPost::Response JsonPost::send (const juce::String& url, const juce::String& jsonBody, int connectionTimeoutMs,
                                   RequestCanceller* canceller)
{
    Response response;

    if (! isAllowedEndpoint (url))
        return response;

    juce::WebInputStream stream (juce::URL (url).withPOSTData (jsonBody), true);
    stream.withExtraHeaders ("Content-Type: application/json");
    stream.withConnectionTimeout (connectionTimeoutMs);
    stream.withNumRedirectsToFollow (0);

    // Set up before connect, so a cancel can also break off the connection attempt.
    const Attachment attachment (canceller, stream);
    AbortCheck abortCheck (canceller);

    // A status line means the server answered, even if the connection broke right after it.
    if (! attachment.attached || ! stream.connect (&abortCheck) || stream.getStatusCode() <= 0)
        return response;

    response.connected = true;
    response.status = stream.getStatusCode();

    juce::MemoryBlock body;
    bool tooLong = false;

    for (char buffer[4096];;)
    {
        const auto n = stream.read (buffer, (int) sizeof (buffer));

        if (n <= 0)
            break;

        // Checked before appending, so the body never passes maxResponseBytes: a reply of exactly
        // 65536 bytes fits, and one byte more marks it tooLong.
        if (body.getSize() + (size_t) n > (size_t) maxResponseBytes)
        {
            tooLong = true;
            break;
        }

        body.append (buffer, (size_t) n);
    }

    const auto expectedLength = stream.getTotalLength();
    // When the length is unknown (negative), any body that ended without an error or a cancel
    // counts as whole.
    response.complete = ! tooLong && ! stream.isError() && ! (canceller != nullptr && canceller->isCancelled())
                        && (expectedLength < 0 || expectedLength == (juce::int64) body.getSize());

    // A body that is not valid UTF-8 leaves response.body empty, while connected and status still
    // hold.
    if (SafeParse::isValidUtf8 (static_cast<const char*> (body.getData()), body.getSize()))
        response.body = juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int) body.getSize());

    return response;
}

} // namespace ostrel
