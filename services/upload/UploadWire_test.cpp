/*
 * Checks the upload wire helpers against exact expected bytes: the multipart head and tail, the
 * reply test, the field limits, the follow-up paths, quote escaping, fresh boundaries and the
 * delimiter watch. The table-driven tests stream the case's input after a mismatch, so a failure
 * names its case. The delimiter test replays each file at every piece size, because the watch
 * keeps state between pieces.
 */
#include "services/upload/UploadWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace upload;

// The fields are type, relateId, uuid and clientPath in that order. The head names only the path's
// last component, while the tail carries the whole path.
TEST(UploadWire, MultipartPiecesAreByteExact)
{
    const MultipartFields fields{"LS", 42, "u-1", "/home/me/lesson.flv"};
    const std::string b = "-----------------------------67491722032265";
    EXPECT_EQ(MultipartHead(fields), "--" + b +
                                         "\r\nContent-Disposition: form-data; name=\"fileData\"; filename=\"lesson.flv\"\r\n"
                                         "Content-Type: application/octet-stream\r\n\r\n");
    EXPECT_EQ(MultipartTail(fields), "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"category\"\r\n\r\nLS" +
                                         "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"relativeId\"\r\n\r\n42" +
                                         "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"uuid\"\r\n\r\nu-1" +
                                         "\r\n--" + b +
                                         "\r\nContent-Disposition: form-data; name=\"clientFilename\"\r\n\r\n/home/me/lesson.flv" +
                                         "\r\n--" + b + "--\r\n");
    // 64-bit sizes: a file of 5 GiB is declared whole.
    const std::uint64_t five = 5ull << 30;
    // 5 << 30 is 5368709120 bytes, which is beyond 32 bits, so a narrowed size would not match the
    // sum.
    EXPECT_EQ(MultipartLength(fields, five), MultipartHead(fields).size() + five + MultipartTail(fields).size());
}

TEST(UploadWire, FileNameIsTheLastPathComponentOrTheWholePath)
{
    // A path with no separator is used whole; a backslash path yields its last component.
    EXPECT_NE(MultipartHead({"T", 1, "u", "plain.mp4"}).find("filename=\"plain.mp4\""), std::string::npos);
    EXPECT_NE(MultipartHead({"T", 1, "u", "C:\\a\\b.mp4"}).find("filename=\"b.mp4\""), std::string::npos);
}

