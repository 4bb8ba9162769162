// The upload manager against an in-process server: the reply rule, progress, three workers, stop,
// delete, the page lists and the window messages.
#include "services/http/ApiHost.h"
#include "services/upload/CCVCUPLOAD.h"
#include "services/upload/RecorderOutput.h"
#include "runtime/Log.h"
#include "tests/web/LoopbackServer.h"
#include "tests/web/UploadTesting.h"

#include "tests/support/Stack.h"

#include <json/json.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include <gtest/gtest.h>

using namespace upload_testing;
using melno::test::Gzip;
using melno::test::LoopbackServer;
using melno::test::ReceivedRequest;
using melno::test::Reply;
using melno::test::WaitUntil;

namespace {

// Path of whole-file uploads; every other path is a follow-up that Answering answers with
// "SUCCESS".
constexpr const char* kUpload = "/ds/ds/uploading/upload.do";

// A text that does not parse leaves value null; the parse result is not checked.
Json::Value Parse(const std::string& text)
{
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

// Answers uploads with `uploadReply` and every follow-up with "SUCCESS".
LoopbackServer::Handler Answering(Reply uploadReply)
{
    // uploadReply is captured by value, so every upload gets its own copy of the same reply.
    return [uploadReply](const ReceivedRequest& request) {
        return request.path == kUpload ? uploadReply : Reply{200, {}, "SUCCESS"};
    };
}

// Holds each upload until `gate` opens, then answers it with "Y"; every follow-up gets "SUCCESS".
LoopbackServer::Handler AnsweringAfter(Gate& gate)
{
    // gate is captured by reference and must outlive the server. A held upload keeps its
    // connection thread inside the handler, so it counts in InFlight until the gate opens.
    return [&gate](const ReceivedRequest& request) {
        if (request.path == kUpload)
            gate.Wait();
        return Reply{200, {}, request.path == kUpload ? "Y" : "SUCCESS"};
    };
}

int StatusOf(const CCVCUPLOAD& manager, int user, const std::string& uuid)
{
    const auto tasks = manager.ListedTasks(user);
    const TUploadTask* task = Find(tasks, uuid);
    // Reads the listed tasks fresh on each call, so polling it sees status changes.
    return task ? task->STATUS : -1; // -1: not listed (finished)
}

} // namespace

TEST(UploadManager, TheReplyDecidesBetweenFinishedAndFailed)
{
    struct Case {
        const char* name;
        Reply reply;
        int status; // -1: finished and unlisted
    };
    // Only a 200 whose decoded body is exactly "Y" finishes. The gzip cases show the body is
    // decompressed before the rule applies.
    const Case cases[] = {
        {"Y", {200, {}, "Y"}, -1},
        {"YN", {200, {}, "YN"}, 4},
        {"OK", {200, {}, "OK"}, 4},
        {"500 with Y", {500, {}, "Y"}, 4},
        {"gzip Y", {200, {{"Content-Encoding", "gzip"}}, Gzip("Y")}, -1},
        {"gzip N", {200, {{"Content-Encoding", "gzip"}}, Gzip("N")}, 4},
        {"hang-up", {200, {}, "", true}, 4},
    };
    // One file serves all cases; each case gets a new user, server and manager, so rows never mix.
    const std::string path = WriteSample("rule.bin", "payload");
    int user = 500;
    for (const Case& c : cases) {
        LoopbackServer server(Answering(c.reply));
        SetApiEndpoint({"127.0.0.1", server.Port()});
        RecordingWindows windows;
        CCVCUPLOAD manager(windows, FastTimings());
        ++user;
        manager.AddTask(user, "DOC", 1, "rule", path, "");
        // Waits until the server has seen a request and the task has left statuses 0 and 1.
        ASSERT_TRUE(WaitUntil([&] { return !server.Requests().empty() && StatusOf(manager, user, "rule") != 1 &&
                                           StatusOf(manager, user, "rule") != 0; }, 20s))
            << c.name;
        EXPECT_EQ(StatusOf(manager, user, "rule"), c.status) << c.name;
        // A failed task keeps its uploading row; a finished one has none.
        EXPECT_EQ(Uploading(user).size(), c.status == -1 ? 0u : 1u) << c.name;
    }
}

TEST(UploadManager, ProgressIsReportedAfterEachMebibyte)
{
    // Counting bodies spares the server from holding the 2.5 MiB upload.
    LoopbackServer server(Answering({200, {}, "Y"}), LoopbackServer::Bodies::Count);
    SetApiEndpoint({"127.0.0.1", server.Port()});
    const std::string path = WriteSizedSample("progress.bin", 2621440); // 2.5 MiB
    const std::string empty = WriteSample("empty.bin", "");
    RecordingWindows windows;
    CCVCUPLOAD manager(windows, FastTimings());
    std::mutex mutex;
    std::map<std::string, std::vector<int>> seen;
    manager.SetPieceProgressForTest([&](const UploadJob& job, int percent) {
        std::lock_guard<std::mutex> lock(mutex);
        seen[job.task.UUID].push_back(percent);
    });
    manager.AddTask(9, "DOC", 1, "p", path, "");
    manager.AddTask(9, "DOC", 2, "e", empty, "");
    // Four requests: an upload and a follow-up for each of the two tasks.
    ASSERT_TRUE(WaitUntil([&] { return manager.ListedTasks(9).empty() && server.Requests().size() == 4; }, 20s));
    std::lock_guard<std::mutex> lock(mutex);
    // Progress after each mebibyte of 2621440 bytes: 1048576 is 40%, 2097152 is 80%, and the last
    // half mebibyte brings 100.
    EXPECT_EQ(seen["p"], (std::vector<int>{40, 80, 100}));
    // An empty file sends no pieces, so it reports no progress.
    EXPECT_TRUE(seen["e"].empty());
}

TEST(UploadManager, TheRowFollowsTheListOnlyWhenDueAndAtTheEnd)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds interval;
        std::vector<int> pieces; // percent after each piece
        int rowWrites;
        int rowPercent; // after Flush
    };
    // With the one-hour interval, only the last piece or the flush writes the row. With 0 ms, 10,
    // 20 and 100 each write once, and the repeats are skipped (3 writes). With no pieces there is
    // no write and the row stays at 0.
    const Case cases[] = {
        {"interval not yet passed: only the last piece", std::chrono::hours(1), {10, 20, 50, 100}, 1, 100},
        {"interval not yet passed, transfer failed: the flush", std::chrono::hours(1), {10, 20, 40}, 1, 40},
        {"interval passed: every change, none twice", 0ms, {10, 10, 20, 20, 100}, 3, 100},
        {"nothing sent", std::chrono::hours(1), {}, 0, 0},
    };
    // No server is used: FileProgress is driven directly, and only the row in the user's database
    // is checked.
    CCVCUPLOAD manager(ProcessUploadWindows(), FastTimings());
    int user = 620;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++user;
        UploadJob job;
        job.task.TYPE = "DOC";
        job.task.RELATEID = 1;
        job.task.UUID = "row";
        job.task.CLIENTPATH = "/samples/row.bin";
        job.userId = user;
        // Each case starts from a stored row at 0% so the writes can be seen.
        StoreUploading(user, job.task, 0, 0);
        job.database = std::make_shared<CUSERDB>();
        ASSERT_TRUE(job.database->OpenFile(UploadDatabasePath(std::to_string(user))->string()));

        FileProgress progress(manager, job, c.interval);
        for (int percent : c.pieces)
            progress.OnPiece(static_cast<std::uint64_t>(percent), 100);
        progress.Flush();
        EXPECT_EQ(progress.RowWrites(), c.rowWrites);
        ASSERT_EQ(Uploading(user).size(), 1u);
        EXPECT_EQ(Uploading(user)[0].TEMPO, c.rowPercent);
    }
}

