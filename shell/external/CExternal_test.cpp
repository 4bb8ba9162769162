// window.external without a server: the table the bridge holds, the answers before the IM login,
// the posts to the hall and who frees what they carry, the recording room, and the score viewer
// driven from page JSON (a recording viewer stands in).
#include "shell/external/CCorvaneApp.h"

#include "im/xmpp/CXMPPClient.h"
#include "runtime/Log.h"
#include "runtime/Registry.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/StoragePaths.h"
#include "services/storage/TCurrentUser.h"
#include "services/storage/TRoomSession.h"
#include "services/upload/testing/UploadHome.h"
#include "shell/external/ExternalPosts.h"
#include "shell/external/ScoreViewer.h"
#include "shell/hall/RoomGate.h"
#include "shell/pages/TSysConfigPage.h"
#include "tests/support/Stack.h"
#include "ui/core/Kit.h"
#include "ui/web/ExternalDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

using melno::web::ExternalDispatch;
using melno::web::ParamType;
using melno::web::ResultType;
using melno::web::ScriptValue;
using namespace std::chrono_literals;

namespace {

// A window that keeps the hall's messages, taking over the texts they carry. The rooms it is asked
// for close at once: it frees the room gate as the hall does when a room has closed.
class HallRecorder : public CWnd {
public:
    // One message as the recorder saw it: the message, its wParam, and the text it carried, or
    // lParam written as decimal for messages that carry none. The defaulted equality lets tests
    // compare whole lists of posts.
    struct Post {
        UINT message;
        WPARAM wParam;
        std::string text;
        bool operator==(const Post&) const = default;
    };

    // A 10 by 10 popup with no parent gives a real HWND, which tests register as the hall and set
    // as the XMPP client's notify window.
    HallRecorder() { Create(L"hall", WS_POPUP, CRect(0, 0, 10, 10), nullptr); }
    ~HallRecorder() override { DestroyWindow(); }

    // Each carrying message is taken over by a unique_ptr, as the hall's own handlers do. The
    // version text comes in wParam, so it is recorded with wParam 0; the lesson text comes in
    // lParam. Every message still falls through to CWnd's default processing.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PLAY_RECORDED_LESSON) {
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
            posts.push_back({message, wParam, *text});
        } else if (message == WM_SET_VERSION_TEXT) {
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(wParam));
            posts.push_back({message, 0, *text});
        } else if (message == WM_SHOW_RECORDING_ROOM || message == WM_XMPP_NOTIFY) {
            // Releasing the gate here stands for the room having closed, so the next request in
            // the same test can take the gate again.
            posts.push_back({message, wParam, std::to_string(lParam)});
            melno::shell::RoomGate::Instance().Release();
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

    // The posts in the order they were delivered.
    std::vector<Post> posts;
};

// Delivers what is queued for the UI thread.
void Deliver() { melno::ui::Kit::ProcessPendingMessages(); }

// Invokes a page method through the dispatch table as a page would. A refusal is recorded as a
// test failure with the method's name and the dispatcher's error, and yields a default CallResult
// so the test goes on.
melno::web::CallResult Call(const std::string& name, std::vector<ScriptValue> args = {})
{
    auto result = ExternalDispatch::Instance().Invoke(name, args);
    EXPECT_TRUE(result) << name << ": " << (result ? "" : result.Error());
    return result ? result.Value() : melno::web::CallResult{};
}

// Pages pass ScriptValues; these wrap a string and a double.
ScriptValue Text(std::string text) { return ScriptValue::String(std::move(text)); }
ScriptValue Number(double value) { return ScriptValue::Number(value); }

