// window.external as the lesson stack's pages see it, under Xvfb in a kit window: the sign-on page
// saves a login and reads it back (the password from the instance's Secret Service), and logs in
// to prosody from the index page; the index page reads its friend list and queues a small file
// that it later finds among the finished uploads, which the web host received. A user name the
// client refuses, typed into the index page with XTest, is shown refused on the page.
#include "services/json/JsonBody.h"
#include "im/xmpp/CXMPPClient.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/StoragePaths.h"
#include "services/upload/RecorderOutput.h"
#include "shell/external/CCorvaneApp.h"
#include "shell/pages/ContactPageJson.h"
#include "runtime/Log.h"
#include "services/storage/TRoomSession.h"
#include "tests/support/LessonPageWindow.h"
#include "tests/support/XScreen.h"
#include "ui/gtk/GtkDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
// GTK and X11 last: their macros would break the headers above.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

using namespace melno;
using namespace std::chrono_literals;

namespace {

using Window = test::LessonPageWindow;

Json::Value Parse(const std::string& text)
{
    const auto value = json::ParseJson(text);
    return value ? *value : Json::Value();
}

class ExternalPagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The instance's world before anything reads it: program folder, hosts, display, keyring.
        if (!test::StartTeacherStack(s_stack, s_teacher))
            return;
        ASSERT_TRUE(ui::gtk::Initialize(nullptr, nullptr));
        s_logs = new test::TempDir("melno-pages-log");
        ASSERT_TRUE(OpenLogIn(s_logs->Path().string() + "/", (s_logs->Path() / "melno").string()));
        ASSERT_TRUE(CConfigDB::Instance().Open(SettingsDatabasePath().string()));
        ExternalOptions options;
        options.uploadTimings.taskDelay = 100ms;
        s_app = new CCorvaneApp(options);
    }
    static void TearDownTestSuite()
    {
        CXMPPClient::Instance().Logout();
        delete s_app;
        test::StopTeacherStack(s_stack, s_teacher);
        CloseLog();
        delete s_logs;
    }
    void SetUp() override { ASSERT_TRUE(s_stack && s_teacher && s_app) << "the stack did not start"; }

    static std::size_t Mark(const std::string& kind) { return s_stack->Reports("teacher", kind).size(); }
    // The origin's reports after `after`, a line each: what a failed wait prints.
    static std::string ReportsSince(const std::string& kind, std::size_t after)
    {
        const auto reports = s_stack->Reports("teacher", kind);
        std::string lines;
        for (std::size_t i = after; i < reports.size(); ++i)
            lines += reports[i] + "\n";
        return lines;
    }

    // The first report of the origin after `after` holding every part, parsed; null after the bound.
    static Json::Value WaitForReport(const std::string& kind, std::size_t after, const std::vector<std::string>& parts,
                                     std::chrono::milliseconds bound = 20s)
    {
        return Parse(test::WaitForLessonReport(*s_stack, "teacher", kind, after, parts, bound));
    }

    // Runs one autopilot command on the origin's page; the "result" it reported.
    static Json::Value Run(const std::string& kind, const std::string& command)
    {
        const int id = ++s_id;
        const std::size_t mark = Mark(kind);
        s_stack->Queue("teacher", kind, "{\"id\": " + std::to_string(id) + ", " + command + "}");
        const Json::Value report = WaitForReport(kind, mark, {R"("event": "result")", "\"id\": " + std::to_string(id)});
        EXPECT_FALSE(report.isNull()) << command;
        EXPECT_FALSE(report.isMember("error")) << command << ": " << report["error"].asString();
        return report["result"];
    }

    static Json::Value Load(const std::string& kind, std::size_t mark, const std::string& page)
    {
        return WaitForReport(kind, mark, {R"("event": "load")", "\"page\": \"" + page + "\""});
    }

    static test::XScreen& Screen()
    {
        static test::XScreen screen(static_cast<void*>(gdk_x11_display_get_xdisplay(gdk_display_get_default())),
                                    [](const std::function<bool()>& done, std::chrono::milliseconds bound) {
                                        return ui::Kit::RunUntil(done, bound);
                                    });
        return screen;
    }

    static inline test::LessonStack* s_stack = nullptr;
    static inline test::Instance* s_teacher = nullptr;
    static inline CCorvaneApp* s_app = nullptr;
    static inline test::TempDir* s_logs = nullptr; // the program's log of this run
    static inline int s_id = 0;
};

