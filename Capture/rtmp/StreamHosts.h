#pragma once
// Stream addresses: the streaming hosts a connection may reach and the one rule for the ids and
// stream names inside an address. The publisher, the live player and the in-class message checks
// all use it. The program's settings fill the host list at start-up; tests put 127.0.0.1 in it. A
// stream URL can arrive in a room message, so anything not on the list is refused.
//
// An address is "rtmp://" host [":" port] "/lc/" stream name. A stream name is room "_" user "_"
// course, each id written as it is except for bytes outside ASCII, each written "~" and two
// upper-case hex digits ("李" is "~E6~9D~8E"). No RTMP client decodes "~" (librtmp decodes "%XX",
// FFmpeg does not), and no id holds it, so every library publishes and plays the name as written,
// and an ASCII id's name is the id itself.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The longest stream name (as written in the address) that a participant accepts.
constexpr std::size_t kMaxStreamName = 128;

// Replaces the list; host names compare case-insensitively, ports are not restricted.
void SetAllowedStreamHosts(std::vector<std::string> hosts);

// Why an id cannot stand in a stream name, or nothing when it can. An id is one or more letters,
// marks or digits of any script (valid UTF-8), ".", "_", "-", "@" or "+"; the empty id, the
// address separators ("/", "?", "#", "%", ":"), whitespace, control characters, any other sign and
// broken UTF-8 are refused. The reason names the character, never the id itself.
std::optional<std::string> StreamIdFault(std::string_view id);

// The id as it is written in an address: bytes outside ASCII as "~XX", everything else unchanged.
std::string EncodeStreamId(std::string_view id);

// Why a stream name (as written in an address) is refused, or nothing: 1 to kMaxStreamName
// characters, each an id character or a "~XX" of a byte outside ASCII, decoding to an allowed id
// text; not "." or ".."; not ending in a media extension (".flv", ".f4v", ".mp4", ".mp3"), which
// RTMP clients strip or turn into a prefix, each in its own way.
std::optional<std::string> StreamNameFault(std::string_view name);

// The stream name room "_" user "_" course, or the reason it cannot be made; the reason names the
// field ("the room id is empty", "the user id holds '/'", "the stream name is longer than ...").
struct StreamName {
    std::string name;
    std::string fault; // empty when the name was made
};
StreamName MakeStreamName(std::string_view roomId, std::string_view userId, std::string_view courseId);

// True for "rtmp://host[:port]/lc/name" with `host` on the list (or in `hosts`), a port of 1 to
// 65535 when given, no user part, and a stream name that StreamNameFault allows. The scheme and the
// host compare without ASCII case.
bool IsAllowedStreamUrl(std::string_view url);
bool IsAllowedStreamUrl(std::string_view url, const std::vector<std::string>& hosts);
