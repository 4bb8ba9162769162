// The lesson stack's pages in the program's browser control under Xvfb: each page loads from its
// instance's origin, runs the commands a test queued for that origin and reports back, and text
// from a peer that holds markup is shown as text.
#include "tests/support/ChatPageJson.h"
#include "tests/support/LessonPageWindow.h"
#include "ui/core/Kit.h"
#include "ui/gtk/GtkDisplay.h"
#include "ui/web/CExplorer1.h"
#include "ui/web/ExternalDispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace melno;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

test::LessonStack* s_stack = nullptr;
test::Instance* s_teacher = nullptr;
// What the pages handed to the program's methods, in order.
std::vector<std::string> s_calls;
std::string s_autoLogin;

void AddMethods()
{
    auto& dispatch = web::ExternalDispatch::Instance();
    dispatch.Add("VCIMLogin", [](std::string user, std::string password, std::string nick) {
        s_calls.push_back("VCIMLogin " + user + " " + password + " " + nick);
    });
    dispatch.Add("VCSaveAutoLoginData", [](std::string json) { s_calls.push_back("VCSaveAutoLoginData " + json); });
    dispatch.Add("VCGetAutoLoginData", [] { return s_autoLogin; });
    dispatch.Add("VCGetLiveRoomName", [] { return std::string("lesson-group"); });
    dispatch.Add("VCMucSendMsg", [](std::string room, std::string text) {
        s_calls.push_back("VCMucSendMsg " + room + " " + text);
    });
    dispatch.Add("Hacked", [] { s_calls.push_back("Hacked"); });
}

using Window = test::LessonPageWindow;

const std::string kChatPage = "/ds/im/im/livechat.do";
// A new view's first page starts a WebKit web process of its own, which on a loaded machine takes
// what it takes (5 to 10 s beside a busy loop per core): a wait that includes it only guards against
// a hang.
constexpr auto kFirstPage = 120s;

// The text of the page's element `id` as the page shows it now; nullopt when unread.
std::optional<std::string> ElementText(CExplorer1& browser, const std::string& id)
{
    struct Read {
        bool done = false;
        std::optional<std::string> text;
    };
    // Shared with the callback, which may come after the wait has given up.
    auto read = std::make_shared<Read>();
    const std::string script = "(function () { const e = document.getElementById(" + test::JsonString(id) +
                               "); return e ? e.textContent : null; })()";
    webkit_web_view_evaluate_javascript(
        browser.WebView(), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Read>> read(static_cast<std::shared_ptr<Read>*>(data));
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (value && jsc_value_is_string(value)) {
                char* text = jsc_value_to_string(value);
                (*read)->text = text;
                g_free(text);
            }
            if (value)
                g_object_unref(value);
            (*read)->done = true;
        },
        new std::shared_ptr<Read>(read));
    ui::Kit::RunUntil([&] { return read->done; }, 10s);
    return read->text;
}

// The "seq" of a report: which of a page's reports came first.
int Sequence(const std::string& report) { return test::ParsePageJson(report)["seq"].asInt(); }

class LessonPagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!test::StartTeacherStack(s_stack, s_teacher, {"DISPLAY", "MELNO_WEB_HOST", "MELNO_SSO_HOST"}))
            return;
        ASSERT_TRUE(ui::gtk::Initialize(nullptr, nullptr));
        AddMethods();
    }
    static void TearDownTestSuite()
    {
        test::StopTeacherStack(s_stack, s_teacher);
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_stack && s_teacher) << "the stack did not start";
        s_calls.clear();
        s_autoLogin.clear();
    }

    // How many reports the origin has made so far.
    static std::size_t Mark(const std::string& kind) { return s_stack->Reports("teacher", kind).size(); }

    // Waits, running the UI, for a report of the origin after the first `after` that holds every one
    // of `parts`.
    static std::string WaitForReport(const std::string& kind, std::size_t after, const std::vector<std::string>& parts,
                                     std::chrono::milliseconds bound = 20s)
    {
        return test::WaitForLessonReport(*s_stack, "teacher", kind, after, parts, bound);
    }
};

TEST_F(LessonPagesTest, EachPageLoadsFromItsInstancesOriginAndRunsAQueuedCommand)
{
    struct Case {
        std::string kind;
        std::string path;
        std::string command; // an autopilot command, its id 1 + index of the case
        std::string reply;   // in the result report
    };
    const Case cases[] = {
        {"sso", "/sso/login?app=ds&service=" + s_stack->WebOrigin("teacher") + "/j_spring_cas_security_check",
         R"("action": "login")", R"("result": true)"},
        {"web", "/ds/ds/index/index.do", R"("action": "login")", R"("result": true)"},
        {"web", "/ds/im/im/livechat.do", R"("call": "VCMucSendMsg", "args": ["lesson-group", "hello"])",
         R"("result": null)"},
        {"web", "/ds/mp/musicpaper/search4client.do", R"("call": "VCGetLiveRoomName")", R"("result": "lesson-group")"},
    };
    int id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string origin = c.kind == "web" ? s_stack->WebOrigin("teacher") : s_stack->SignOnOrigin("teacher");
        const std::string page = c.path.substr(0, c.path.find('?'));
        Window window;
        const std::size_t mark = Mark(c.kind);
        window.browser.Navigate(origin + c.path);
        ASSERT_FALSE(
            WaitForReport(c.kind, mark, {R"("event": "load")", "\"page\": \"" + page + "\""}, kFirstPage).empty());
        ++id;
        s_stack->Queue("teacher", c.kind, "{\"id\": " + std::to_string(id) + ", " + c.command + "}");
        std::string result = WaitForReport(c.kind, mark, {R"("event": "result")", "\"id\": " + std::to_string(id)});
        EXPECT_THAT(result, HasSubstr(c.reply));
        EXPECT_THAT(result, HasSubstr("\"page\": \"" + page + "\""));
    }
    // The pages' own login used the run's account as filled in.
    const std::string login =
        "VCIMLogin teacher " + s_stack->Password("teacher") + " teacher";
    EXPECT_EQ(std::count(s_calls.begin(), s_calls.end(), login), 1) << ::testing::PrintToString(s_calls);
    EXPECT_THAT(s_calls, ::testing::Contains("VCMucSendMsg lesson-group hello"));
}