TEST(UploadManager, AtMostThreeRunAndTheFourthWaitsUnlisted)
{
    Gate gate;
    LoopbackServer server(AnsweringAfter(gate));
    SetApiEndpoint({"127.0.0.1", server.Port()});
    RecordingWindows windows;
    {
        CCVCUPLOAD manager(windows, FastTimings());
        for (int i = 1; i <= 4; ++i)
            manager.AddTask(3, "DOC", i, "t" + std::to_string(i), WriteSample("four/" + std::to_string(i), "x"), "");
        // Three uploads held at the gate fill every worker while the fourth task waits in the
        // queue.
        ASSERT_TRUE(WaitUntil([&] { return server.InFlight() == 3; }, 20s));
        EXPECT_EQ(manager.ListedTasks(3).size(), 3u);
        EXPECT_EQ(manager.QueuedCount(), 1);
        EXPECT_EQ(Find(manager.ListedTasks(3), "t4"), nullptr);
        gate.Open();
        ASSERT_TRUE(WaitUntil([&] { return manager.ListedTasks(3).empty() && manager.QueuedCount() == 0; }, 20s));
        // Nine posts: four adds, four starts and one empty list. The manager is destroyed before
        // the posts are read, so none can arrive later.
        ASSERT_TRUE(WaitUntil([&] { return windows.Posts().size() >= 9; }, 10s));
    }
    // Never four at once, even after the gate opened.
    EXPECT_EQ(server.MaxInFlight(), 3);
    // The first three started in the order they were added.
    std::vector<std::string> started;
    for (const auto& request : server.Requests())
        if (request.path == kUpload)
            started.push_back(request.body.substr(request.body.find("name=\"uuid\"\r\n\r\n") + 15, 2));
    ASSERT_EQ(started.size(), 4u);
    EXPECT_EQ(started[3], "t4");

    // 4001 (1) per add, 1125 with the list size at each start, and 4001 (0) once the list is empty.
    const auto posts = windows.Posts();
    int added = 0, emptied = 0;
    std::vector<LPARAM> counts;
    for (const auto& post : posts) {
        if (post.target == 'M' && post.message == 4001 && post.wParam == 1)
            ++added;
        if (post.target == 'M' && post.message == 4001 && post.wParam == 0)
            ++emptied;
        if (post.target == 'H' && post.message == 1125)
            counts.push_back(post.lParam);
    }
    EXPECT_EQ(added, 4);
    EXPECT_GE(emptied, 1);
    ASSERT_EQ(counts.size(), 4u);
    // List sizes 1, 2 and 3 for the first three starts. The fourth start's size is not checked, as
    // tasks may have left the list by then.
    EXPECT_EQ(std::vector<LPARAM>(counts.begin(), counts.begin() + 3), (std::vector<LPARAM>{1, 2, 3}));
    EXPECT_EQ(posts.back(), (RecordingWindows::Post{'M', 4001, 0, 0}));
}