class ExternalTest : public testing::Test {
protected:
    // The log goes under the upload-testing home, where a later test reads log1.txt. The settings
    // database is opened for the settings methods to read and write.
    static void SetUpTestSuite()
    {
        OpenLogIn(upload_testing::Home().string() + "/", (upload_testing::Home() / "melno").string());
        ASSERT_TRUE(CConfigDB::Instance().Open(SettingsDatabasePath().string()));
    }
    static void TearDownTestSuite() { CloseLog(); }
    // Each test leaves behind no notify window, no registered hall and no score viewer, because
    // the recorder windows die with their tests and a later test must not post to a dead handle.
    void TearDown() override
    {
        CXMPPClient::Instance().SetNotifyWindow(nullptr);
        WindowRegistry::Instance().Unregister(kHallWindowName);
        SetScoreViewerSource(nullptr);
    }

    // Making the page object fills the dispatch table, and destroying it empties the table.
    CCorvaneApp m_app;
};

TEST_F(ExternalTest, PagesSeeTheFiftyEightMethodsInDispatchOrderWithTheirTypes)
{
    // The methods as pages know them, from a list kept apart from the code: "name params result"
    // a line, in dispatch-id order.
    std::ifstream listing(std::filesystem::path(std::getenv("MELNO_SOURCE_DIR")) / "shell/testdata/external-methods.txt");
    // The names are kept in file order; the signature is the text after the first space, e.g. "ss
    // -".
    std::vector<std::string> names;
    std::map<std::string, std::string> signatures;
    for (std::string line; std::getline(listing, line);) {
        // Blank lines and lines starting with '#' are comments in the listing.
        if (line.empty() || line[0] == '#')
            continue;
        // "VCIMSendMsg ss -" gives the name "VCIMSendMsg" and the signature "ss -".
        const auto space = line.find(' ');
        names.push_back(line.substr(0, space));
        signatures[names.back()] = line.substr(space + 1);
    }
    ASSERT_EQ(names.size(), 58u);
    // The page's object holds the functions in this order: a method's dispatch id is its place.
    EXPECT_EQ(ExternalDispatch::Instance().Names(), names);

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto found = ExternalDispatch::Instance().SignatureOf(name);
        ASSERT_TRUE(found);
        std::string params;
        // Each Int parameter becomes 'i' and any other type 's'; the result None becomes '-', Text
        // 't', and any other 'b', so the string can be compared with the listing's form.
        for (ParamType type : found->params)
            params += type == ParamType::Int ? 'i' : 's';
        const char result = found->result == ResultType::None ? '-' : found->result == ResultType::Text ? 't' : 'b';
        EXPECT_EQ((params.empty() ? "-" : params) + ' ' + result, signatures[name]);
        // What a page sees of the arity: any other count of arguments is refused before the method runs.
        const std::size_t arity = signatures[name][0] == '-' ? 0 : signatures[name].find(' ');
        // Each count from 0 to 7 except the arity, with every argument "1", must be refused with
        // the arity message. For "ss -" the arity is 2; for "- t" it is 0.
        for (std::size_t count = 0; count <= 7; ++count) {
            if (count == arity)
                continue;
            const auto refused = ExternalDispatch::Instance().Invoke(name, std::vector<ScriptValue>(count, Text("1")));
            ASSERT_FALSE(refused) << count << " arguments";
            EXPECT_EQ(refused.Error(), "Wrong number of arguments") << count << " arguments";
        }
    }

    // The table's own spellings: the corrected ones are not methods.
    for (const char* misspelt : {"VCMucDestroyRoom", "VCDelMsgListItem", "MyOwnFunc", "vcupload"}) {
        // Invoke is called directly, not Call, because a refusal is expected here.
        const auto result = ExternalDispatch::Instance().Invoke(misspelt, {});
        ASSERT_FALSE(result) << misspelt;
        EXPECT_EQ(result.Error(), std::string("Object doesn't support this property or method: ") + misspelt);
    }
}

