// Slice-folder uploads: a 12 MiB recording cut into 5 MiB slices, a server failing in the middle of
// a slice, the resume (from a cut at each slice and from stored rows), and the slice folder's life.
#include "services/http/ApiHost.h"
#include "services/upload/CCVCUPLOAD.h"
#include "services/upload/RecorderOutput.h"
#include "tests/web/LoopbackServer.h"
#include "tests/web/UploadTesting.h"

#include "tests/support/Stack.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

using namespace upload_testing;
using melno::test::LoopbackServer;
using melno::test::ReceivedRequest;
using melno::test::Reply;
using melno::test::WaitUntil;
namespace fs = std::filesystem;

namespace {

// Path of each slice request; To filters a server's requests by it.
constexpr const char* kSlice = "/ds/ds/uploading/uploadm3u8.do";

// Takes the first filename="..." value in the body, or "" when there is none. It needs a server
// that keeps bodies, the default.
std::string FileNameOf(const ReceivedRequest& request)
{
    const std::string key = "filename=\"";
    const auto at = request.body.find(key);
    return at == std::string::npos ? "" : request.body.substr(at + key.size(), request.body.find('"', at + key.size()) - at - key.size());
}

// The file bytes of a slice request: between the part head and the first closing boundary.
std::string FileBytesOf(const ReceivedRequest& request)
{
    // Starts after the first blank line in the body, so it expects the file part to come first.
    // For a cut request the closing boundary is missing, end is npos, and the result is the
    // truncated prefix that arrived.
    const auto start = request.body.find("\r\n\r\n") + 4;
    const auto end = request.body.find("\r\n-------------------------------67491722032265\r\n", start);
    return request.body.substr(start, end - start);
}

// The pointers point into requests, so the caller keeps that vector alive while using them.
std::vector<const ReceivedRequest*> To(const std::vector<ReceivedRequest>& requests, const std::string& path)
{
    std::vector<const ReceivedRequest*> found;
    for (const auto& request : requests)
        if (request.path == path)
            found.push_back(&request);
    return found;
}

// Reads the manager's listed tasks for the user; -1 when the uuid is not listed.
int StatusOf(const CCVCUPLOAD& manager, int user, const std::string& uuid)
{
    const auto tasks = manager.ListedTasks(user);
    const TUploadTask* task = Find(tasks, uuid);
    return task ? task->STATUS : -1;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(SliceUpload, TwelveMebibytesAreCutSentInterruptedAndResumed)
{
    // Atomic because the cut function runs on the server's connection threads.
    std::atomic<int> slices{0};
    LoopbackServer server([&](const ReceivedRequest& request) {
        return Reply{200, {}, request.path == kSlice ? "Y" : "SUCCESS"};
    });
    // The second slice request loses its connection after 1 MiB of body.
    server.SetBodyCut([&](const ReceivedRequest& request) -> std::int64_t {
        // Only slice requests reach the increment, so the second slice request is the one cut;
        // every other request is read whole.
        return request.path == kSlice && ++slices == 2 ? 1048576 : -1;
    });
    SetApiEndpoint({"127.0.0.1", server.Port()});
    // 12 MiB in 5 MiB slices gives 5, 5 and 2 MiB, the three parts and the last size checked
    // below.
    const std::string source = WriteSizedSample("lesson.flv", 12 * 1048576);
    const fs::path folder = fs::path(GetRecorderOutputDir()) / "lesson-1";
    RecordingWindows windows;
    CCVCUPLOAD manager(windows, FastTimings());

    manager.AddTask(40, "LS", 9, "lesson-1", source, "第一课");
    ASSERT_TRUE(WaitUntil([&] { return StatusOf(manager, 40, "lesson-1") == 4; }, 30s));
    // Slice 0 went through; the cut slice left the resume point at 0 and the folder in place.
    EXPECT_EQ(manager.ListedTasks(40)[0].TEMPO, 33);
    ASSERT_EQ(Uploading(40).size(), 1u);
    EXPECT_EQ(Uploading(40)[0].LastSliceIndex, 0);
    EXPECT_EQ(Uploading(40)[0].TEMPO, 33);
    std::vector<std::string> parts = ListSlices(folder.string());
    EXPECT_EQ(parts, (std::vector<std::string>{"1.flv", "2.flv", "3.flv"}));
    EXPECT_EQ(fs::file_size(folder / "3.flv"), 2u * 1048576);
    // Slices of a recording are private to the user, as the recording.
    for (const fs::path& made : {fs::path(GetRecorderOutputDir()), folder})
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
    for (const std::string& part : parts)
        EXPECT_EQ(fs::status(folder / part).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << part;

    // Adding the same task again resumes from the stored LastSliceIndex 0, so only slices 2 and 3
    // are sent.
    manager.AddTask(40, "LS", 9, "lesson-1", source, "第一课");
    // The folder goes after the task has left the list.
    ASSERT_TRUE(WaitUntil([&] { return StatusOf(manager, 40, "lesson-1") == -1 && !fs::exists(folder); }, 30s));

    const auto requests = server.Requests();
    const auto sent = To(requests, kSlice);
    ASSERT_EQ(sent.size(), 4u); // 1, 2 (cut), then the resume: 2, 3
    std::vector<std::string> names;
    for (const auto* request : sent)
        names.push_back(FileNameOf(*request));
    EXPECT_EQ(names, (std::vector<std::string>{"1.flv", "2.flv", "2.flv", "3.flv"}));
    const std::string whole = ReadAll(source);
    // The cut request (sent[1]) is left out: the three whole slices, in order, must rebuild the
    // source byte for byte.
    EXPECT_EQ(FileBytesOf(*sent[0]) + FileBytesOf(*sent[2]) + FileBytesOf(*sent[3]), whole);
    // The last slice's clientFilename field carries that slice's full local path inside the
    // folder.
    EXPECT_NE(sent[3]->body.find("name=\"clientFilename\"\r\n\r\n" + (folder / "3.flv").string() + "\r\n"),
              std::string::npos);

    const auto success = To(requests, "/ds/ds/uploading/uploadSuccess.do");
    ASSERT_EQ(success.size(), 1u);
    EXPECT_EQ(success[0]->target, "/ds/ds/uploading/uploadSuccess.do?category=LS&relativeId=9&uuid=lesson-1");
    // The success report comes last, after the final slice was answered.
    EXPECT_EQ(requests.back().path, "/ds/ds/uploading/uploadSuccess.do"); // after the third slice

    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(Uploading(40).empty());
    // The finished row keeps the task's type, id, source path and subordinate text.
    const auto ended = Uploadend(40);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].TYPE, "LS");
    EXPECT_EQ(ended[0].RELATEID, 9);
    EXPECT_EQ(ended[0].CLIENTPATH, source);
    EXPECT_EQ(ended[0].SUBORDINATE, "第一课");
}

TEST(SliceUpload, AnExistingFolderIsUsedAsItIsAndAnEmptyOneFails)
{
    LoopbackServer server([](const ReceivedRequest& request) { return Reply{200, {}, request.path == kSlice ? "Y" : "SUCCESS"}; });
    SetApiEndpoint({"127.0.0.1", server.Port()});
    const fs::path ready = fs::path(GetRecorderOutputDir()) / "ready";
    fs::create_directories(ready);
    // Written out of order, each holding its own name. A lexical sort would send 1, 10, 2; the
    // expected 1, 2, 10 shows numeric order.
    for (const char* name : {"10.ts", "2.ts", "1.ts"})
        std::ofstream(ready / name) << name;
    fs::create_directories(fs::path(GetRecorderOutputDir()) / "hollow");
    RecordingWindows windows;
    CCVCUPLOAD manager(windows, FastTimings());

    // Neither client path exists, so the folder named by the uuid is all there is to send;
    // "hollow" has no files.
    manager.AddTask(41, "OV", 1, "ready", "/no/such/recording", "");
    manager.AddTask(41, "OV", 2, "hollow", "/no/such/recording", "");
    // The ready task finishes and leaves the list, the empty one ends at status 4 with one window
    // report.
    ASSERT_TRUE(WaitUntil([&] { return StatusOf(manager, 41, "ready") == -1 && StatusOf(manager, 41, "hollow") == 4; }, 20s));
    const auto requests = server.Requests();
    std::vector<std::string> names;
    for (const auto* request : To(requests, kSlice))
        names.push_back(FileNameOf(*request));
    EXPECT_EQ(names, (std::vector<std::string>{"1.ts", "2.ts", "10.ts"}));
    EXPECT_EQ(windows.Reports(), (std::vector<std::string>{"读取文件不存在,目录存在"}));
}

TEST(SliceUpload, ARecordingStillBeingWrittenIsNotCut)
{
    LoopbackServer server([](const ReceivedRequest&) { return Reply{200, {}, "SUCCESS"}; });
    SetApiEndpoint({"127.0.0.1", server.Port()});
    const std::string source = WriteSizedSample("writing.flv", 1000);
    // An exclusive flock on the recording, held until the end of the test, marks it as still being
    // written.
    const int writer = ::open(source.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    RecordingWindows windows;
    CCVCUPLOAD manager(windows, FastTimings());
    manager.AddTask(42, "LS", 3, "writing", source, "");
    // The manager answers the locked recording with a failure report instead of slices, and leaves
    // neither the folder nor a .cutting folder behind.
    ASSERT_TRUE(WaitUntil([&] { return To(server.Requests(), "/ds/ds/uploading/uploadfailed.do").size() == 1; }, 20s));
    EXPECT_EQ(StatusOf(manager, 42, "writing"), 4);
    EXPECT_FALSE(fs::exists(fs::path(GetRecorderOutputDir()) / "writing"));
    EXPECT_FALSE(fs::exists(fs::path(GetRecorderOutputDir()) / "writing.cutting"));
    EXPECT_TRUE(To(server.Requests(), kSlice).empty());
    ::close(writer);
}

TEST(SliceUpload, ALeftoverOfAnInterruptedCutIsNotTakenForSlices)
{
    LoopbackServer server([](const ReceivedRequest& request) { return Reply{200, {}, request.path == kSlice ? "Y" : "SUCCESS"}; });
    SetApiEndpoint({"127.0.0.1", server.Port()});
    const std::string source = WriteSizedSample("half.mp4", 6 * 1048576);
    // A .cutting folder left from an unfinished cut, with a part that does not belong to the
    // recording.
    const fs::path leftover = fs::path(GetRecorderOutputDir()) / "half.cutting";
    fs::create_directories(leftover);
    std::ofstream(leftover / "1.mp4") << "a part of a cut that never finished";
    RecordingWindows windows;
    CCVCUPLOAD manager(windows, FastTimings());
    manager.AddTask(43, "LS", 1, "half", source, "");
    ASSERT_TRUE(WaitUntil([&] { return manager.QueuedCount() == 0 && StatusOf(manager, 43, "half") == -1; }, 30s));
    const auto requests = server.Requests();
    const auto sent = To(requests, kSlice);
    // 6 MiB gives two slices (5 MiB and 1 MiB), and their bytes must rebuild the source, so the
    // leftover part was never sent.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(FileBytesOf(*sent[0]) + FileBytesOf(*sent[1]), ReadAll(source));
    EXPECT_FALSE(fs::exists(leftover));
}

namespace {

// A ready slice folder of five small slices named 1.ts .. 5.ts; returns their contents in order.
std::vector<std::string> WriteFiveSlices(const std::string& uuid)
{
    // Sizes run from 21000 to 25000 bytes, and byte at of slice i is (at * 7 + i * 13) & 0xFF.
    // Slice 1 starts with 13 and slice 2 with 26, so no two slices share their contents, which
    // CompleteSlices relies on.
    const fs::path folder = fs::path(GetRecorderOutputDir()) / uuid;
    fs::create_directories(folder);
    std::vector<std::string> contents;
    for (int i = 1; i <= 5; ++i) {
        std::string content(20000 + i * 1000, '\0');
        for (std::size_t at = 0; at < content.size(); ++at)
            content[at] = static_cast<char>((at * 7 + static_cast<std::size_t>(i) * 13) & 0xFF);
        std::ofstream(folder / (std::to_string(i) + ".ts"), std::ios::binary) << content;
        contents.push_back(content);
    }
    return contents;
}

// The slice requests whose whole file part arrived, in order, as the file bytes they carried.
std::vector<std::string> CompleteSlices(const std::vector<ReceivedRequest>& requests,
                                        const std::vector<std::string>& contents)
{
    // A cut request's truncated bytes match no slice and are dropped. A slice sent twice stays in
    // twice and breaks the Joined comparison.
    std::vector<std::string> arrived;
    for (const auto* request : To(requests, kSlice)) {
        const std::string bytes = FileBytesOf(*request);
        if (std::find(contents.begin(), contents.end(), bytes) != contents.end())
            arrived.push_back(bytes);
    }
    return arrived;
}

std::string Joined(const std::vector<std::string>& parts)
{
    std::string whole;
    for (const std::string& part : parts)
        whole += part;
    return whole;
}

} // namespace

TEST(SliceUpload, AResumeAfterACutAtAnySliceSendsEachSliceExactlyOnce)
{
    // Each round uses a fresh server, uuid and user, so rows and folders of earlier rounds cannot
    // meet it.
    for (int cutAt = 0; cutAt < 5; ++cutAt) {
        SCOPED_TRACE("cut in slice " + std::to_string(cutAt));
        std::atomic<int> slices{0};
        LoopbackServer server([](const ReceivedRequest& request) {
            return Reply{200, {}, request.path == kSlice ? "Y" : "SUCCESS"};
        });
        server.SetBodyCut([&](const ReceivedRequest& request) -> std::int64_t {
            // Post-increment: cutAt 0 cuts the first slice request and cutAt 4 the fifth, each
            // after 1000 body bytes.
            return request.path == kSlice && slices++ == cutAt ? 1000 : -1;
        });
        SetApiEndpoint({"127.0.0.1", server.Port()});
        const std::string uuid = "cut-" + std::to_string(cutAt);
        const std::vector<std::string> contents = WriteFiveSlices(uuid);
        const int user = 60 + cutAt;
        RecordingWindows windows;
        CCVCUPLOAD manager(windows, FastTimings());

        manager.AddTask(user, "OV", 1, uuid, "/no/such/recording", "");
        ASSERT_TRUE(WaitUntil([&] { return StatusOf(manager, user, uuid) == 4; }, 20s));
        // Only the slices before the cut came through whole: cutAt 2 leaves two.
        EXPECT_EQ(CompleteSlices(server.Requests(), contents).size(), static_cast<std::size_t>(cutAt));
        manager.AddTask(user, "OV", 1, uuid, "/no/such/recording", "");
        // The folder goes after the task has left the list.
        const fs::path folder = fs::path(GetRecorderOutputDir()) / uuid;
        ASSERT_TRUE(WaitUntil([&] { return StatusOf(manager, user, uuid) == -1 && !fs::exists(folder); }, 20s));

        const auto requests = server.Requests();
        // Five whole slices plus the cut one, with Joined matching the contents in order: the
        // resume repeated only the cut slice.
        EXPECT_EQ(To(requests, kSlice).size(), 6u); // five slices and the one cut
        EXPECT_EQ(Joined(CompleteSlices(requests, contents)), Joined(contents));
        EXPECT_EQ(To(requests, "/ds/ds/uploading/uploadSuccess.do").size(), 1u);
    }
}

TEST(SliceUpload, AStoredRowResumesAtTheFirstSliceNotYetSent)
{
    // Each case stores a row with the given progress and resume point, then adds the task over the
    // same five-slice folder.
    struct Case {
        const char* name;
        int percent;   // the row's PROCESS
        int lastSlice; // the row's LASTUPLOADFILE
        std::vector<std::string> sent;
        int status; // -1: finished and unlisted
    };
    const Case cases[] = {
        {"nothing sent", 0, 0, {"1.ts", "2.ts", "3.ts", "4.ts", "5.ts"}, -1},
        {"slice 0 sent", 20, 0, {"2.ts", "3.ts", "4.ts", "5.ts"}, -1},
        {"all but the last sent", 80, 3, {"5.ts"}, -1},
        {"all sent, report failed", 100, 4, {}, -1},
        {"resume point past the end", 100, 9, {}, 4},
    };
    // Starts at 70 and is raised before each case, so the first case runs as user 71.
    int user = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([](const ReceivedRequest& request) {
            return Reply{200, {}, request.path == kSlice ? "Y" : "SUCCESS"};
        });
        SetApiEndpoint({"127.0.0.1", server.Port()});
        ++user;
        const std::string uuid = "row-" + std::to_string(user);
        WriteFiveSlices(uuid);
        TUploadTask row;
        row.TYPE = "OV";
        row.RELATEID = 1;
        row.UUID = uuid;
        row.CLIENTPATH = "/no/such/recording";
        // Stored before the manager is built, so it reads this row when the task is added.
        StoreUploading(user, row, c.percent, c.lastSlice);
        RecordingWindows windows;
        CCVCUPLOAD manager(windows, FastTimings());
        manager.AddTask(user, "OV", 1, uuid, "/no/such/recording", "");
        const fs::path folder = fs::path(GetRecorderOutputDir()) / uuid;
        // The two first cases share lastSlice 0 and differ in percent, and only the first sends
        // 1.ts. Past the end, nothing is sent and the task ends at status 4 with its folder kept.
        ASSERT_TRUE(WaitUntil([&] {
            return manager.QueuedCount() == 0 && StatusOf(manager, user, uuid) == c.status &&
                   fs::exists(folder) == (c.status != -1); // a finished task's folder goes after it
        }, 20s));

        const auto requests = server.Requests();
        std::vector<std::string> names;
        for (const auto* request : To(requests, kSlice))
            names.push_back(FileNameOf(*request));
        EXPECT_EQ(names, c.sent);
        // A finished task leaves no uploading row; the failed one keeps its row.
        EXPECT_EQ(Uploading(user).size(), c.status == -1 ? 0u : 1u);
    }
}