// The count of requests in flight that bounds the test above: a request is over once its answer is
// ready, for its client may read the answer and send the next request while the server's thread is
// still sending. Here the answer is too large for the sockets' buffers and the client reads no more
// than its first bytes, so the send cannot end.
TEST(UploadManager, TheServerCountsARequestOverOnceItsAnswerIsReady)
{
    // 32 MiB (32 << 20), more than the loopback socket buffers hold, so the server's send blocks.
    LoopbackServer server([](const ReceivedRequest&) { return Reply{200, {}, std::string(32 << 20, 'x')}; });
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string request = "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    char status[12] = {};
    // MSG_WAITALL waits for exactly the 12 bytes "HTTP/1.1 200", and nothing more is read.
    ASSERT_EQ(::recv(fd, status, sizeof(status), MSG_WAITALL), static_cast<ssize_t>(sizeof(status)));
    EXPECT_EQ(std::string(status, sizeof(status)), "HTTP/1.1 200");
    EXPECT_TRUE(WaitUntil([&] { return server.InFlight() == 0; }, 5s)) << "still in flight while its answer is sent";
    // Closing fd makes the server's blocked send fail, so its thread ends and the destructor's
    // join can return.
    EXPECT_EQ(server.MaxInFlight(), 1);
    ::close(fd);
}

