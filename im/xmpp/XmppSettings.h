#pragma once
// Where and how the client connects. The login names the XMPP domain and port; the settings below
// can redirect the TCP connection (tests point it at a loopback server), name a CA file for a
// self-signed server, and allow a server without TLS.
//
// Each field left empty (or 0) takes, in order: the environment variable named beside it, then the
// built-in default.
#include <string>

struct XmppSettings {
    std::string server;            // MELNO_XMPP_SERVER: host to connect to; default the domain
    std::string domain;            // MELNO_XMPP_DOMAIN: the JIDs' domain; default the login's server name
    int port = 0;                  // MELNO_XMPP_PORT: default the login's port (5222)
    std::string conferenceService; // MELNO_XMPP_CONFERENCE: default "conference." + domain
    std::string caFile;            // MELNO_XMPP_CA_FILE: PEM CA bundle; default the system store
    int allowPlain = -1;           // MELNO_XMPP_ALLOW_PLAIN=1: a server without TLS is accepted
                                   // (never with PLAIN authentication); default refused

    // The settings of one login: every field filled.
    XmppSettings Resolve(const std::string& loginServer, int loginPort) const;
    bool AllowsPlain() const { return allowPlain == 1; }
};

// The system's CA bundle, used when no CA file is set.
inline constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";