TEST_F(ExternalTest, TheMethodsGoWithTheObjectAndASecondObjectIsRefused)
{
    // Constructing a second object while m_app lives throws std::logic_error, and m_app's table
    // and Current stay as they were.
    EXPECT_THROW(CCorvaneApp second, std::logic_error);
    EXPECT_EQ(ExternalDispatch::Instance().Names().size(), 58u) << "the first object's methods stay";
    EXPECT_EQ(CCorvaneApp::Current(), &m_app);
}

TEST(ExternalLifetime, NoMethodIsLeftOnceTheObjectIsGone)
{
    {
        // A plain TEST has no fixture, so this scoped object is the only one.
        CCorvaneApp app;
        EXPECT_TRUE(ExternalDispatch::Instance().Has("VCIMLogin"));
    }
    EXPECT_TRUE(ExternalDispatch::Instance().Names().empty());
    EXPECT_EQ(CCorvaneApp::Current(), nullptr);
}

TEST_F(ExternalTest, BeforeTheLoginTheImMethodsAnswerNothingAndSendNothing)
{
    // The recorder is the notify window, so anything an IM method posted would show up in posts.
    HallRecorder hall;
    CXMPPClient::Instance().SetNotifyWindow(hall.GetSafeHwnd());
    // These methods answer text; without a login each must give an empty Text, not null.
    const std::pair<const char*, std::vector<ScriptValue>> textMethods[] = {
        {"VCIMFriendList", {}},         {"VCIMFriendListJid", {}},       {"VCIMMSGTABLE", {}},
        {"VCIMMSG", {Text("0")}},       {"VCSEARCHFRIEND", {Text("a")}}, {"VCGetRoomItems", {Text("r1")}},
        {"VCMucAllMsg", {Text("r1")}},  {"VCMucAllFriendList", {Text("r1")}},
        {"VCMucMsgTable", {Text("x")}},
    };
    for (const auto& [name, args] : textMethods) {
        const auto result = Call(name, args);
        EXPECT_EQ(result.type, ResultType::Text) << name;
        EXPECT_EQ(result.text, "") << name << ": an empty text, not null";
    }
    EXPECT_EQ(Call("VCIMIsLogin").flag, false);

    // The session is copied now so VCLiveRoom's effect can be compared afterwards.
    const TRoomSession before = TRoomSession::Instance();
    // Methods that answer nothing; each must return None without a login and must not post.
    const std::pair<const char*, std::vector<ScriptValue>> voidMethods[] = {
        {"VCIMADDFriend", {Text("bob"), Text("g")}},  {"VCIMDelFriend", {Text("bob")}},
        {"VCDeclineAddFriend", {Text("bob")}},        {"VCIMDelGroup", {Text("g")}},
        {"VCIMAddGroup", {Text("g")}},                {"VCIMSendMsg", {Text("bob"), Text("hi")}},
        {"VCCreateRoom", {Text("a b")}},              {"VCDeleMsgListItem", {Text("bob")}},
        {"VCSetFriendName", {Text("bob"), Text("B")}}, {"VCMucSendMsg", {Text("a b"), Text("hi")}},
        {"VCMucDestroryRoom", {Text("a b")}},         {"VCSendBeginSilent", {Text("")}},
        {"VCRollStartCall", {Text(""), Text("s1")}},  {"VCRollEndCall", {Text(""), Text("s1")}},
        {"VCStudentHand", {Text("r1"), Text("s1")}},  {"VCStudentStopHand", {Text("r1"), Text("s1")}},
        {"VCTeacherClearHand", {Text("r1")}},
    };
    for (const auto& [name, args] : voidMethods)
        EXPECT_EQ(Call(name, args).type, ResultType::None) << name;

    // The live room needs the login: nothing changes and nothing is posted.
    WindowRegistry::Instance().Register(hall.GetSafeHwnd(), kHallWindowName);
    // The arguments as a page passes them: four texts, a number and a text.
    Call("VCLiveRoom", {Text("o1"), Text("c1"), Text("s1"), Text("t1"), Number(1), Text("")});
    const TRoomSession& after = TRoomSession::Instance();
    EXPECT_EQ(after.UserRoomID, before.UserRoomID);
    EXPECT_EQ(after.UserCourseID, before.UserCourseID);
    EXPECT_EQ(after.RoomKind, before.RoomKind);
    // Delivering the queue makes any posted notify reach the recorder before the check.
    Deliver();
    EXPECT_TRUE(hall.posts.empty()) << "no notify code and no live room";

    // Only the invitation reaches the facade, which refuses a name no room address can hold and
    // says so; the gated room methods never got there.
    Call("VCMucInvite", {Text("a b"), Text("bob"), Text("come")});
    // The log under the test home shows which requests the IM facade refused and logged.
    const std::string log = melno::test::ReadLogFile(upload_testing::Home() / "log1.txt");
    EXPECT_NE(log.find("a room invitation refused"), std::string::npos) << log;
    EXPECT_EQ(log.find("entering a room refused"), std::string::npos);
    EXPECT_EQ(log.find("room text refused"), std::string::npos);
}