TEST(UploadManager, StoppingOneUploadLeavesTheOtherRunning)
{
    Gate gate;
    LoopbackServer server(AnsweringAfter(gate));
    SetApiEndpoint({"127.0.0.1", server.Port()});
    RecordingWindows windows;
    CCVCUPLOAD manager(windows, FastTimings());
    const std::string a = WriteSample("stop/a", "aaa"), b = WriteSample("stop/b", "bbb");
    manager.AddTask(4, "DOC", 1, "a", a, "");
    manager.AddTask(4, "DOC", 2, "b", b, "");
    // Both uploads are held at the gate, so both tasks are running.
    ASSERT_TRUE(WaitUntil([&] { return server.InFlight() == 2; }, 20s));

    // Adding a running task again queues an operator that finds it uploading and does nothing.
    manager.AddTask(4, "DOC", 1, "a", a, "");
    ASSERT_TRUE(WaitUntil([&] { return manager.QueuedCount() == 0; }, 10s));
    EXPECT_EQ(manager.ListedTasks(4).size(), 2u);

    manager.StopTask("DOC", 2, "b", b);
    // StopTask sets status 2 at once; the pool lets its worker go shortly after.
    EXPECT_EQ(StatusOf(manager, 4, "b"), 2);
    ASSERT_TRUE(WaitUntil([&] { return manager.Pool().RunningCount() == 1; }, 10s));
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return StatusOf(manager, 4, "a") == -1; }, 20s));
    // a finishes once the gate opens, but b's held upload does not bring it back to life.
    EXPECT_EQ(StatusOf(manager, 4, "b"), 2); // stays stopped, its row kept for a restart
    ASSERT_NE(Find(Uploading(4), "b"), nullptr);

    // Stopping a task that is not running changes nothing; adding it again runs it.
    manager.StopTask("DOC", 2, "b", b);
    EXPECT_EQ(StatusOf(manager, 4, "b"), 2);
    manager.AddTask(4, "DOC", 2, "b", b, "");
    ASSERT_TRUE(WaitUntil([&] { return StatusOf(manager, 4, "b") == -1; }, 20s));
    int uploadsOfA = 0;
    for (const auto& request : server.Requests())
        uploadsOfA += request.path == kUpload && request.body.find("name=\"uuid\"\r\n\r\na\r\n") != std::string::npos;
    EXPECT_EQ(uploadsOfA, 1);
}

TEST(UploadManager, AStopWaitsForItsWorkerWithoutHoldingTheManagerLock)
{
    // The worker must take the manager lock to end; a stop that held it while waiting would wait
    // out its whole grace and return with the worker still running.
    Gate gate;
    LoopbackServer server(AnsweringAfter(gate));
    SetApiEndpoint({"127.0.0.1", server.Port()});
    RecordingWindows windows;
    UploadTimings timings = FastTimings();
    // A long grace, so a stop stuck waiting would show as a running count of 1 after StopTask
    // returns.
    timings.cancelGrace = 20s;
    CCVCUPLOAD manager(windows, timings);
    const std::string path = WriteSizedSample("stop/held", 3 * 1048576);
    manager.AddTask(5, "DOC", 1, "held", path, "");
    ASSERT_TRUE(WaitUntil([&] { return server.InFlight() == 1; }, 20s));
    manager.StopTask("DOC", 1, "held", path);
    // The gate is still closed, so the server still holds the upload, yet the worker has already
    // ended.
    EXPECT_EQ(manager.Pool().RunningCount(), 0);
    EXPECT_EQ(StatusOf(manager, 5, "held"), 2);
    // The server's destructor joins its threads, which would wait on a closed gate.
    gate.Open(); // lets the server's handler go
}

TEST(UploadManager, DeleteAsksTheServerAndForgetsOnlyOnSuccess)
{
    std::atomic<bool> refuse{true};
    LoopbackServer server([&](const ReceivedRequest& request) {
        if (request.path == kUpload)
            return Reply{200, {}, "N"};
        return Reply{200, {}, refuse ? "NO" : "SUCCESS"};
    });
    SetApiEndpoint({"127.0.0.1", server.Port()});
    RecordingWindows windows;
    CCVCUPLOAD manager(windows, FastTimings());
    // A task the manager does not know is deleted without asking the server.
    EXPECT_EQ(manager.DeleteTask("DOC", 1, "none", "/x"), TRUE);
    EXPECT_TRUE(server.Requests().empty());

    const std::string path = WriteSample("delete/d", "d");
    manager.AddTask(6, "DOC", 1, "d", path, "");
    // The upload is answered "N", so the task fails and keeps its row for the delete to act on.
    ASSERT_TRUE(WaitUntil([&] { return StatusOf(manager, 6, "d") == 4; }, 20s));
    // A refusal from the server keeps the task, now at status 2, and its row.
    EXPECT_EQ(manager.DeleteTask("DOC", 1, "d", path), FALSE);
    EXPECT_EQ(StatusOf(manager, 6, "d"), 2);
    EXPECT_EQ(Uploading(6).size(), 1u);
    refuse = false;
    EXPECT_EQ(manager.DeleteTask("DOC", 1, "d", path), TRUE);
    EXPECT_EQ(StatusOf(manager, 6, "d"), -1);
    EXPECT_TRUE(Uploading(6).empty());
    // The successful delete was the last request, with the task's category, id and uuid in the
    // query.
    EXPECT_EQ(server.Requests().back().target, "/ds/ds/uploading/cancelUpload.do?category=DOC&relativeId=1&uuid=d");
}

