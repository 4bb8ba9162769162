#pragma once
// Score pages given as web addresses: how an address is split for the download, and the name the
// downloaded page gets in the score folder. Pure functions, any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace melno::score {

// The largest score page downloaded: 32 MiB, far above any page picture.
inline constexpr std::uint64_t kMaxScorePageBytes = 32ull << 20;

struct ScorePageAddress {
    std::string scheme; // "http" or "https"
    std::string host;
    int port = 80;
    std::string path; // with the query, always beginning with "/"
};

// True for a page entry the viewer downloads: its first four characters are "http" or "HTTP".
bool IsWebPage(const std::wstring& entry);

// Splits a page address with libcurl's URL parser. Nothing for an address that does not parse,
// for a scheme other than http and https, or without a host. The fragment is dropped.
std::optional<ScorePageAddress> ParseScorePageAddress(const std::string& address);

// The file name of a downloaded page: the SHA-256 of the whole address in hex, then the extension
// of the picture type the bytes hold (".png", ".jpg", ".bmp", ".gif", ".ico"). Nothing when the
// bytes are no picture type the viewer shows.
std::optional<std::string> ScorePageFileName(const std::string& address, const std::vector<std::uint8_t>& bytes);

} // namespace melno::score
