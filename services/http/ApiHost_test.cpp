/*
 * Tests parsing, direct replacement and the precedence of the environment over the settings. The
 * endpoint is process-wide, so the value each test sets stays in force for later tests of the same
 * run.
 */
#include "services/http/ApiHost.h"

#include <cstdlib>

#include <gtest/gtest.h>

TEST(ApiHost, ParsesHostAndOptionalPort)
{
    struct Case {
        std::string text;
        bool ok;
        std::string host;
        int port;
    };
    // ":80" fails on the empty host, "host:" on the empty port, "host:0" and "host:70000" on the
    // range, "host:8x" on a non-digit, the last two on rejected host characters.
    const Case cases[] = {
        {"api.example", true, "api.example", 80},
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"", false, "", 0},
        {":80", false, "", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:70000", false, "", 0},
        {"host:8x", false, "", 0},
        {"host/path", false, "", 0},
        {"user@host", false, "", 0},
    };
    for (const Case& c : cases) {
        auto parsed = ParseApiEndpoint(c.text);
        ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(parsed->host, c.host);
            EXPECT_EQ(parsed->port, c.port);
        }
    }
}

TEST(ApiHost, SetReplacesTheEndpointInForce)
{
    SetApiEndpoint({"127.0.0.1", 4321});
    EXPECT_EQ(GetApiEndpoint().host, "127.0.0.1");
    EXPECT_EQ(GetApiEndpoint().port, 4321);
}

TEST(ApiHost, TheEnvironmentWinsOverTheSettings)
{
    ::setenv("MELNO_WEB_HOST", "env.host:81", 1);
    EXPECT_FALSE(SetApiEndpointFromSettings("settings.host:82"));
    ::unsetenv("MELNO_WEB_HOST");
    // Checked with the variable unset, so the false comes from the space in the host.
    EXPECT_FALSE(SetApiEndpointFromSettings("bad host"));
    EXPECT_TRUE(SetApiEndpointFromSettings("settings.host:82"));
    EXPECT_EQ(GetApiEndpoint().host, "settings.host");
    EXPECT_EQ(GetApiEndpoint().port, 82);
}
