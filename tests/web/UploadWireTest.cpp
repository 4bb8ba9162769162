// The wire of one whole-file upload against the recording server: request line, header order,
// multipart body and Content-Length byte for byte, then the follow-up call.
#include "services/http/ApiHost.h"
#include "services/storage/CUSERDB.h"
#include "services/upload/CCVCUPLOAD.h"
#include "services/upload/testing/UploadHome.h"
#include "tests/web/UploadTesting.h"

#include "tests/support/Stack.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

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
    // The content is built with an explicit length of 7 because it starts with a NUL byte, which a
    // plain char pointer constructor would stop at. It also holds a CRLF and "--", and the file
    // name holds a space, so the bytes on the wire show that none of these are escaped or altered.
    const std::string path = WriteSample("wire/lesson 1.mp4", std::string("\x00\x01\r\n--x", 7));

    RecordingWindows windows;
    {
        // The manager lives only inside these braces, so it is destroyed before the rows are read
        // back on a connection of their own.
        CCVCUPLOAD manager(windows, FastTimings());
        // The arguments are user 77, category, relativeId 12, uuid, path and a note. The '&' in
        // the uuid must come out as %26 in the follow-up query, and the note is read back as
        // SUBORDINATE.
        manager.AddTask(77, "VIDEO", 12, "u&1", path, "note");
        // Two requests are expected: the upload itself, then the success call that the manager
        // makes after the "Y" answer.
        ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 2; }, 20s));
        ASSERT_TRUE(WaitUntil([&] { return manager.ListedTasks(77).empty(); }, 10s));
    }
    const auto requests = server.Requests();
    // The boundary is fixed for this content. The parser test further down shows it is replaced
    // only when a file holds it.
    const std::string b = "-----------------------------67491722032265";
    // The file part comes first, followed by category, relativeId, uuid and clientFilename, which
    // is the full local path. Each delimiter is preceded by CRLF, and the last one ends with "--".
    const std::string body = "--" + b +
                             "\r\nContent-Disposition: form-data; name=\"fileData\"; filename=\"lesson 1.mp4\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" +
                             std::string("\x00\x01\r\n--x", 7) + "\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"category\"\r\n\r\nVIDEO\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"relativeId\"\r\n\r\n12\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"uuid\"\r\n\r\nu&1\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"clientFilename\"\r\n\r\n" + path + "\r\n--" +
                             b + "--\r\n";
    // The upload uses HTTP/1.0 and a fixed header order, and its Content-Length counts only the
    // body.
    const std::string head =
        "POST /ds/ds/uploading/upload.do HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
        "\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; rv:22.0) Gecko/20100101 Firefox/22.0\r\n"
        "Content-Type: multipart/form-data; boundary=" + b + "\r\n"
        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
        "Accept-Language: zh-cn,zh;q=0.8,en-us;q=0.5,en;q=0.3\r\n"
        "Accept-Encoding: gzip, deflate\r\n"
        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // The whole raw request is compared, so any change of header order, spacing or body byte fails
    // here.
    EXPECT_EQ(requests[0].raw, head + body);
    // The follow-up call differs from the upload: it uses HTTP/1.1, its own User-Agent, an empty
    // body, and puts its fields in a percent-encoded query.
    EXPECT_EQ(requests[1].raw, "POST /ds/ds/uploading/uploadSuccess.do?category=VIDEO&relativeId=12&uuid=u%261 HTTP/1.1\r\n"
                               "Host: 127.0.0.1:" + std::to_string(server.Port()) +
                               "\r\nUser-Agent: WinInetGet/0.1\r\nContent-Length: 0\r\n\r\n");

    // The finished row keeps the queue time; the pending row is gone.
    const auto ended = Uploadend(77);
    const auto pending = Uploading(77);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].UUID, "u&1");
    // SUBORDINATE carries the last AddTask argument into the finished row.
    EXPECT_EQ(ended[0].SUBORDINATE, "note");
    EXPECT_TRUE(pending.empty());
}

