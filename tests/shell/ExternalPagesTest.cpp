// window.external as the lesson stack's pages see it, under Xvfb in a kit window: the sign-on page
// saves a login and reads it back (the password from the instance's Secret Service), and logs in
// to prosody from the index page; the index page reads its friend list and queues a small file
// that it later finds among the finished uploads, which the web host received.
#include "im/json/JsonBody.h"
#include "im/xmpp/CXMPPClient.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/StoragePaths.h"
#include "shell/external/CCorvaneApp.h"
#include "shell/pages/ContactPageJson.h"
#include "tests/support/LessonPageWindow.h"
#include "ui/gtk/GtkDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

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
    }
    void SetUp() override { ASSERT_TRUE(s_stack && s_teacher && s_app) << "the stack did not start"; }

    static std::size_t Mark(const std::string& kind) { return s_stack->Reports("teacher", kind).size(); }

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

    static inline test::LessonStack* s_stack = nullptr;
    static inline test::Instance* s_teacher = nullptr;
    static inline CCorvaneApp* s_app = nullptr;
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

    // A small file queued by the page reaches the web host and shows among the finished uploads.
    const test::TempDir files("melno-page-upload");
    const std::filesystem::path file = files.Path() / "notes.txt";
    std::ofstream(file) << "score notes\n";
    Run("web", R"("call": "VcUpload", "args": [77, "DOC", 5, "page-upload-1", )" + test::JsonString(file.string()) +
                   R"(, ""])");
    std::string finished;
    ASSERT_TRUE(ui::Kit::RunUntil([&] {
        finished = Run("web", R"("call": "VCGetUploadCompleteTask", "args": [77])").asString();
        return finished.find("notes.txt") != std::string::npos;
    }, 30s)) << finished;
    EXPECT_EQ(test::ReadTextFile(s_stack->Uploads() / "page-upload-1" / "notes.txt"), "score notes\n");
}

} // namespace
