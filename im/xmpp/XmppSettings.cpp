/*
 * Fills every connection setting: a field set by the caller wins, then its environment variable,
 * then a default. The defaults chain: the domain falls back to the login server, and the server
 * and conference service are derived from the resolved domain.
 */
#include "im/xmpp/XmppSettings.h"

#include <cstdlib>

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// An environment variable that is set but empty counts as unset.
std::string Pick(const std::string& set, const char* variable, const std::string& fallback)
{
    if (!set.empty())
        return set;
    std::string fromEnvironment = Environment(variable);
    return fromEnvironment.empty() ? fallback : fromEnvironment;
}

} // namespace

XmppSettings XmppSettings::Resolve(const std::string& loginServer, int loginPort) const
{
    XmppSettings out;
    // The domain is resolved first because the server and conference defaults use it.
    out.domain = Pick(domain, "MELNO_XMPP_DOMAIN", loginServer);
    out.server = Pick(server, "MELNO_XMPP_SERVER", out.domain);
    out.port = port;
    if (out.port <= 0) {
        const std::string text = Environment("MELNO_XMPP_PORT");
        const int parsed = text.empty() ? 0 : std::atoi(text.c_str());
        // atoi gives 0 for text that is not a number, so "not a port", 0 and anything outside
        // 1–65535 fall back to the login port.
        out.port = parsed > 0 && parsed < 65536 ? parsed : loginPort;
    }
    out.conferenceService = Pick(conferenceService, "MELNO_XMPP_CONFERENCE", "conference." + out.domain);
    out.caFile = Pick(caFile, "MELNO_XMPP_CA_FILE", kSystemCaBundle);
    out.allowPlain = allowPlain;
    if (out.allowPlain < 0)
        out.allowPlain = Environment("MELNO_XMPP_ALLOW_PLAIN") == "1" ? 1 : 0;
    return out;
}