// The report calls are made directly, with no task queued. Each one returns whether the recorder
// answered with SUCCESS.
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
    // A negative relativeId and a space in the uuid check the query's number formatting and
    // escaping: the space goes out as %20, not '+'.
    key.RELATEID = -4;
    key.UUID = "a b";
    // The calls are made in this order, so the recorder lists the failed call before the cancel.
    EXPECT_TRUE(manager.ReportUploadFailed(key));
    EXPECT_TRUE(manager.ReportUploadCancel(key));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/ds/ds/uploading/uploadfailed.do?category=OV&relativeId=-4&uuid=a%20b");
    EXPECT_EQ(requests[1].target, "/ds/ds/uploading/cancelUpload.do?category=OV&relativeId=-4&uuid=a%20b");
    // Comparing from the first CRLF skips the request line, so only the header block is checked;
    // it matches the success call's header block.
    EXPECT_EQ(requests[1].raw.substr(requests[1].raw.find("\r\n")),
              "\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\nUser-Agent: WinInetGet/0.1\r\nContent-Length: 0\r\n\r\n");
    EXPECT_FALSE(manager.ReportUploadSuccess(key)); // 404 from the recorder: not a success
}

namespace {

// One part of a multipart body as python3's standard email parser reads it.
struct ParsedPart {
    std::string name;
    // The filename is taken from the Content-Disposition header.
    std::string filename; // "-" when the part has none
    std::string value;    // the payload; for the file part "same" or "differs" from the file sent
    bool operator==(const ParsedPart&) const = default;
};

// Lets gtest print parts readably when the vectors compared below differ.
std::ostream& operator<<(std::ostream& out, const ParsedPart& part)
{
    return out << "{" << part.name << ", " << part.filename << ", " << part.value << "}";
}

struct SentBody {
    std::string contentType; // the request's header value
    std::string body;
    std::string file;        // the file the body carries
};

// Parses each body under its Content-Type with python3's email package (the parser most server
// frameworks in that language build on), comparing the file part with the file sent. One python
// run for all.
std::vector<std::vector<ParsedPart>> ParseWithPython(const std::vector<SentBody>& sent)
{
    // The script takes its arguments in threes: body file, sent file, Content-Type. It prepends a
    // header block so the parser sees a multipart message, then prints one tab-separated line per
    // part: body index, name, filename or '-', and value.
    static const char* kScript = R"(
import email.parser, email.policy, sys
args = sys.argv[1:]
for index in range(0, len(args), 3):
    with open(args[index], 'rb') as f:
        body = f.read()
    with open(args[index + 1], 'rb') as f:
        sent = f.read()
    head = ('Content-Type: ' + args[index + 2] + '\r\nMIME-Version: 1.0\r\n\r\n').encode()
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
    for part in message.iter_parts():
        payload = part.get_payload(decode=True)
        name = part.get_param('name', header='content-disposition')
        value = ('same' if payload == sent else 'differs') if name == 'fileData' else payload.decode('utf-8')
        print(index // 3, name, part.get_filename() or '-', value, sep='\t')
)";
    const std::filesystem::path folder = Home() / "parse";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "parse.py") << kScript;
    std::string command = "python3 '" + (folder / "parse.py").string() + "'";
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::filesystem::path body = folder / ("body" + std::to_string(i));
        std::ofstream(body, std::ios::binary) << sent[i].body;
        // Each body adds three quoted arguments in the order the script reads them; the
        // Content-Type needs quoting because it holds a space and a semicolon.
        command += " '" + body.string() + "' '" + sent[i].file + "' '" + sent[i].contentType + "'";
    }
    // The result is sized up front, so if python cannot be started every body gets an empty part
    // list, which fails the comparison below.
    std::vector<std::vector<ParsedPart>> parsed(sent.size());
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return parsed;
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    ::pclose(pipe);
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        // An empty line gets index sent.size() and is skipped. Lines without exactly four fields
        // are dropped, for example a value that itself holds a tab.
        const std::size_t index = fields.empty() ? sent.size() : std::stoul(fields[0]);
        if (fields.size() == 4 && index < sent.size())
            parsed[index].push_back({fields[1], fields[2], fields[3]});
    }
    return parsed;
}

} // namespace