TEST(UploadManager, ListsReachThePageAsJsonPerUser)
{
    LoopbackServer server(Answering({200, {}, "Y"}));
    SetApiEndpoint({"127.0.0.1", server.Port()});
    RecordingWindows windows;
    const std::string path = WriteSample("lists/one", "1");
    {
        CCVCUPLOAD manager(windows, FastTimings());
        // Compared as exact text, so the JSON writer's layout is part of what is checked.
        EXPECT_EQ(manager.GetUploadTaskJson(21), "{\n   \"data\" : null\n}\n");
        EXPECT_EQ(Parse(manager.GetCompleteTaskJson(21))["data"], Json::Value());
        manager.AddTask(21, "DOC", 5, "done", path, "sub");
        ASSERT_TRUE(WaitUntil([&] { return manager.QueuedCount() == 0 && manager.ListedTasks(21).empty(); }, 20s));
        const Json::Value finished = Parse(manager.GetCompleteTaskJson(21))["data"];
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0]["UUID"], "done");
        EXPECT_EQ(finished[0]["ID"], 5);
        EXPECT_EQ(finished[0]["SUBORDINATE"], "sub");
        // Finished entries carry no status field.
        EXPECT_FALSE(finished[0].isMember("STATUS"));
        EXPECT_TRUE(Parse(manager.GetCompleteTaskJson(22))["data"].isNull()); // another user's list

        // Only the client path differs, so the finished row stays.
        manager.DeleteCompleteTask(21, "DOC", 5, "done", "/other/path"); // all four must match
        EXPECT_EQ(Uploadend(21).size(), 1u);
        manager.DeleteAllCompleteTasks(21);
        EXPECT_TRUE(Uploadend(21).empty());
    }

    // An unfinished row from an earlier run is listed with status 0 and its stored progress.
    {
        // The scope ends the database object before a new manager reads the same file.
        CUSERDB database;
        ASSERT_TRUE(database.OpenFile(UploadDatabasePath("21")->string()));
        TUploadTask row;
        row.TYPE = "LS";
        row.RELATEID = 8;
        row.UUID = "left";
        row.CLIENTPATH = "/rec/中文.flv";
        row.UPLODTIME = "01/02 03:04";
        database.InsertUploading(row);
        database.UpdateUploadingProgress(row, 66, 1);
    }
    // A new manager over the same windows lists the row from the database.
    CCVCUPLOAD restarted(windows, FastTimings());
    const Json::Value pending = Parse(restarted.GetUploadTaskJson(21))["data"];
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]["STATUS"], 0);
    EXPECT_EQ(pending[0]["TEMPO"], 66);
    EXPECT_EQ(pending[0]["CLIENTPATH"], "/rec/中文.flv");
    EXPECT_EQ(pending[0]["TIME"], "01/02 03:04");
    EXPECT_TRUE(Parse(restarted.GetUploadTaskJson(22))["data"].isNull()); // a second user sees none of them
}