TEST_F(LessonPagesTest, TheSignOnPageLogsInAutomaticallyAndLeadsToTheIndex)
{
    s_autoLogin = R"({"username": "teacher", "password": "saved"})";
    Window window;
    const std::size_t mark = Mark("web");
    // A service address on another origin is not followed: the page goes to its own web origin.
    window.browser.Navigate(s_stack->SignOnOrigin("teacher") +
                            "/sso/login?app=ds&service=http://127.0.0.1:9/j_spring_cas_security_check");
    EXPECT_FALSE(
        WaitForReport("web", mark, {R"("event": "load")", R"("page": "/ds/ds/index/index.do")"}, kFirstPage).empty());
    EXPECT_EQ(window.browser.GetDocument().value_or(""), s_stack->WebOrigin("teacher") + "/ds/ds/index/index.do");
}

TEST_F(LessonPagesTest, ChatTextHoldingMarkupArrivesAsText)
{
    Window window;
    const std::size_t mark = Mark("web");
    window.browser.Navigate(s_stack->WebOrigin("teacher") + "/ds/im/im/livechat.do");
    ASSERT_FALSE(
        WaitForReport("web", mark, {R"("event": "load")", R"("page": "/ds/im/im/livechat.do")"}, kFirstPage).empty());
    const std::string markup = R"js(<b>bold</b><img src=x onerror="window.external.Hacked()">)js";
    std::string json = R"({"allMucmsg": [{"jid": "student", "msg": ")" ;
    for (char c : markup)
        json += c == '"' ? std::string("\\\"") : std::string(1, c);
    json += R"(", "nickname": "<i>student</i>", "time": "10:00", "isfrom": 1}]})";
    CallPageFunction(window.browser, "getMsg", json);
    std::string shown = WaitForReport("web", mark, {R"("event": "shown")", R"("list": "chat")"});
    ASSERT_FALSE(shown.empty());
    // The report is JSON: the text as the page shows it, and the markup the list holds.
    EXPECT_THAT(shown, HasSubstr(R"("texts": ["<i>student</i>: <b>bold</b><img src=x onerror=\"window.external.Hacked()\">"])"));
    const std::string html = shown.substr(shown.find(R"("html": )"));
    EXPECT_THAT(html, HasSubstr("&lt;b&gt;bold&lt;/b&gt;"));
    EXPECT_THAT(html, Not(HasSubstr("<b>")));
    EXPECT_THAT(html, Not(HasSubstr("<img")));
    // Nothing of the text ran: give an image's error handler the time a page load takes.
    window.browser.Navigate(s_stack->WebOrigin("teacher") + "/ds/ds/search/index.do");
    ASSERT_FALSE(WaitForReport("web", mark, {R"("event": "load")", R"("page": "/ds/ds/search/index.do")"}).empty());
    EXPECT_THAT(s_calls, Not(::testing::Contains("Hacked")));
}

// The program may call a page before the page's account has arrived (its request does not hold up
// the load): here the web host holds the chat page's account answer while the page is called and
// shows the text. What the page reported meanwhile is sent once the account is there, after its
// load report.
TEST_F(LessonPagesTest, WhatAPageDidBeforeItsAccountArrivedIsReportedAfterItsLoad)
{
    Window window;
    const std::size_t mark = Mark("web");
    const std::string hold = s_stack->Hold("teacher", "/lesson/account.json", kChatPage);
    window.browser.Navigate(s_stack->WebOrigin("teacher") + kChatPage);
    CallPageFunction(window.browser, "getMsg", R"({"allMucmsg": [{"nickname": "student", "msg": "early"}]})");
    const bool shown =
        ui::Kit::RunUntil([&] { return ElementText(window.browser, "chat") == "student: early"; }, kFirstPage);
    s_stack->Release(hold);
    ASSERT_TRUE(shown) << "the page did not show the text";

    const std::string load = WaitForReport("web", mark, {R"("event": "load")", "\"page\": \"" + kChatPage + "\""});
    const std::string called = WaitForReport("web", mark, {R"("event": "called")", R"("function": "getMsg")"});
    const std::string list = WaitForReport("web", mark, {R"("event": "shown")", R"("texts": ["student: early"])"});
    ASSERT_FALSE(load.empty());
    EXPECT_FALSE(called.empty()) << ::testing::PrintToString(s_stack->Reports("teacher", "web"));
    ASSERT_FALSE(list.empty()) << ::testing::PrintToString(s_stack->Reports("teacher", "web"));
    EXPECT_LT(Sequence(load), Sequence(called));
    EXPECT_LT(Sequence(called), Sequence(list));
}

} // namespace
