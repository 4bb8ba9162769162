#include "services/http/ApiHost.h"

#include "runtime/Log.h"

#include <cstdlib>
#include <mutex>

#ifndef MELNO_WEB_HOST
#define MELNO_WEB_HOST "127.0.0.1"
#endif

namespace {

std::mutex s_mutex;

// An empty or unparseable value counts as unset (a bad one is logged), so the next source in order
// applies.
std::optional<ApiEndpoint> FromEnvironment()
{
    if (const char* value = std::getenv("MELNO_WEB_HOST"); value != nullptr && *value != '\0') {
        if (auto parsed = ParseApiEndpoint(value))
            return parsed;
        LOG_WARN("http", "MELNO_WEB_HOST is not host or host:port; ignored");
    }
    return std::nullopt;
}

ApiEndpoint Initial()
{
    if (auto configured = FromEnvironment())
        return *configured;
    // The literal default applies only when the build-time text itself does not parse.
    return ParseApiEndpoint(MELNO_WEB_HOST).value_or(ApiEndpoint{"127.0.0.1", 80});
}

ApiEndpoint& Current()
{
    // Built on the first call; both callers make that call under s_mutex.
    static ApiEndpoint s_endpoint = Initial();
    return s_endpoint;
}

} // namespace

std::optional<ApiEndpoint> ParseApiEndpoint(const std::string& text)
{
    ApiEndpoint endpoint;
    // The last colon splits, so "a:b:80" gives host "a:b" and port 80, since a colon is not among
    // the rejected host characters.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        endpoint.host = text;
    } else {
        endpoint.host = text.substr(0, colon);
        const std::string digits = text.substr(colon + 1);
        // At most five digits reach stoi, so it cannot overflow; "70000" passes this check and
        // fails the range test below.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        endpoint.port = std::stoi(digits);
        if (endpoint.port < 1 || endpoint.port > 65535)
            return std::nullopt;
    }
    if (endpoint.host.empty() || endpoint.host.find_first_of("/?#@ \t\r\n") != std::string::npos)
        return std::nullopt;
    return endpoint;
}

ApiEndpoint GetApiEndpoint()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return Current();
}

void SetApiEndpoint(ApiEndpoint endpoint)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    Current() = std::move(endpoint);
}

bool SetApiEndpointFromSettings(const std::string& text)
{
    // A usable environment value wins, so the settings text is not even parsed.
    if (FromEnvironment())
        return false;
    auto parsed = ParseApiEndpoint(text);
    if (!parsed) {
        LOG_WARN("http", "the web host in the settings is not host or host:port; ignored");
        return false;
    }
    SetApiEndpoint(*parsed);
    return true;
}
