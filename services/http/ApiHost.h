#pragma once
// Where the journal and upload calls go: the web/API host and its port. The built-in value (the
// build's MELNO_WEB_HOST, port 80) is replaced by the environment variable MELNO_WEB_HOST
// ("host" or "host:port"), read once, and by SetApiEndpoint, which start-up calls with the value
// from the settings (and tests with a loopback server).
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
