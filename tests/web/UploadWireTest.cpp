// The wire of one whole-file upload against the recording server: request line, header order,
// multipart body and Content-Length byte for byte, then the follow-up call.
#include "services/http/ApiHost.h"
#include "services/storage/CUSERDB.h"
#include "services/upload/CCVCUPLOAD.h"
#include "services/upload/testing/UploadHome.h"
#include "tests/web/UploadTesting.h"

#include "tests/support/Stack.h"

#include <fstream>

#include <gtest/gtest.h>

using namespace upload_testing;
using melno::test::HttpRecorder;
using melno::test::WaitUntil;

TEST(UploadWire, SmallFileUploadIsByteExactAndFollowedBySuccess)
{
    HttpRecorder server;
    server.SetResponse("/ds/ds/uploading/upload.do", 200, "Y");
    server.SetResponse("/ds/ds/uploading/uploadSuccess.do", 200, "SUCCESS");
    SetApiEndpoint({"127.0.0.1", server.Port()});
    const std::string path = WriteSample("wire/lesson 1.mp4", std::string("\x00\x01\r\n--x", 7));

    RecordingWindows windows;
    {
        CCVCUPLOAD manager(windows, FastTimings());
        manager.AddTask(77, "VIDEO", 12, "u&1", path, "note");
        ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 2; }, 20s));
        ASSERT_TRUE(WaitUntil([&] { return manager.ListedTasks(77).empty(); }, 10s));
    }
    const auto requests = server.Requests();
    const std::string b = "-----------------------------67491722032265";
    const std::string body = "--" + b +
                             "\r\nContent-Disposition: form-data; name=\"fileData\"; filename=\"lesson 1.mp4\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" +
                             std::string("\x00\x01\r\n--x", 7) + "\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"category\"\r\n\r\nVIDEO\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"relativeId\"\r\n\r\n12\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"uuid\"\r\n\r\nu&1\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"clientFilename\"\r\n\r\n" + path + "\r\n--" +
                             b + "--\r\n";
    const std::string head =
        "POST /ds/ds/uploading/upload.do HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
        "\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; rv:22.0) Gecko/20100101 Firefox/22.0\r\n"
        "Content-Type: multipart/form-data; boundary=" + b + "\r\n"
        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
        "Accept-Language: zh-cn,zh;q=0.8,en-us;q=0.5,en;q=0.3\r\n"
        "Accept-Encoding: gzip, deflate\r\n"
        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    EXPECT_EQ(requests[0].raw, head + body);
    EXPECT_EQ(requests[1].raw, "POST /ds/ds/uploading/uploadSuccess.do?category=VIDEO&relativeId=12&uuid=u%261 HTTP/1.1\r\n"
                               "Host: 127.0.0.1:" + std::to_string(server.Port()) +
                               "\r\nUser-Agent: WinInetGet/0.1\r\nContent-Length: 0\r\n\r\n");

    // The finished row keeps the queue time; the pending row is gone.
    const auto ended = Uploadend(77);
    const auto pending = Uploading(77);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].UUID, "u&1");
    EXPECT_EQ(ended[0].SUBORDINATE, "note");
    EXPECT_TRUE(pending.empty());
}

TEST(UploadWire, FailedAndCancelCallsSendTheirExactRequests)
{
    HttpRecorder server;
    server.SetResponse("/ds/ds/uploading/cancelUpload.do", 200, "SUCCESS");
    server.SetResponse("/ds/ds/uploading/uploadfailed.do", 200, "SUCCESS");
    SetApiEndpoint({"127.0.0.1", server.Port()});
    RecordingWindows windows;
    CCVCUPLOAD manager(windows, FastTimings());
    TUploadTask key;
    key.TYPE = "OV";
    key.RELATEID = -4;
    key.UUID = "a b";
    EXPECT_TRUE(manager.ReportUploadFailed(key));
    EXPECT_TRUE(manager.ReportUploadCancel(key));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/ds/ds/uploading/uploadfailed.do?category=OV&relativeId=-4&uuid=a%20b");
    EXPECT_EQ(requests[1].target, "/ds/ds/uploading/cancelUpload.do?category=OV&relativeId=-4&uuid=a%20b");
    EXPECT_EQ(requests[1].raw.substr(requests[1].raw.find("\r\n")),
              "\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\nUser-Agent: WinInetGet/0.1\r\nContent-Length: 0\r\n\r\n");
    EXPECT_FALSE(manager.ReportUploadSuccess(key)); // 404 from the recorder: not a success
}
