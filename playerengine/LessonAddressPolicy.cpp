/*
 * Decides which lesson addresses the player may open. FromEnvironment picks a comma-separated host
 * list, either from environment variables or from the hosts stored by SetHostsFromSettings, and
 * sets the local folder to VideoFolder in the program folder. Allows strips optional crypto
 * wrappers. It then matches an http or https authority against the host list, or treats the whole
 * address as a local path and tries to open it beneath the folder. The stored settings live in a
 * function-local static with its own mutex, so they can be set and read from any thread.
 */
#include "playerengine/LessonAddressPolicy.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <unistd.h>

#include "platform/PrivateFile.h"
#include "playerengine/ProgramFolder.h"

namespace melno::player {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // Only the text is lowered, so callers must pass the prefix in lower case.
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == prefix;
}

std::vector<std::string> SplitHosts(const std::string& text) {
  std::vector<std::string> hosts;
  std::size_t start = 0;
  // The <= lets the piece after the last comma be read. A trailing comma then gives an empty
  // piece, which is dropped: " A.example, b.example:81 ," gives a.example and b.example:81.
  while (start <= text.size()) {
    // find returns npos when no comma is left, and min turns that into the end of the text.
    const std::size_t end = std::min(text.find(',', start), text.size());
    std::string host = Lower(text.substr(start, end - start));
    host.erase(std::remove_if(host.begin(), host.end(), [](unsigned char c) { return std::isspace(c); }), host.end());
    if (!host.empty()) hosts.push_back(host);
    start = end + 1;
  }
  return hosts;
}

struct Authority {
  std::string host;
  std::string port;
};

bool ParseAuthority(std::string_view rest, Authority* out) {
  // The authority ends at the first /, ? or #. Any @ in it means user information, and the address
  // is refused.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority, port;
  // A bracketed literal keeps its brackets in the host. Anything after the ']' must begin with ':'
  // and is the port.
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      port = authority.substr(close + 2);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  // A port with any non-digit, as in "host:abc", is refused.
  if (host.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
    return false;
  out->host = Lower(host);
  out->port = std::string(port);
  return true;
}

}  // namespace

namespace {
struct SettingsHosts {
  std::mutex lock;
  std::string lessonHosts;
  std::string webHost;
};
SettingsHosts& TheSettingsHosts() {
  static SettingsHosts hosts;
  return hosts;
}
}  // namespace

void LessonAddressPolicy::SetHostsFromSettings(const std::string& lessonHosts, const std::string& webHost) {
  SettingsHosts& settings = TheSettingsHosts();
  std::lock_guard guard(settings.lock);
  settings.lessonHosts = lessonHosts;
  settings.webHost = webHost;
}

LessonAddressPolicy LessonAddressPolicy::FromEnvironment() {
  LessonAddressPolicy policy;
  const char* lessonHosts = std::getenv("MELNO_LESSON_HOSTS");
  const char* webHost = std::getenv("MELNO_WEB_HOST");
  std::string chosen;
  {
    SettingsHosts& settings = TheSettingsHosts();
    std::lock_guard guard(settings.lock);
    // An environment variable set to an empty string counts as unset and falls through to the next
    // source.
    if (lessonHosts && *lessonHosts)
      chosen = lessonHosts;
    else if (!settings.lessonHosts.empty())
      chosen = settings.lessonHosts;
    else if (webHost && *webHost)
      chosen = webHost;
    else
      chosen = settings.webHost;
  }
  policy.hosts = SplitHosts(chosen);
  policy.localFolder = ProgramFolder() / "VideoFolder";
  return policy;
}

bool LessonAddressPolicy::Allows(std::string_view address) const {
  if (address.empty()) return false;
  // Control characters anywhere, newline and NUL included, refuse the address before any parsing.
  for (const unsigned char c : address)
    if (c < 0x20 || c == 0x7F) return false;

  std::string_view rest = address;
  // Each wrapper is stripped at most once, "crypto+" before "crypto:".
  for (std::string_view wrapper : {"crypto+", "crypto:"})
    if (StartsWith(rest, wrapper)) rest.remove_prefix(wrapper.size());
  std::string defaultPort;
  if (StartsWith(rest, "http://")) {
    rest.remove_prefix(7);
    defaultPort = "80";
  } else if (StartsWith(rest, "https://")) {
    rest.remove_prefix(8);
    defaultPort = "443";
  }
  if (!defaultPort.empty()) {
    // A space or backslash anywhere in a web address refuses it.
    if (rest.find_first_of(" \\") != std::string_view::npos) return false;
    Authority authority;
    if (!ParseAuthority(rest, &authority)) return false;
    const std::string port = authority.port.empty() ? defaultPort : authority.port;
    return std::any_of(hosts.begin(), hosts.end(), [&](const std::string& entry) {
      return entry == authority.host || entry == authority.host + ":" + port;
    });
  }

  // A local file: an absolute path, no scheme, opened and checked beneath the folder.
  if (rest.size() != address.size()) return false;
  // Only an address without a wrapper gets here, since a stripped prefix shortened rest and was
  // refused above. The descriptor is opened only to prove the file passes, then closed at once.
  const int fd = OpenLocalFile(address);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int LessonAddressPolicy::OpenLocalFile(std::string_view address) const {
  // The containment, link and regular-file checks all happen in OpenRegularFileBeneath; this only
  // passes the folder and address as strings.
  return platform::OpenRegularFileBeneath(localFolder.string(), std::string(address));
}

}  // namespace melno::player