TEST_F(ExternalPagesTest, LoginFriendsAndAnUploadFromThePages)
{
    Window window;
    const std::string web = s_stack->WebOrigin("teacher");
    std::size_t mark = Mark("sso");
    window.browser.Navigate(s_stack->SignOnOrigin("teacher") + "/sso/login?app=ds&service=" + web +
                            "/j_spring_cas_security_check");
    ASSERT_FALSE(Load("sso", mark, "/sso/login").isNull());

    // Saved with the password remembered, read back as the Secret Service holds it.
    const std::string password = s_stack->Password("teacher");
    Json::Value login;
    login["username"] = "teacher";
    login["password"] = password;
    login["autoLogin"] = "N";
    login["rememberPwd"] = "Y";
    Run("sso", R"("call": "VCSaveAutoLoginData", "args": [)" + test::JsonString(json::WriteStyledJson(login)) + "]");
    const Json::Value saved = Parse(Run("sso", R"("call": "VCGetAllLoginUserData")").asString());
    ASSERT_EQ(saved["userinfo"].size(), 1u) << saved.toStyledString();
    EXPECT_EQ(saved["userinfo"][0]["username"], "teacher");
    EXPECT_EQ(saved["userinfo"][0]["password"], password);
    EXPECT_EQ(Run("sso", R"("call": "VCGetAutoLoginData")").asString(), "") << "not for automatic login";

    // On to the index page, which logs in to prosody.
    mark = Mark("web");
    Run("sso", R"("action": "login")");
    ASSERT_FALSE(Load("web", mark, "/ds/ds/index/index.do").isNull());
    EXPECT_FALSE(Run("web", R"("call": "VCIMIsLogin")").asBool());
    Run("web", R"("action": "login")");
    ASSERT_TRUE(ui::Kit::RunUntil([] { return CXMPPClient::Instance().State() == 2; }, 20s));
    EXPECT_TRUE(Run("web", R"("call": "VCIMIsLogin")").asBool());

    // The friend list as the page reads it, once the roster is in.
    ASSERT_TRUE(ui::Kit::RunUntil([] { return BuildFriendListJson().find("\"student\"") != std::string::npos; }, 20s));
    const Json::Value friends = Parse(Run("web", R"("call": "VCIMFriendList")").asString());
    EXPECT_EQ(friends["groups"][0]["friends"][0]["jid"], "student") << friends.toStyledString();

    // A small recording queued by the page reaches the web host and shows among the finished uploads.
    const std::filesystem::path recordings = GetRecordingDir();
    std::filesystem::create_directories(recordings);
    const std::filesystem::path file = recordings / "notes.txt";
    std::ofstream(file) << "score notes\n";
    Run("web", R"("call": "VcUpload", "args": [77, "DOC", 5, "page-upload-1", )" + test::JsonString(file.string()) +
                   R"(, ""])");
    std::string finished;
    ASSERT_TRUE(ui::Kit::RunUntil([&] {
        finished = Run("web", R"("call": "VCGetUploadCompleteTask", "args": [77])").asString();
        return finished.find("notes.txt") != std::string::npos;
    }, 30s)) << finished;
    EXPECT_EQ(test::ReadTextFile(s_stack->Uploads() / "page-upload-1" / "notes.txt"), "score notes\n");

    // The settings database is no recording: the task fails where the page sees it, and nothing is sent.
    Run("web", R"("call": "VcUpload", "args": [77, "DOC", 6, "page-upload-2", )" +
                   test::JsonString(SettingsDatabasePath().string()) + R"(, ""])");
    std::string listed;
    ASSERT_TRUE(ui::Kit::RunUntil([&] {
        listed = Run("web", R"("call": "VCGetUploadTask", "args": [77])").asString();
        return listed.find("page-upload-2") != std::string::npos && Parse(listed)["data"][0]["STATUS"] == 4;
    }, 30s)) << listed;
    EXPECT_FALSE(std::filesystem::exists(s_stack->Uploads() / "page-upload-2"));
}

// The index page in a kit window, its elements found by the page and used with XTest.
class IndexPage {
public:
    IndexPage(test::XScreen& screen, std::function<Json::Value(const std::string&)> run)
        : m_screen(screen), m_run(std::move(run))
    {
        m_window.frame.GetWindowRect(&m_frame);
    }
    Window& window() { return m_window; }

    // The screen point of the middle of element `id`.
    std::pair<int, int> Centre(const std::string& id)
    {
        const Json::Value at = m_run(R"("action": "where", "args": [")" + id + "\"]");
        return {m_frame.left + at[0].asInt(), m_frame.top + at[1].asInt()};
    }
    void Click(const std::string& id)
    {
        const auto [x, y] = Centre(id);
        m_screen.Click(x, y);
    }
    // Clicks into the field, selects what it holds and types `text` over it (lower-case ASCII); the
    // keys go once the field has the keyboard, and the field then holds the text.
    void Type(const std::string& id, const std::string& text)
    {
        const std::string field = R"("action": "field", "args": [")" + id + "\"]";
        Click(id);
        ASSERT_TRUE(test::WaitUntil([&] { return m_run(field)["focused"].asBool(); }, 10s)) << id << " has no keyboard";
        m_screen.Key('a', 0xFFE3); // Control_L
        for (const char c : text)
            m_screen.Key(static_cast<unsigned char>(c));
        EXPECT_TRUE(test::WaitUntil([&] { return m_run(field)["value"].asString() == text; }, 10s))
            << id << " holds " << m_run(field)["value"].asString();
    }
    // Where the status line under the login shows red text: every other pixel of its band, as
    // seen on the screen.
    std::vector<bool> StatusRed()
    {
        const int y = Centre("status").second;
        std::vector<bool> red;
        for (int row = y - 8; row <= y + 8; row += 2)
            for (int x = m_frame.left; x < m_frame.right; x += 2) {
                const std::uint32_t pixel = m_screen.Pixel(x, row);
                red.push_back(((pixel >> 16) & 0xFF) > 140 && ((pixel >> 8) & 0xFF) < 100 && (pixel & 0xFF) < 100);
            }
        return red;
    }
    int StatusRedCount()
    {
        const auto red = StatusRed();
        return static_cast<int>(std::count(red.begin(), red.end(), true));
    }

