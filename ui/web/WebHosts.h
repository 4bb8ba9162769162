#pragma once
// The two hosts whose pages may call the program: the web host and the sign-on host. Each is
// "host", "host:port" or "scheme://host[:port]" (scheme http when left out, port the scheme's
// default). The environment variables MELNO_WEB_HOST and MELNO_SSO_HOST win over the settings; the
// build's defaults apply when neither gives a value.
//
// A frame may have window.external only when both its address and its document's security origin
// (scheme, host, port) are one of the two; an opaque origin (a sandboxed frame's) never is.
// Thread-safe.
#include <optional>
#include <string>

namespace melno::web {

struct Origin {
    std::string scheme; // lower case
    std::string host;   // lower case
    int port = 0;

    bool operator==(const Origin&) const = default;
    std::string ToString() const;
};

// The origin of an http or https address; nothing for any other scheme or a malformed address.
std::optional<Origin> OriginOf(const std::string& url);

// A host setting as described above; nothing for a malformed value.
std::optional<Origin> ParseHostSetting(const std::string& text);

class WebHosts {
public:
    // Takes the settings' values where the environment gives none; a malformed value is logged and
    // leaves that host unchanged.
    static void SetFromSettings(const std::string& webHost, const std::string& signOnHost);
    static Origin WebHost();
    static Origin SignOnHost();
    // Whether `url` (an address, or a serialised origin such as "http://host:8080") is of one of
    // the two hosts.
    static bool IsAllowed(const std::string& url);
    // Whether a frame showing `url` whose document's security origin serialises as
    // `securityOrigin` ("null" when opaque) may have window.external or receive page calls.
    static bool IsAllowedFrame(const std::string& url, const std::string& securityOrigin);
};

} // namespace melno::web