TEST_F(ExternalTest, TheRecordingRoomNeedsNoLoginAndStartsFromNothing)
{
    HallRecorder hall;
    CXMPPClient::Instance().SetNotifyWindow(hall.GetSafeHwnd());
    struct Case {
        int teacherFlag;
        int mode;
        int role;
    };
    // The teacher flag sets the session: 1 gives mode 1 and role 1, 0 gives mode 3 and role 0, and
    // -1 gives mode 1 and role 1, as 1 does.
    for (const Case& c : {Case{1, 1, 1}, Case{0, 3, 0}, Case{-1, 1, 1}}) {
        SCOPED_TRACE(c.teacherFlag);
        // These are left over from an earlier recording; VCShowRecDlg must reset them to 0 and an
        // empty path.
        m_app.LastPublishSeconds = 42;
        m_app.RecordingPath() = "/home/VideoFolder/old.flv";
        hall.posts.clear();
        Call("VCShowRecDlg", {Text("课 1.flv"), Number(c.teacherFlag), Text("cb")});
        EXPECT_EQ(m_app.LastPublishSeconds, 0);
        EXPECT_EQ(m_app.RecordingPath(), "");
        EXPECT_EQ(TCurrentUser::Instance().RecordName(), "课 1.flv");
        EXPECT_EQ(TCurrentUser::Instance().RecordCallbackArg(), "cb");
        EXPECT_EQ(TRoomSession::Instance().Mode, c.mode);
        EXPECT_EQ(TRoomSession::Instance().Role, c.role);
        // The request is posted, so the UI loop runs for up to five seconds until the recorder has
        // it. The recorder's release of the gate lets the next case's request through.
        ASSERT_TRUE(melno::ui::Kit::RunUntil([&] { return !hall.posts.empty(); }, 5s));
        EXPECT_EQ(hall.posts, (std::vector<HallRecorder::Post>{{WM_SHOW_RECORDING_ROOM, 0, "0"}}));
    }
}

