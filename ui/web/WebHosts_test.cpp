/*
 * Tests origin parsing, host settings and the allow rules, with the web host taken from the
 * settings and the sign-on host from the environment, which must win over the settings' value.
 */
#include "ui/web/WebHosts.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace melno::web;

TEST(WebHostsTest, OriginsComeFromSchemeHostAndPort)
{
    struct Case {
        const char* url;
        std::optional<Origin> want;
    } cases[] = {
        {"http://Example.COM/ds/index.do?x=1", Origin{"http", "example.com", 80}},
        {"http://example.com:8080/", Origin{"http", "example.com", 8080}},
        {"HTTPS://example.com/", Origin{"https", "example.com", 443}},
        {"http://user@example.com:81/", Origin{"http", "example.com", 81}},
        {"about:blank", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"data:text/html,hi", std::nullopt},
        {"", std::nullopt},
        {"not a url", std::nullopt},
    };
    // Userinfo is dropped from the origin; other schemes, empty text and unparsable text all give
    // nothing.
    for (const Case& c : cases)
        EXPECT_EQ(OriginOf(c.url), c.want) << c.url;
}

TEST(WebHostsTest, HostSettingsAndTheFramesTheyAllow)
{
    EXPECT_EQ(ParseHostSetting("127.0.0.1:8080"), (Origin{"http", "127.0.0.1", 8080}));
    EXPECT_EQ(ParseHostSetting("sso.example.com"), (Origin{"http", "sso.example.com", 80}));
    EXPECT_EQ(ParseHostSetting("https://sso.example.com"), (Origin{"https", "sso.example.com", 443}));
    // Refused for the '/', the '@' and the empty authority in turn, before any address is parsed.
    EXPECT_EQ(ParseHostSetting("host/path"), std::nullopt);
    EXPECT_EQ(ParseHostSetting("evil@host"), std::nullopt);
    EXPECT_EQ(ParseHostSetting(""), std::nullopt);

    ::unsetenv("MELNO_WEB_HOST");
    ::setenv("MELNO_SSO_HOST", "127.0.0.1:9001", 1);
    // MELNO_SSO_HOST is read during this call, so the settings' sign-on value is discarded;
    // unsetting it afterwards leaves the stored host as it is.
    WebHosts::SetFromSettings("web.example.com:8000", "ignored.example.com");
    ::unsetenv("MELNO_SSO_HOST");
    EXPECT_EQ(WebHosts::WebHost(), (Origin{"http", "web.example.com", 8000}));
    EXPECT_EQ(WebHosts::SignOnHost(), (Origin{"http", "127.0.0.1", 9001}));

    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"http://web.example.com:8000/ds/index.do", true},
        {"http://127.0.0.1:9001/sso/login?app=ds", true},
        {"http://web.example.com/ds/", false},             // another port
        {"https://web.example.com:8000/", false},          // another scheme
        {"http://web.example.com.evil.net:8000/", false},  // another host
        {"http://localhost:9001/", false},                 // the same machine by another name
        {"about:blank", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebHosts::IsAllowed(c.url), c.allowed) << c.url;

    // A frame: its address and its document's security origin, as the page serialises it.
    struct FrameCase {
        const char* url;
        const char* origin;
        bool allowed;
    } frames[] = {
        {"http://web.example.com:8000/ds/index.do", "http://web.example.com:8000", true},
        {"http://127.0.0.1:9001/sso/login", "http://127.0.0.1:9001", true},
        {"http://web.example.com:8000/ds/index.do", "null", false},            // sandboxed: opaque
        {"http://web.example.com:8000/ds/index.do", "", false},
        {"http://web.example.com:8000/ds/index.do", "http://evil.example", false},
        {"about:blank", "http://web.example.com:8000", false},
        {"http://evil.example/", "http://web.example.com:8000", false},
    };
    // Both halves must pass: an opaque "null" or empty origin parses to nothing, and an allowed
    // origin does not rescue an address of another host.
    for (const FrameCase& c : frames)
        EXPECT_EQ(WebHosts::IsAllowedFrame(c.url, c.origin), c.allowed) << c.url << " " << c.origin;
}
