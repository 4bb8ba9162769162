#pragma once
// Which lesson addresses may be played: http and https addresses on the configured lesson hosts,
// and regular files inside the "VideoFolder" of the program's folder, reached without any link
// beneath the folder. Everything else is refused: other schemes, user names in addresses, relative
// paths, links, paths that leave the folder.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace melno::player {

struct LessonAddressPolicy {
  // "host" allows every port of the host, "host:port" that port only; compared without case.
  std::vector<std::string> hosts;
  std::filesystem::path localFolder;

  // Hosts, first found: MELNO_LESSON_HOSTS (comma-separated), the settings' lesson hosts,
  // MELNO_WEB_HOST, the settings' web host; the folder "VideoFolder" in the program's folder.
  static LessonAddressPolicy FromEnvironment();

  // The program's settings, at start-up: the lesson hosts (comma-separated, may be empty) and the
  // web host they default to. Any thread.
  static void SetHostsFromSettings(const std::string& lessonHosts, const std::string& webHost);

  // Also accepts the forms FFmpeg uses for nested opens ("crypto+https://...").
  bool Allows(std::string_view address) const;

  // Opens a local lesson file for reading: the absolute path must lie in the folder, and it is
  // opened beneath the folder without following any link (openat2 RESOLVE_BENEATH |
  // RESOLVE_NO_SYMLINKS), then checked to be a regular file. The descriptor (close-on-exec) is what
  // was checked, so a link swapped in afterwards changes nothing for its reader; -1 when refused.
  int OpenLocalFile(std::string_view address) const;
};

}  // namespace melno::player
