/*
 * Checks the resolution order of the XMPP settings: login values with nothing set, environment
 * values over those, and explicit fields over the environment, including a port variable that does
 * not parse.
 */
#include "im/xmpp/XmppSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Sets a variable for the scope and unsets it on exit; any earlier value is not restored.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value)
        : m_name(name)
    {
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment() { ::unsetenv(m_name); }

private:
    const char* m_name;
};

TEST(XmppSettings, BuiltInDefaultsThenEnvironmentThenExplicitValues)
{
    // With no variables set, every field comes from the login or the built-in defaults.
    const XmppSettings defaults = XmppSettings {}.Resolve("im.example", 5222);
    EXPECT_EQ(defaults.domain, "im.example");
    EXPECT_EQ(defaults.server, "im.example");
    EXPECT_EQ(defaults.port, 5222);
    EXPECT_EQ(defaults.conferenceService, "conference.im.example");
    EXPECT_EQ(defaults.caFile, kSystemCaBundle);
    EXPECT_FALSE(defaults.AllowsPlain());

    {
        ScopedEnvironment server("MELNO_XMPP_SERVER", "127.0.0.1");
        ScopedEnvironment domain("MELNO_XMPP_DOMAIN", "localhost");
        ScopedEnvironment port("MELNO_XMPP_PORT", "15222");
        ScopedEnvironment plain("MELNO_XMPP_ALLOW_PLAIN", "1");
        const XmppSettings fromEnvironment = XmppSettings {}.Resolve("im.example", 5222);
        EXPECT_EQ(fromEnvironment.server, "127.0.0.1");
        EXPECT_EQ(fromEnvironment.domain, "localhost");
        EXPECT_EQ(fromEnvironment.port, 15222);
        // The conference default follows the domain from the environment, not the login server.
        EXPECT_EQ(fromEnvironment.conferenceService, "conference.localhost");
        EXPECT_TRUE(fromEnvironment.AllowsPlain());

        XmppSettings explicitValues;
        explicitValues.port = 25222;
        // An explicit 0 refuses plain connections even though the environment says 1, and port
        // 25222 beats the environment's 15222.
        explicitValues.allowPlain = 0;
        explicitValues.caFile = "/tmp/ca.pem";
        const XmppSettings resolved = explicitValues.Resolve("im.example", 5222);
        EXPECT_EQ(resolved.port, 25222);
        EXPECT_FALSE(resolved.AllowsPlain());
        EXPECT_EQ(resolved.caFile, "/tmp/ca.pem");
    }
    {
        ScopedEnvironment port("MELNO_XMPP_PORT", "not a port");
        // An unparsable port falls back to the login port.
        EXPECT_EQ(XmppSettings {}.Resolve("im.example", 5222).port, 5222);
    }
}

} // namespace
