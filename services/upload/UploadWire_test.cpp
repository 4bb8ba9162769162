#include "services/upload/UploadWire.h"

#include <gtest/gtest.h>

using namespace upload;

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
    EXPECT_EQ(MultipartLength(fields, five), MultipartHead(fields).size() + five + MultipartTail(fields).size());
}

TEST(UploadWire, FileNameIsTheLastPathComponentOrTheWholePath)
{
    EXPECT_NE(MultipartHead({"T", 1, "u", "plain.mp4"}).find("filename=\"plain.mp4\""), std::string::npos);
    EXPECT_NE(MultipartHead({"T", 1, "u", "C:\\a\\b.mp4"}).find("filename=\"b.mp4\""), std::string::npos);
}

TEST(UploadWire, ReplyIsAcceptedWithAYAndNoN)
{
    struct Case {
        const char* body;
        bool accepted;
    };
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
    EXPECT_EQ(FollowUpPath(FollowUp::Failed, "OV", -3, "a&uuid=b"),
              "/ds/ds/uploading/uploadfailed.do?category=OV&relativeId=-3&uuid=a%26uuid%3Db");
    EXPECT_EQ(FollowUpPath(FollowUp::Cancel, "录 像", 0, "x y"),
              "/ds/ds/uploading/cancelUpload.do?category=%E5%BD%95%20%E5%83%8F&relativeId=0&uuid=x%20y");
}
