#pragma once
// Where the journal and upload calls go: the web/API host and its port. In order of precedence: the
// environment variable MELNO_WEB_HOST ("host" or "host:port"), the value from the settings
// (SetApiEndpointFromSettings, at start-up), the build's MELNO_WEB_HOST with port 80.
// SetApiEndpoint replaces the endpoint outright (tests point it at a loopback server).
#include <optional>
#include <string>

struct ApiEndpoint {
    std::string host;
    int port = 80;
};

// "host" or "host:port" (port 1..65535); nothing for an empty host or a bad port.
std::optional<ApiEndpoint> ParseApiEndpoint(const std::string& text);

// The endpoint in force. Thread-safe.
ApiEndpoint GetApiEndpoint();
void SetApiEndpoint(ApiEndpoint endpoint);
// Takes the settings' "host[:port]" unless MELNO_WEB_HOST is set. False (nothing changed) for a
// value that is not host or host:port, or when the environment wins.
bool SetApiEndpointFromSettings(const std::string& text);
