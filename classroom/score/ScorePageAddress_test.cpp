// How page addresses are split for the download and what the downloaded pages are called.
#include "classroom/score/ScorePageAddress.h"

#include <gtest/gtest.h>

using namespace melno::score;

namespace {

// One parse expectation. When parses is false, the other fields are never compared.
struct AddressCase {
    const char* address;
    bool parses;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
};

class PageAddress : public ::testing::TestWithParam<AddressCase> {};

// The ASSERT ends a case whose parse outcome differs before the optional is dereferenced.
TEST_P(PageAddress, SplitsIntoSchemeHostPortAndPath)
{
    const AddressCase& c = GetParam();
    const auto parsed = ParseScorePageAddress(c.address);
    ASSERT_EQ(parsed.has_value(), c.parses) << c.address;
    if (!parsed)
        return;
    EXPECT_EQ(parsed->scheme, c.scheme);
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
    EXPECT_EQ(parsed->path, c.path);
}

// The cases cover these behaviours. The scheme is lowercased while the host keeps its case. The
// defaults are 80 and 443. The query is kept and the fragment dropped. "/" is supplied for an
// empty path. "/a/b/.." resolves to "/a/". An IPv6 host keeps its brackets. An ftp scheme, a word
// with no scheme, port 99999 and the empty string are all rejected.
INSTANTIATE_TEST_SUITE_P(
    Addresses, PageAddress,
    ::testing::Values(AddressCase{"http://scores.example/a/p1.png", true, "http", "scores.example", 80, "/a/p1.png"},
                      AddressCase{"https://scores.example/a/p1.png", true, "https", "scores.example", 443, "/a/p1.png"},
                      AddressCase{"HTTP://Scores.Example:8080/p.png", true, "http", "Scores.Example", 8080, "/p.png"},
                      AddressCase{"https://h:8443/show.do?id=3&p=2#top", true, "https", "h", 8443, "/show.do?id=3&p=2"},
                      AddressCase{"http://h", true, "http", "h", 80, "/"},
                      AddressCase{"http://h?page=1", true, "http", "h", 80, "/?page=1"},
                      AddressCase{"http://h/a/b/..", true, "http", "h", 80, "/a/"},
                      AddressCase{"http://[::1]:81/x", true, "http", "[::1]", 81, "/x"},
                      AddressCase{"ftp://h/p.png", false, "", "", 0, ""},
                      AddressCase{"httpfoo", false, "", "", 0, ""},
                      AddressCase{"http://h:99999/p", false, "", "", 0, ""},
                      AddressCase{"", false, "", "", 0, ""}));

// Only the first four characters count, so "HTTPS" is a web page while "htt" and the empty entry
// are not.
TEST(PageEntry, OnlyLowerOrUpperHttpIsAWebPage)
{
    EXPECT_TRUE(IsWebPage(L"http://h/p.png"));
    EXPECT_TRUE(IsWebPage(L"HTTPS://h/p.png"));
    EXPECT_FALSE(IsWebPage(L"/home/u/p.png"));
    EXPECT_FALSE(IsWebPage(L"htt"));
    EXPECT_FALSE(IsWebPage(L""));
}

TEST(PageFileName, HashOfTheWholeAddressWithThePictureTypesExtension)
{
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                           0, 0, 0, 2, 0, 0, 0, 3, 8, 6, 0, 0, 0};
    const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 3, 0, 0, 0, 0};
    const auto a = ScorePageFileName("http://h/a/p.png", png);
    ASSERT_TRUE(a.has_value());
    // 64 hex characters of the digest plus the four-character extension.
    EXPECT_EQ(a->size(), 64u + 4u);
    EXPECT_EQ(a->substr(64), ".png");
    // find_first_not_of returning 64 shows the first 64 characters are all lowercase hex.
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), 64u);
    // The same last part under another folder, and the hostile last parts, get names of their own.
    EXPECT_NE(ScorePageFileName("http://h/b/p.png", png), a);
    // Dot segments, a trailing slash, and path text in the query still give names without "/" or a
    // leading dot, since only the digest appears.
    for (const char* address : {"http://h/a/..", "http://h/a/", "http://h/a?x=/../../etc"}) {
        const auto name = ScorePageFileName(address, png);
        ASSERT_TRUE(name.has_value()) << address;
        EXPECT_EQ(name->find('/'), std::string::npos);
        EXPECT_NE(name->front(), '.');
    }
    // SHA-256 of "abc".
    EXPECT_EQ(ScorePageFileName("abc", png),
              std::optional<std::string>("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.png"));
    // The address has no extension, so ".gif" comes from the bytes alone.
    const auto g = ScorePageFileName("http://h/p", gif);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->substr(64), ".gif");
    // Bytes beginning "<svg" and empty bytes are no picture type the viewer shows, so no name is
    // produced.
    EXPECT_FALSE(ScorePageFileName("http://h/p", {'<', 's', 'v', 'g'}).has_value());
    EXPECT_FALSE(ScorePageFileName("http://h/p", {}).has_value());
}

} // namespace