// Files that hold the multipart delimiter, or names with quotes, reach a standard parser whole: the
// file part first, the fields after it, nothing forged in between.
TEST(UploadWire, StandardParserReadsFilesThatHoldTheBoundaryAndQuotedNames)
{
    const std::string b = "-----------------------------67491722032265";
    // The forged text is a CRLF, the pinned delimiter, a fake category part and the closing
    // delimiter. A parser that trusted the boundary would read it as a field.
    const std::string forged = "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"category\"\r\n\r\nFORGED\r\n--" +
                               b + "--\r\n";
    std::string acrossPieces(1572864, 'a');
    // Placed at 1048576 - 20, the first 20 bytes of the delimiter sit in the first MiB and the
    // rest in the bytes after it.
    acrossPieces.replace(1048576 - 20, forged.size(), forged); // the delimiter straddles the first 1 MiB piece
    struct Case {
        const char* name;
        std::string content;
        bool pinned; // the pinned boundary is kept
        // This is the name as it appears in the filename parameter, where a quote becomes %22.
        const char* parsedName;
    };
    // Only the quoted name with plain bytes keeps the pinned boundary. The other three hold the
    // delimiter in the middle, at the very start (forged without its leading CRLF), or across the
    // 1 MiB mark.
    const Case cases[] = {
        {"say \"hi\".mp4", "plain bytes", true, "say %22hi%22.mp4"},
        {"forged.mp4", "head" + forged + "tail", false, "forged.mp4"},
        {"start.mp4", forged.substr(2), false, "start.mp4"},
        {"seam.flv", acrossPieces, false, "seam.flv"},
    };
    HttpRecorder server;
    server.SetResponse("/ds/ds/uploading/upload.do", 200, "Y");
    server.SetResponse("/ds/ds/uploading/uploadSuccess.do", 200, "SUCCESS");
    SetApiEndpoint({"127.0.0.1", server.Port()});
    // A user of its own gives this test a database apart from the first test's user 77.
    const int user = 80;
    std::vector<std::string> paths;
    {
        RecordingWindows windows;
        CCVCUPLOAD manager(windows, FastTimings());
        for (const Case& c : cases) {
            paths.push_back(WriteSample(std::string("parsed/") + c.name, c.content));
            // The name is also passed as the uuid, so the uuid field carries the raw quotes.
            manager.AddTask(user, "VIDEO", 5, c.name, paths.back(), "");
        }
        // Completion is judged from the finished rows in the database, not from the requests seen.
        ASSERT_TRUE(WaitUntil([&] { return Uploadend(user).size() == std::size(cases); }, 30s));
    }
    EXPECT_TRUE(Uploading(user).empty());

    std::vector<SentBody> sent;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Uploads cut short (a boundary found in the file), then the whole one.
        std::vector<melno::test::HttpRequest> uploads;
        // All four uploads share one path, so each case's requests are picked out by the filename
        // parameter in their body.
        for (const auto& request : server.Requests())
            if (request.path == "/ds/ds/uploading/upload.do" &&
                request.body.find(std::string("filename=\"") + c.parsedName + "\"\r\n") != std::string::npos)
                uploads.push_back(request);
        ASSERT_FALSE(uploads.empty());
        // A file that holds the pinned boundary produces two uploads, one cut short and one whole;
        // any other file produces a single upload.
        EXPECT_EQ(uploads.size(), c.pinned ? 1u : 2u);
        // The server records a request cut short when it sees the connection close, which on a loaded
        // machine can come after the whole one: the whole one, its body as long as it says, goes last.
        std::stable_partition(uploads.begin(), uploads.end(), [](const melno::test::HttpRequest& request) {
            return request.Header("Content-Length").value_or("") != std::to_string(request.body.size());
        });
        for (std::size_t j = 0; j + 1 < uploads.size(); ++j)
            EXPECT_EQ(uploads[j].body.find("FORGED"), std::string::npos) << "the forged part never left";
        const auto& upload = uploads.back();
        const std::string contentType = upload.Header("Content-Type").value_or("");
        // The boundary is the rest of the header after "boundary=", which is 9 characters long.
        const std::string boundary = contentType.substr(contentType.find("boundary=") + 9);
        EXPECT_EQ(boundary == b, c.pinned) << boundary;
        EXPECT_EQ(upload.Header("Content-Length").value_or(""), std::to_string(upload.body.size()));
        // A prefix check: rfind from position 0 finds the delimiter only if the body starts with
        // it.
        EXPECT_EQ(upload.body.rfind("--" + boundary + "\r\n", 0), 0u);
        // The path points at the sample file, which the script compares byte for byte with the
        // decoded file part.
        sent.push_back({contentType, upload.body, paths[i]});
    }
    const auto parsed = ParseWithPython(sent);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Non-file fields have no filename, so the script prints "-" for them. The uuid holds the
        // raw name, and clientFilename holds the full path written above.
        const std::vector<ParsedPart> expected = {{"fileData", cases[i].parsedName, "same"},
                                                  {"category", "-", "VIDEO"},
                                                  {"relativeId", "-", "5"},
                                                  {"uuid", "-", cases[i].name},
                                                  {"clientFilename", "-", paths[i]}};
        EXPECT_EQ(parsed[i], expected) << cases[i].name;
    }
}