private:
    Window m_window;
    test::XScreen& m_screen;
    std::function<Json::Value(const std::string&)> m_run;
    CRect m_frame;
};

// "li/wei" typed as the user name and Log in clicked: the page's call fails, the page shows the
// program's reason in red under the login and saves nothing, the log says why; nothing of the
// session changes, and a login that runs stays. Start without a login says so on the page too.
TEST_F(ExternalPagesTest, ARefusedUserNameIsRefusedOnTheIndexPage)
{
    CXMPPClient& client = CXMPPClient::Instance();
    client.Logout();
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return !client.IsLoggedIn(); }, 10s));
    IndexPage page(Screen(), [](const std::string& command) { return Run("web", command); });
    std::size_t mark = Mark("web");
    page.window().browser.Navigate(s_stack->WebOrigin("teacher") + "/ds/ds/index/index.do");
    ASSERT_FALSE(Load("web", mark, "/ds/ds/index/index.do").isNull());
    const std::filesystem::path log = s_logs->Path() / "log1.txt";
    auto refusals = [&] {
        const std::string text = test::ReadLogFile(log);
        int count = 0;
        for (std::size_t at = 0; (at = text.find("login refused: the user name holds '/'", at)) != std::string::npos; ++at)
            ++count;
        return count;
    };
    const std::string refusal = "the user name holds '/'";
    TRoomSession& session = TRoomSession::Instance();
    const std::string userBefore = session.UserID;
    EXPECT_EQ(page.StatusRedCount(), 0);
    // Types the refused name and logs in: the page's call fails with the reason, shown in red.
    auto loginRefused = [&] {
        mark = Mark("web");
        ASSERT_NO_FATAL_FAILURE(page.Type("username", "li/wei"));
        page.Click("login");
        EXPECT_FALSE(WaitForReport("web", mark, {R"("event": "call")", "VCIMLogin", refusal}).isNull())
            << ReportsSince("web", mark);
        EXPECT_TRUE(ui::Kit::RunUntil([&] { return page.StatusRedCount() > 20; }, 10s)) << "no reason shown";
    };

    // Not logged in.
    ASSERT_NO_FATAL_FAILURE(loginRefused());
    const char* folder = std::getenv("MELNO_BINARY_DIR");
    if (folder) {
        std::filesystem::create_directories(std::filesystem::path(folder) / "screenshots");
        Screen().SaveScreenshot(std::filesystem::path(folder) / "screenshots" / "refused-login.ppm");
    }
    EXPECT_FALSE(client.IsLoggedIn());
    EXPECT_EQ(session.UserID, userBefore);
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return refusals() == 1; }, 10s)) << test::ReadLogFile(log);
    EXPECT_TRUE(s_stack->FindReport("teacher", "web", mark, {"VCSaveAutoLoginData"}).empty()) << "a refused login is saved";

    // Start, not logged in: the page says so in place of the refusal, and no room is asked for.
    const std::vector<bool> shown = page.StatusRed();
    mark = Mark("web");
    page.Click("course-0");
    EXPECT_FALSE(WaitForReport("web", mark, {R"("event": "call")", "VCIMIsLogin", R"("result": false)"}).isNull());
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return page.StatusRedCount() > 20 && page.StatusRed() != shown; }, 10s));
    EXPECT_TRUE(s_stack->FindReport("teacher", "web", mark, {"VCLiveRoom"}).empty());

    // The account's own name logs in and clears the line.
    ASSERT_NO_FATAL_FAILURE(page.Type("username", "teacher"));
    page.Click("login");
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return client.State() == 2; }, 20s));
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return page.StatusRedCount() == 0; }, 10s));

    // Logged in: refused the same way, and the login, the session's user and the own address stay.
    ASSERT_NO_FATAL_FAILURE(loginRefused());
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return refusals() == 2; }, 10s)) << test::ReadLogFile(log);
    EXPECT_EQ(client.State(), 2);
    EXPECT_EQ(client.GetOwnJid(), "teacher");
    EXPECT_EQ(session.UserID, "teacher");
    EXPECT_TRUE(s_stack->FindReport("teacher", "web", mark, {"VCSaveAutoLoginData"}).empty());
}

} // namespace