TEST(UploadWire, ReplyIsAcceptedWithAYAndNoN)
{
    struct Case {
        const char* body;
        bool accepted;
    };
    // Only an uppercase Y with no uppercase N anywhere passes: "YN" holds both, "OK" holds
    // neither, and "y" differs in case.
    const Case cases[] = {{"Y", true}, {"xYz", true}, {"YN", false}, {"OK", false}, {"", false}, {"N", false}, {"y", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsUploadAccepted(c.body), c.accepted) << c.body;
}

TEST(UploadWire, FieldsWithLineBreaksOrOverTheirLimitsAreRefused)
{
    struct Case {
        MultipartFields fields;
        FieldProblem problem;
    };
    // Each limit is tried at its bound and one byte over. The path's "/a/" prefix does not count
    // toward the 961-byte file-name limit.
    const Case cases[] = {
        {{"LS", 1, "u", "/a/b"}, FieldProblem::None},
        {{"LS\r\n--x", 1, "u", "/a/b"}, FieldProblem::LineBreak},
        {{"LS", 1, "u\n", "/a/b"}, FieldProblem::LineBreak},
        {{"LS", 1, "u", "/a/b\r"}, FieldProblem::LineBreak},
        {{std::string(76, 'T'), 1, std::string(80, 'u'), "/a/" + std::string(961, 'f')}, FieldProblem::None},
        {{std::string(77, 'T'), 1, "u", "/a/b"}, FieldProblem::TooLong},
        {{"LS", 1, std::string(81, 'u'), "/a/b"}, FieldProblem::TooLong},
        {{"LS", 1, "u", "/a/" + std::string(962, 'f')}, FieldProblem::TooLong},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckFields(c.fields), c.problem) << c.fields.type.substr(0, 8) << " " << c.fields.uuid.substr(0, 8);
}

TEST(UploadWire, FollowUpPathsKeepTheirKeysAndEncodeTheirValues)
{
    EXPECT_EQ(FollowUpPath(FollowUp::Success, "LS", 7, "abc"),
              "/ds/ds/uploading/uploadSuccess.do?category=LS&relativeId=7&uuid=abc");
    // A negative id keeps its sign. '&' and '=' in a value come out as %26 and %3D, so the value
    // cannot add a query key.
    EXPECT_EQ(FollowUpPath(FollowUp::Failed, "OV", -3, "a&uuid=b"),
              "/ds/ds/uploading/uploadfailed.do?category=OV&relativeId=-3&uuid=a%26uuid%3Db");
    // Non-ASCII bytes are percent-encoded one by one, and a space becomes %20.
    EXPECT_EQ(FollowUpPath(FollowUp::Cancel, "录 像", 0, "x y"),
              "/ds/ds/uploading/cancelUpload.do?category=%E5%BD%95%20%E5%83%8F&relativeId=0&uuid=x%20y");
}

TEST(UploadWire, FileNamesWithQuotesAreEscapedAsBrowsersDo)
{
    struct Case {
        const char* path;
        const char* quoted;
    };
    const Case cases[] = {
        {"/a/plain name.mp4", "plain name.mp4"},
        {"/a/say \"hi\".mp4", "say %22hi%22.mp4"},
        {"\"", "%22"},
        {"/a/100%.mp4", "100%.mp4"}, // only the quote is escaped, as browsers do
        {"/a/录像'.flv", "录像'.flv"},
    };
    for (const Case& c : cases)
        EXPECT_NE(MultipartHead({"T", 1, "u", c.path}).find(std::string("filename=\"") + c.quoted + "\"\r\n"),
                  std::string::npos)
            << c.path;
}

TEST(UploadWire, TheBoundaryNamedInTheHeaderIsTheOneInTheBody)
{
    const std::vector<std::string> pinned = RequestHeaders();
    ASSERT_EQ(pinned.size(), 4u);
    EXPECT_EQ(pinned[0], "Content-Type: multipart/form-data; boundary=-----------------------------67491722032265");
    EXPECT_EQ(pinned[3], "Accept-Encoding: gzip, deflate");

    // A fresh boundary has the pinned one's 43-byte shape: 29 dashes, then only digits.
    const std::string fresh = FreshBoundary();
    EXPECT_NE(fresh, kBoundary);
    EXPECT_EQ(fresh.size(), 43u);
    EXPECT_EQ(fresh.find_first_not_of('-'), 29u);
    EXPECT_EQ(fresh.find_first_not_of("0123456789", 29), std::string::npos);
    EXPECT_NE(FreshBoundary(), fresh);
    EXPECT_EQ(RequestHeaders(fresh)[0], "Content-Type: multipart/form-data; boundary=" + fresh);
    const MultipartFields fields{"LS", 1, "u", "/a/b.flv"};
    // rfind at position 0 tests that the head starts with the delimiter line.
    EXPECT_EQ(MultipartHead(fields, fresh).rfind("--" + fresh + "\r\n", 0), 0u);
    EXPECT_NE(MultipartTail(fields, fresh).find("\r\n--" + fresh + "--\r\n"), std::string::npos);
    // A body built with a fresh boundary holds no trace of the pinned one.
    EXPECT_EQ(MultipartTail(fields, fresh).find(kBoundary), std::string::npos);
    EXPECT_EQ(MultipartLength(fields, 10, fresh), MultipartHead(fields, fresh).size() + 10 + MultipartTail(fields, fresh).size());
}

TEST(UploadWire, DelimiterWatchFindsDelimiterLinesWhereverThePiecesSplitThem)
{
    const std::string d = std::string("--") + kBoundary;
    struct Case {
        std::string file;
        bool delimiter;
        const char* why;
    };
    // A delimiter counts only right after CR, LF or the head's line break. Any other byte before
    // it, or a missing or changed last digit, does not count.
    const Case cases[] = {
        {"", false, "empty"},
        {std::string(3000, '-') + "67491722032265", false, "dashes and digits without a line break"},
        {"x" + d, false, "not at the start of a line"},
        {d.substr(0, d.size() - 1) + "\r\n", false, "one digit short"},
        {"\r\n" + d.substr(0, d.size() - 1) + "4", false, "another last digit"},
        {d + "\r\n", true, "at the start of the file, after the head's line break"},
        {"abc\r\n" + d + "\r\nContent-Disposition: form-data; name=\"category\"\r\n\r\nX", true, "CR LF"},
        {"abc\n" + d + "--", true, "LF alone"},
        {"abc\r" + d, true, "CR alone, at the end of the file"},
        {"x" + d + "\n" + d, true, "a second occurrence after one without a line break"},
    };
    for (const Case& c : cases) {
        // Every piece size from one byte to the whole file: a delimiter split across pieces counts.
        for (std::size_t piece = 1; piece <= std::max<std::size_t>(c.file.size(), 1); ++piece) {
            DelimiterWatch watch(kBoundary);
            bool seen = false;
            // The last piece takes what remains: a 10-byte file in 4-byte pieces is fed 4, 4 and 2
            // bytes.
            for (std::size_t at = 0; at < c.file.size(); at += piece)
                seen = watch.Feed(c.file.data() + at, std::min(piece, c.file.size() - at));
            EXPECT_EQ(seen, c.delimiter) << c.why << ", pieces of " << piece;
            // Seen must agree with the value the last Feed returned.
            EXPECT_EQ(watch.Seen(), c.delimiter) << c.why;
        }
    }
    // Another boundary is not fooled by the pinned one.
    DelimiterWatch other(FreshBoundary());
    // The feed is the pinned delimiter between two CRLFs, d.size() + 4 bytes.
    EXPECT_FALSE(other.Feed(("\r\n" + d + "\r\n").data(), d.size() + 4));
}