TEST_F(ExternalTest, PostedTextsReachTheHallOrAreFreed)
{
    // No hall yet: nothing is made, so nothing can leak.
    Call("VCMelnoVer", {Text("v1.0")});
    // The preview goes to the notify window, which this test sets only below.
    Call("VCVideoPreview", {Text("http://127.0.0.1/lessons/lesson.mp4")});

    HallRecorder hall;
    CXMPPClient::Instance().SetNotifyWindow(hall.GetSafeHwnd());
    // The version text goes to the registered hall and the lesson to the notify window; here both
    // are the recorder.
    WindowRegistry::Instance().Register(hall.GetSafeHwnd(), kHallWindowName);
    Call("VCMelnoVer", {Text("版本 2.1")});
    // The hall later reads "url" and "kbps" from this object; the recorder keeps only the text.
    Call("VCVideoPreview", {Text(R"({"url": "http://127.0.0.1/lessons/lesson.mp4", "kbps": 3})")});
    // Both posts are awaited, and the list is compared in the order of the calls.
    ASSERT_TRUE(melno::ui::Kit::RunUntil([&] { return hall.posts.size() == 2; }, 5s));
    EXPECT_EQ(hall.posts, (std::vector<HallRecorder::Post>{
                              {WM_SET_VERSION_TEXT, 0, "版本 2.1"},
                              {WM_PLAY_RECORDED_LESSON, 0, R"({"url": "http://127.0.0.1/lessons/lesson.mp4", "kbps": 3})"}}));

    // The hall goes before the posts are delivered: the texts are freed (the leak checker sees it).
    auto gone = std::make_unique<HallRecorder>();
    CXMPPClient::Instance().SetNotifyWindow(gone->GetSafeHwnd());
    WindowRegistry::Instance().Unregister(kHallWindowName);
    // The new window replaces the old entry under the hall's name.
    WindowRegistry::Instance().Register(gone->GetSafeHwnd(), kHallWindowName);
    Call("VCMelnoVer", {Text("v3")});
    Call("VCVideoPreview", {Text("http://127.0.0.1/x.mp4")});
    // The window dies while both posts are still queued, so Deliver then runs the queue with no
    // target for them.
    gone.reset();
    Deliver();
}

TEST_F(ExternalTest, SettingsAndTheRoomNameAnswerWithoutALogin)
{
    // The room name is set straight in the session, and VCGetLiveRoomName reads it back without a
    // login.
    TRoomSession::Instance().UserRoomName = "钢琴课";
    EXPECT_EQ(Call("VCGetLiveRoomName").text, "钢琴课");

    // The argument names another user, yet the settings built for the session's user come back.
    const std::string settings = Call("VCSysConfig", {Text("someone else")}).text;
    EXPECT_NE(settings.find("\"sysconfig\""), std::string::npos) << settings;
    EXPECT_EQ(settings, TSysConfigPage().BuildSettingsJson(TRoomSession::Instance().GetUserID()))
        << "the session user's settings, whoever the page names";
    // The write stores the JSON and returns true; the next read shows it in styled form,
    // "\"MicVol\" : 30".
    EXPECT_TRUE(Call("VCWriteAudioConfig", {Text("x"), Text(R"({"MicVol": 30})")}).flag);
    EXPECT_NE(Call("VCSysConfig", {Text("x")}).text.find("\"MicVol\" : 30"), std::string::npos);
    // Text that is not JSON makes the write return false.
    EXPECT_FALSE(Call("VCWriteBaseConfig", {Text("x"), Text("not json")}).flag);

    // Unlike the refused spelling MyOwnFunc above, MyOwnFunc1 is in the table and answers None.
    EXPECT_EQ(Call("MyOwnFunc1").type, ResultType::None);
    EXPECT_EQ(Call("VCNotifyUpdateMsgTable").type, ResultType::None);
}

// The viewer's operations as the score method calls them, and the page it would show.
class RecordingViewer : public IScoreViewer {
public:
    // Empties the page list and sets the current page to the first, as the interface requires.
    void ClearPages() override
    {
        calls.push_back("clear");
        pages.clear();
        current = 0;
    }
    void SetScore(const ScoreFlags& f) override
    {
        calls.push_back("score");
        flags = f;
    }
    void AddPages(const std::vector<std::string>& more) override
    {
        calls.push_back("add");
        pages.insert(pages.end(), more.begin(), more.end());
    }
    void CreateHostOnce() override { calls.push_back("create"); }
    // Records what the current page would show, empty when there are no pages, and reports 0: not
    // downloading.
    int LoadCurrentPage() override
    {
        calls.push_back("load");
        loaded = pages.empty() ? "" : pages[current];
        return 0;
    }
    void ResetView() override { calls.push_back("reset"); }
    void ShowWindows() override { calls.push_back("show"); }

    // The operations in the order they were called, which the tests compare with the expected
    // sequence.
    std::vector<std::string> calls;
    std::vector<std::string> pages;
    std::size_t current = 0;
    ScoreFlags flags;
    std::string loaded;
};

TEST_F(ExternalTest, ScorePagesStartAtTheFirstPageWithTheFlagsOfThePage)
{
    RecordingViewer viewer;
    SetScoreViewerSource([&viewer] { return &viewer; });
    // A stale page that ClearPages must remove before the new pages are added.
    viewer.pages = {"old.png"};
    viewer.current = 0;

    // Index 3 is given with only two files, and the first page is loaded all the same.
    Call("VCSHOWOPERN", {Text(R"({"files": ["http://127.0.0.1/scores/score_1.png", "/tmp/score_2.png"],
        "index": 3, "id": 77, "isPraise": 1, "isCollect": 0, "isSelf": 1, "isLogin": 1})")});
    EXPECT_EQ(viewer.calls, (std::vector<std::string>{"clear", "score", "add", "create", "load", "reset", "show"}));
    EXPECT_EQ(viewer.pages, (std::vector<std::string>{"http://127.0.0.1/scores/score_1.png", "/tmp/score_2.png"}));
    EXPECT_EQ(viewer.loaded, "http://127.0.0.1/scores/score_1.png") << "index 3 still shows the first page";
    EXPECT_EQ(viewer.flags.id, 77);
    EXPECT_EQ(viewer.flags.isPraise, 1);
    EXPECT_EQ(viewer.flags.isCollect, 0);
    EXPECT_EQ(viewer.flags.isSelf, 1);
    EXPECT_EQ(viewer.flags.isLogin, 1);

    // Scalars read as the reading always read them: numbers as their text, true as 1, reals cut.
    viewer.calls.clear();
    // The number 7 becomes "7", null becomes "", the text "2" is taken as the index, true gives 1
    // and 2.9 gives 2.
    Call("VCSHOWOPERN", {Text(R"({"files": ["a.png", 7, null], "index": "2", "id": true, "isPraise": 2.9})")});
    EXPECT_EQ(viewer.pages, (std::vector<std::string>{"a.png", "7", ""}));
    EXPECT_EQ(viewer.flags.id, 1);
    EXPECT_EQ(viewer.flags.isPraise, 2);
    EXPECT_EQ(viewer.flags.isLogin, 0) << "a missing flag is 0";
}

TEST_F(ExternalTest, ScoreTextThatCannotBeReadChangesNothing)
{
    RecordingViewer viewer;
    SetScoreViewerSource([&viewer] { return &viewer; });
    // Each text is either not a JSON object, such as "[1, 2]", "7" or text cut short, or has a
    // member of a refused type: files that are not an array of scalars, an index that is an array
    // or object, or a flag that is a string, array, object or outside int's range. 4294967296 is
    // 2^32, and -2147483649 is one below INT_MIN. No text may cause a single viewer call.
    const char* texts[] = {
        "", "not json", "[1, 2]", "\"files\"", "7", "{\"files\": [\"a.png\"",
        R"({"files": {"a": "b.png"}})", R"({"files": [["a.png"]]})", R"({"files": ["a.png", {}]})",
        R"({"index": [3]})", R"({"index": {}})",
        R"({"id": "5"})", R"({"isPraise": [1]})", R"({"isCollect": {}})", R"({"isSelf": 4294967296})",
        R"({"isLogin": "1"})", R"({"id": -2147483649})",
    };
    for (const char* text : texts) {
        Call("VCSHOWOPERN", {Text(text)});
        EXPECT_TRUE(viewer.calls.empty()) << text;
    }
    // No viewer installed: nothing to drive.
    SetScoreViewerSource(nullptr);
    Call("VCSHOWOPERN", {Text(R"({"files": ["a.png"]})")});
}

} // namespace
