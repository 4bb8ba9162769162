#pragma once
// The streaming hosts a publishing connection may reach. The program's settings fill the list at
// start-up; tests put 127.0.0.1 in it. A stream URL can arrive in a room message, so the RTMP
// connection refuses anything not on the list.
#include <string>
#include <string_view>
#include <vector>

// Replaces the list; host names compare case-insensitively, ports are not restricted.
void SetAllowedStreamHosts(std::vector<std::string> hosts);

// True for "rtmp://host[:port]/path" with `host` on the list, a port of 1 to 65535 when given, and
// no whitespace or control character anywhere (librtmp reads space-separated options after a URL).
bool IsAllowedStreamUrl(std::string_view url);
