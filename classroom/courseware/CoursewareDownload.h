#pragma once
// The presentation of a lesson given by address: fetched into the courseware folder before it is
// converted. Any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct CoursewareAddress {
    std::string host;
    int port = 80;
    std::string path;     // from the first "/" after the host, query included
    std::string fileName; // what follows the last "/"
};

// "http://host[:port]/…/name": nothing for another scheme, a bad host or port, or a file name that
// is not a plain one (empty, ".", holding "..", a backslash or a control character).
std::optional<CoursewareAddress> ParseCoursewareAddress(const std::string& address);

// The largest presentation downloaded: 256 MiB.
inline constexpr std::uint64_t kMaxCoursewareBytes = 256ull << 20;

// Downloads the file into `folder` (created first, private to the user) under its name: streamed
// into a private file under a temporary name and renamed when the whole body, at most `maxBytes`,
// arrived with a 2xx reply; redirects only on the address's host. The file's path, or nothing.
std::optional<std::filesystem::path> DownloadCourseware(const CoursewareAddress& address,
                                                        const std::filesystem::path& folder,
                                                        std::uint64_t maxBytes = kMaxCoursewareBytes);
