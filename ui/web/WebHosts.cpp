/*
 * Holds the origins of the web host and the sign-on host in one pair built on first use, and
 * answers whether an address or serialised origin is one of them. OriginOf parses with GLib's
 * GUri, lower-cases scheme and host and fills in the default port, so different spellings of one
 * origin compare equal; ParseHostSetting turns a setting into an address and passes it through
 * OriginOf. The pair starts from the environment, then the build's defines; SetFromSettings
 * replaces a host only when its environment variable gives no valid value.
 */
#include "ui/web/WebHosts.h"

#include "runtime/Log.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#ifndef MELNO_WEB_HOST
#define MELNO_WEB_HOST "127.0.0.1"
#endif
#ifndef MELNO_SSO_HOST
#define MELNO_SSO_HOST "127.0.0.1"
#endif

namespace melno::web {

namespace {

const char kTag[] = "browser";

std::string Lower(std::string text)
{
    // Only ASCII letters change, so bytes of non-ASCII host names pass through as they are.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
    return text;
}

int DefaultPort(const std::string& scheme) { return scheme == "https" ? 443 : 80; }

struct Hosts {
    Origin web;
    Origin signOn;
};

std::optional<Origin> FromEnvironment(const char* name)
{
    // Unset or empty gives nothing; a malformed value is logged and also gives nothing, so callers
    // fall back as if it were unset.
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    auto parsed = ParseHostSetting(value);
    if (!parsed)
        LOG_WARN(kTag, "%s is not host, host:port or scheme://host[:port]; ignored", name);
    return parsed;
}

// Guards the pair Current returns; Current takes no lock itself, so each caller holds this one
// around it.
std::mutex s_lock;

Hosts& Current()
{
    static Hosts s_hosts = [] {
        Hosts hosts;
        hosts.web = FromEnvironment("MELNO_WEB_HOST").value_or(ParseHostSetting(MELNO_WEB_HOST).value_or(Origin{"http", "127.0.0.1", 80}));
        hosts.signOn = FromEnvironment("MELNO_SSO_HOST").value_or(ParseHostSetting(MELNO_SSO_HOST).value_or(Origin{"http", "127.0.0.1", 80}));
        return hosts;
    }();
    return s_hosts;
}

} // namespace

std::string Origin::ToString() const { return scheme + "://" + host + ":" + std::to_string(port); }

std::optional<Origin> OriginOf(const std::string& url)
{
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return std::nullopt;
    std::optional<Origin> origin;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    if (scheme && host && *host) {
        std::string lowerScheme = Lower(scheme);
        if (lowerScheme == "http" || lowerScheme == "https") {
            int port = g_uri_get_port(uri);
            origin = Origin{lowerScheme, Lower(host), port > 0 ? port : DefaultPort(lowerScheme)};
        }
    }
    g_uri_unref(uri);
    return origin;
}

std::optional<Origin> ParseHostSetting(const std::string& text)
{
    std::size_t separator = text.find("://");
    std::string scheme = separator == std::string::npos ? "http" : text.substr(0, separator);
    std::string authority = separator == std::string::npos ? text : text.substr(separator + 3);
    // The refused characters keep the authority to host[:port]: "evil@host" would otherwise parse
    // with host "host", and "host/path" would carry a path.
    if (authority.empty() || authority.find_first_of(" \t\r\n/?#@\\") != std::string::npos)
        return std::nullopt;
    return OriginOf(scheme + "://" + authority + "/");
}

void WebHosts::SetFromSettings(const std::string& webHost, const std::string& signOnHost)
{
    std::lock_guard<std::mutex> guard(s_lock);
    Hosts& hosts = Current();
    if (!FromEnvironment("MELNO_WEB_HOST")) {
        if (auto parsed = ParseHostSetting(webHost))
            hosts.web = *parsed;
        else
            LOG_WARN(kTag, "the web host in the settings is malformed; ignored");
    }
    if (!FromEnvironment("MELNO_SSO_HOST")) {
        if (auto parsed = ParseHostSetting(signOnHost))
            hosts.signOn = *parsed;
        else
            LOG_WARN(kTag, "the sign-on host in the settings is malformed; ignored");
    }
}

Origin WebHosts::WebHost()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return Current().web;
}

Origin WebHosts::SignOnHost()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return Current().signOn;
}

bool WebHosts::IsAllowed(const std::string& url)
{
    // Parsing happens before the lock, so only the comparison holds it; an address that is not
    // http or https is never allowed.
    auto origin = OriginOf(url);
    if (!origin)
        return false;
    std::lock_guard<std::mutex> guard(s_lock);
    const Hosts& hosts = Current();
    return *origin == hosts.web || *origin == hosts.signOn;
}

bool WebHosts::IsAllowedFrame(const std::string& url, const std::string& securityOrigin)
{
    // An opaque origin serialises as "null", which is no origin at all here.
    return IsAllowed(url) && IsAllowed(securityOrigin);
}

} // namespace melno::web