TEST(UploadManager, BadInputEndsInAStatusNeverInAStuckTask)
{
    RecordingWindows windows;
    {
        // The server is gone at the end of this scope, so its port has no listener.
        LoopbackServer gone([](const ReceivedRequest&) { return Reply{}; });
        SetApiEndpoint({"127.0.0.1", gone.Port()});
    } // nothing listens there now
    CCVCUPLOAD manager(windows, FastTimings());
    const std::string file = WriteSample("bad/file", "f");
    manager.AddTask(31, "DOC", 1, "noserver", file, "");
    // A missing file, a directory, a uuid with "../" and one with CRLF must each end at status 4
    // without contacting the server.
    manager.AddTask(31, "DOC", 2, "missing", (Samples() / "bad" / "nothing").string(), "");
    manager.AddTask(31, "DOC", 3, "folder", (Samples() / "bad").string(), "");
    manager.AddTask(31, "LS", 4, "../escape", file, "");
    manager.AddTask(31, "DOC", 5, "line\r\nbreak", file, "");
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& task : manager.ListedTasks(31))
            if (task.STATUS == 0 || task.STATUS == 1)
                return false;
        // All five must be listed and none still at 0 or 1.
        return manager.ListedTasks(31).size() == 5;
    }, 20s));
    EXPECT_EQ(StatusOf(manager, 31, "noserver"), 3);
    EXPECT_EQ(StatusOf(manager, 31, "missing"), 4);
    EXPECT_EQ(StatusOf(manager, 31, "folder"), 4);
    EXPECT_EQ(StatusOf(manager, 31, "../escape"), 4);
    EXPECT_EQ(StatusOf(manager, 31, "line\r\nbreak"), 4);
    // The "../escape" uuid made no folder outside the recorder output.
    EXPECT_FALSE(std::filesystem::exists(Home() / "escape"));
    ASSERT_EQ(windows.Reports().size(), 1u);
    EXPECT_EQ(windows.Reports()[0], "err:7"); // libcurl's "could not connect"
}

TEST(UploadManager, OnlyRegularFilesBeneathTheRecordingFoldersAreSent)
{
    // A page may hand over any path: only a recording or a slice of one may leave the machine, and
    // nothing planted in the recording folder (a link, a FIFO) reaches another file or blocks a worker.
    melno::test::TempDir logs("melno_upload_log");
    // The log is opened so each refusal line can be checked after CloseLog.
    ASSERT_TRUE(OpenLogIn(logs.Path().string() + "/", (logs.Path() / "upload").string()));
    LoopbackServer server(Answering({200, {}, "Y"}));
    SetApiEndpoint({"127.0.0.1", server.Port()});
    const std::filesystem::path secrets = Home() / "private";
    std::filesystem::create_directories(secrets);
    std::ofstream(secrets / "secret.txt") << "secret-bytes";
    const std::filesystem::path planted = Samples() / "planted";
    std::filesystem::create_directories(planted);
    std::filesystem::create_symlink(secrets / "secret.txt", planted / "link.flv");
    std::filesystem::create_directory_symlink(secrets, planted / "folder");
    ASSERT_EQ(::mkfifo((planted / "fifo.flv").c_str(), 0600), 0);
    const std::string recording = WriteSample("planted/lesson.flv", "lesson");
    const std::filesystem::path output = std::filesystem::path(GetRecorderOutputDir()) / "kept";
    std::filesystem::create_directories(output);
    std::ofstream(output / "1.flv") << "slice";

    struct Case {
        const char* uuid;
        const char* type;
        std::string path;
        int status; // -1: sent and finished
    };
    // Nine cases are refused and two sent: a plain recording under the samples folder and a slice
    // under the recorder output.
    const Case cases[] = {
        {"outside", "DOC", (secrets / "secret.txt").string(), 4},
        {"outside-cut", "LS", (secrets / "secret.txt").string(), 4},
        {"dot-dot", "DOC", (Samples() / ".." / ".." / "private" / "secret.txt").string(), 4},
        {"link", "DOC", (planted / "link.flv").string(), 4},
        {"link-cut", "LS", (planted / "link.flv").string(), 4},
        {"linked-folder", "DOC", (planted / "folder" / "secret.txt").string(), 4},
        {"fifo", "DOC", (planted / "fifo.flv").string(), 4},
        {"fifo-cut", "LS", (planted / "fifo.flv").string(), 4},
        {"relative", "DOC", "VideoFolder/samples/planted/lesson.flv", 4},
        {"recording", "DOC", recording, -1},
        {"recorder-output", "DOC", (output / "1.flv").string(), -1},
    };
    RecordingWindows windows;
    CCVCUPLOAD manager(windows, FastTimings());
    int refused = 0;
    for (const Case& c : cases) {
        manager.AddTask(32, c.type, 1, c.uuid, c.path, "");
        // refused is 9, the number of tasks that stay listed.
        refused += c.status == 4 ? 1 : 0;
    }
    ASSERT_TRUE(WaitUntil([&] {
        const auto tasks = manager.ListedTasks(32);
        for (const auto& task : tasks)
            if (task.STATUS == 0 || task.STATUS == 1)
                return false;
        // Sent tasks finish and leave the list, so only the refused ones remain. A worker stuck
        // opening the FIFO would keep a task at 0 or 1, or the queue non-empty.
        return static_cast<int>(tasks.size()) == refused && manager.QueuedCount() == 0;
    }, 20s)) << "a worker stayed blocked";
    for (const Case& c : cases)
        EXPECT_EQ(StatusOf(manager, 32, c.uuid), c.status) << c.uuid;
    // No request body, a refused one included, may carry the secret file's bytes.
    for (const ReceivedRequest& request : server.Requests())
        EXPECT_EQ(request.body.find("secret-bytes"), std::string::npos) << request.target;
    EXPECT_EQ(Uploadend(32).size(), 2u);
    // A refused recording is not cut: no slice folder named after its uuid is made.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(GetRecorderOutputDir()) / "outside-cut"));
    CloseLog();
    const std::string log = melno::test::ReadLogFile(logs.Path() / "log1.txt");
    for (const Case& c : cases) {
        const std::string line = std::string("upload ") + c.uuid + " refused: ";
        // A refusal line must be logged for each refused case and for none of the sent ones.
        EXPECT_EQ(log.find(line) != std::string::npos, c.status == 4) << c.uuid << "\n" << log;
    }
}

