#include "Capture/rtmp/StreamHosts.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex s_lock;
std::vector<std::string> s_hosts;

std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

} // namespace

void SetAllowedStreamHosts(std::vector<std::string> hosts)
{
    for (std::string& host : hosts)
        host = Lower(host);
    std::lock_guard guard(s_lock);
    s_hosts = std::move(hosts);
}

bool IsAllowedStreamUrl(std::string_view url)
{
    constexpr std::string_view kScheme = "rtmp://";
    if (url.size() <= kScheme.size() || Lower(url.substr(0, kScheme.size())) != kScheme)
        return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F)
            return false;
    const std::string_view rest = url.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash + 1 >= rest.size())
        return false;
    std::string_view authority = rest.substr(0, slash);
    if (authority.find('@') != std::string_view::npos)
        return false;
    std::string_view host = authority;
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        const std::string_view port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit))
            return false;
        const int number = std::stoi(std::string(port));
        if (number < 1 || number > 65535)
            return false;
    }
    if (host.empty())
        return false;
    const std::string wanted = Lower(host);
    std::lock_guard guard(s_lock);
    return std::find(s_hosts.begin(), s_hosts.end(), wanted) != s_hosts.end();
}
