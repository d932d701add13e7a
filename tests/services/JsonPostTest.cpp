// Which endpoints an analytics request may go to at all.

#include <gtest/gtest.h>

#include "services/JsonPost.h"

TEST (JsonPost, AllowsHttpsAndOnlyTheLoopbackAddressOverPlainHttp)
{
    const std::pair<const char*, bool> cases[] = {
        { "https://eu.i.posthog.com/i/v0/e/", true },
        { "HTTPS://us.i.posthog.com/capture/", true },
        { "http://127.0.0.1:8080/i/v0/e/", true },
        { "http://127.0.0.1/capture/", true },
        { "http://[::1]:9000/x", true },
        { "http://eu.i.posthog.com/i/v0/e/", false },
        { "http://localhost:8080/", false }, // a name, which a hosts file can point anywhere
        { "http://127.0.0.1.evil.example/", false },
        { "http://127.0.0.1@evil.example/", false }, // user information hides the real host
        { "https://user:pass@eu.i.posthog.com/", false },
        { "ftp://127.0.0.1/", false },
        { "file:///etc/passwd", false },
        { "https:///nohost", false },
        { "https://eu.i.posthog.com/a b", false },
        { "https://eu.i.posthog.com\\@evil/", false },
        { "", false },
    };

    for (const auto& [url, allowed] : cases)
        EXPECT_EQ (ostrel::JsonPost::isAllowedEndpoint (url), allowed) << url;
}