TEST(UploadManager, DestroyingTheManagerWaitsForAWorkerStillInsideIt)
{
    // The worker is in the success call, which no stop interrupts: the manager is destroyed
    // meanwhile and must not be freed under that worker.
    melno::test::TempDir logs("melno_upload_shutdown_log");
    ASSERT_TRUE(OpenLogIn(logs.Path().string() + "/", (logs.Path() / "upload").string()));
    Gate gate;
    LoopbackServer server([&gate](const ReceivedRequest& request) {
        if (request.path == "/ds/ds/uploading/uploadSuccess.do")
            gate.Wait();
        return Reply{200, {}, request.path == kUpload ? "Y" : "SUCCESS"};
    });
    SetApiEndpoint({"127.0.0.1", server.Port()});
    RecordingWindows windows;
    auto manager = std::make_unique<CCVCUPLOAD>(windows, FastTimings());
    manager->AddTask(33, "DOC", 1, "closing", WriteSample("closing.bin", "last lesson"), "");
    // Two requests: the upload and the success call, now held at the gate.
    ASSERT_TRUE(WaitUntil([&] { return server.InFlight() == 1 && server.Requests().size() == 2; }, 20s));

    std::atomic<bool> destroyed{false};
    // Destroyed on another thread because the reset blocks until the worker leaves the held
    // success call.
    std::thread destroyer([&] {
        manager.reset();
        destroyed = true;
    });
    const auto logged = [&] {
        const std::string log = melno::test::ReadLogFile(logs.Path() / "log1.txt");
        return log.find("still busy after 500 ms; waiting for it to end") != std::string::npos;
    };
    // The destructor logs this line once its first 500 ms wait runs out.
    const bool waited = WaitUntil(logged, 20s);
    EXPECT_TRUE(waited) << "the destructor did not wait for its worker";
    // Checked while the gate is still closed: the reset must not have returned yet.
    EXPECT_FALSE(destroyed) << "the manager was gone while its worker was inside it";
    gate.Open();
    destroyer.join();
    CloseLog();
    // The worker finished its task before the manager went.
    ASSERT_EQ(Uploadend(33).size(), 1u);
    EXPECT_EQ(Uploadend(33)[0].UUID, "closing");
    EXPECT_TRUE(Uploading(33).empty());
}
