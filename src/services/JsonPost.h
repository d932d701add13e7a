#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{

class RequestCanceller;

/**
    One JSON POST through the framework's HTTP client, held to the rules every analytics request
    keeps: https only (plain http only to the loopback address, where tests run their server), no
    redirects followed (a redirected POST turns into a GET or carries the data elsewhere), and a
    response that counts only when it arrived whole, within maxResponseBytes.
*/
class JsonPost
{
public:
    struct Response
    {
        bool connected = false; ///< a response arrived: status and body are valid
        int status = 0;
        bool complete = false; ///< the whole body arrived
        juce::String body;     ///< empty unless it is UTF-8

        bool isCompleteSuccess() const noexcept { return connected && complete && status >= 200 && status <= 299; }
    };

    static constexpr int maxResponseBytes = 64 * 1024;

    /** Any thread. "https://host...", or "http://127.0.0.1..." / "http://[::1]..."; never user
        information ("user@"), blanks, control characters or backslashes. */
    static bool isAllowedEndpoint (const juce::String& url);

    /** Any thread, blocking. Nothing is sent to an endpoint that is not allowed. The canceller, if
        given, stops the request from another thread. */
    static Response send (const juce::String& url, const juce::String& jsonBody, int connectionTimeoutMs,
                          RequestCanceller* canceller);
};

} // namespace ostrel
