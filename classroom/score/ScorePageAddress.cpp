/*
 * Implements the score page helpers. A web entry is recognised by its first four characters. An
 * address is split with libcurl's URL parser into scheme, host, port, and path with query. A
 * downloaded page is named by the SHA-256 of its address plus an extension taken from the picture
 * header its bytes carry.
 */
#include "classroom/score/ScorePageAddress.h"

#include "ui/core/Pictures.h"

#include <curl/curl.h>
#include <glib.h>

#include <memory>

namespace melno::score {

namespace {

// Lets unique_ptr release the parsed handle with curl_url_cleanup on every return path of
// ParseScorePageAddress.
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part of a parsed address; empty when it is absent.
std::string Part(CURLU* url, CURLUPart part, unsigned flags = 0)
{
    char* text = nullptr;
    // A failed lookup and a null result both count as an absent part, so callers only test for an
    // empty string.
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr)
        return {};
    std::string value(text);
    // The text belongs to libcurl, so it is copied into the std::string before curl_free.
    curl_free(text);
    return value;
}

} // namespace

bool IsWebPage(const std::wstring& entry)
{
    // substr stops at the entry's end, so "htt" gives a head matching neither. A mixed case such
    // as "Http" fails too.
    const std::wstring head = entry.substr(0, 4);
    return head == L"http" || head == L"HTTP";
}

std::optional<ScorePageAddress> ParseScorePageAddress(const std::string& address)
{
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    ScorePageAddress parsed;
    parsed.scheme = Part(url.get(), CURLUPART_SCHEME);
    if (parsed.scheme != "http" && parsed.scheme != "https")
        return std::nullopt;
    parsed.host = Part(url.get(), CURLUPART_HOST);
    if (parsed.host.empty())
        return std::nullopt;
    // With CURLU_DEFAULT_PORT, libcurl supplies the scheme's default when no port is written. A
    // port such as 99999 has already failed in curl_url_set, so stoi only sees a parsed number.
    const std::string port = Part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    parsed.port = port.empty() ? (parsed.scheme == "https" ? 443 : 80) : std::stoi(port);
    parsed.path = Part(url.get(), CURLUPART_PATH);
    if (parsed.path.empty() || parsed.path.front() != '/')
        parsed.path.insert(0, "/");
    // The fragment is never read, so "#top" is dropped, while the query is kept behind "?".
    if (const std::string query = Part(url.get(), CURLUPART_QUERY); !query.empty())
        parsed.path += "?" + query;
    return parsed;
}

std::optional<std::string> ScorePageFileName(const std::string& address, const std::vector<std::uint8_t>& bytes)
{
    // Only the bytes decide the extension; any extension in the address is ignored.
    const auto header = ui::ReadPictureHeader(bytes.data(), bytes.size());
    if (!header)
        return std::nullopt;
    const char* extension = ".png";
    switch (header->type) {
    case ui::PictureType::Png: extension = ".png"; break;
    case ui::PictureType::Jpeg: extension = ".jpg"; break;
    case ui::PictureType::Bmp: extension = ".bmp"; break;
    case ui::PictureType::Gif: extension = ".gif"; break;
    case ui::PictureType::Ico: extension = ".ico"; break;
    }
    // The whole address is hashed, so two addresses sharing a last part get different names.
    // Whatever "/" or ".." the address holds, the name is only hex digits and an extension.
    gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(address.data()),
                                                address.size());
    std::string name(digest);
    g_free(digest);
    return name + extension;
}

} // namespace melno::score
