// The saved logins of the sign-on page while the desktop's keyring asks the user something (a new
// keyring's password, an unlock): a Secret Service of our own on a private bus holds its prompt
// open. The page's save returns, the hall answers other calls and repaints meanwhile, a Cancel keeps
// the password stored before, and a lookup waits for the unlock without freezing the windows.
#include "services/json/JsonBody.h"
#include "runtime/Log.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/SecretStore.h"
#include "services/storage/testing/StorageTesting.h"
#include "shell/external/CCorvaneApp.h"
#include "tests/storage/FakeSecretService.h"
#include "tests/storage/PrivateKeyring.h"
#include "tests/support/LessonPageWindow.h"
#include "tests/support/XScreen.h"
#include "ui/core/KitTestSupport.h"
#include "ui/gtk/GtkDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <gdk/gdkx.h>

using namespace melno;
using namespace std::chrono_literals;

namespace {

Json::Value Parse(const std::string& text)
{
    const auto value = json::ParseJson(text);
    return value ? *value : Json::Value();
}

// A window of one colour that runs `tick` on its timer.
class Watcher : public ui::test::Swatch {
public:
    Watcher() : Swatch(RGB(0, 0, 255)) {}
    std::function<void()> tick;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TIMER && tick) {
            tick();
            return 0;
        }
        return Swatch::WindowProc(message, wParam, lParam);
    }
};

class KeyringPrompt : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new storage_testing::TempFolder;
        s_bus = new PrivateKeyring;
        if (!s_bus->Start(s_folder->Path(), true)) {
            ADD_FAILURE() << s_bus->Error();
            return;
        }
        s_service = new FakeSecretService(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
        if (!s_service->Ready()) {
            ADD_FAILURE() << s_service->Error();
            return;
        }
        if (!test::StartTeacherStack(s_stack, s_teacher, {"DISPLAY", "MELNO_WEB_HOST", "MELNO_SSO_HOST"}))
            return;
        ASSERT_TRUE(ui::gtk::Initialize(nullptr, nullptr));
        ASSERT_TRUE(OpenLogIn(s_folder->Path().string() + "/", "/usr/bin/melno"));
        ASSERT_TRUE(CConfigDB::Instance().Open(s_folder->File("sysconfig.db")));
        s_app = new CCorvaneApp(ExternalOptions {});
    }
    static void TearDownTestSuite()
    {
        delete s_app;
        test::StopTeacherStack(s_stack, s_teacher);
        delete s_service;
        delete s_bus;
        delete s_folder;
    }
    void SetUp() override { ASSERT_TRUE(s_app) << "the stack did not start"; }

    static test::XScreen& Screen()
    {
        static test::XScreen screen(static_cast<void*>(gdk_x11_display_get_xdisplay(gdk_display_get_default())),
                                    [](const std::function<bool()>& done, std::chrono::milliseconds bound) {
                                        return ui::Kit::RunUntil(done, bound);
                                    });
        return screen;
    }

    // Runs one autopilot command on the sign-on page; the "result" it reported.
    static Json::Value Run(const std::string& command)
    {
        const int id = ++s_id;
        const std::size_t mark = s_stack->Reports("teacher", "sso").size();
        s_stack->Queue("teacher", "sso", "{\"id\": " + std::to_string(id) + ", " + command + "}");
        const Json::Value report = Parse(test::WaitForLessonReport(
            *s_stack, "teacher", "sso", mark, {R"("event": "result")", "\"id\": " + std::to_string(id)}));
        EXPECT_FALSE(report.isNull()) << command;
        EXPECT_FALSE(report.isMember("error")) << command << ": " << report["error"].asString();
        return report["result"];
    }
    static void Save(const std::string& password)
    {
        Json::Value login;
        login["username"] = "li.wei";
        login["password"] = password;
        login["autoLogin"] = "N";
        login["rememberPwd"] = "Y";
        Run(R"("call": "VCSaveAutoLoginData", "args": [)" + test::JsonString(json::WriteStyledJson(login)) + "]");
    }
    static bool Drained() { return static_cast<QueuedSecretStore&>(SessionSecretStore()).Drain(10s); }
    static std::string Log() { return test::ReadLogFile(s_folder->Path() / "log1.txt"); }

    static inline storage_testing::TempFolder* s_folder = nullptr;
    static inline PrivateKeyring* s_bus = nullptr;
    static inline FakeSecretService* s_service = nullptr;
    static inline test::LessonStack* s_stack = nullptr;
    static inline test::Instance* s_teacher = nullptr;
    static inline CCorvaneApp* s_app = nullptr;
    static inline int s_id = 0;
};

TEST_F(KeyringPrompt, TheHallKeepsServingWhileTheKeyringAsks)
{
    test::LessonPageWindow window;
    Watcher watcher;
    const CRect place(820, 20, 900, 100);
    ASSERT_TRUE(watcher.Create(L"watcher", WS_POPUP | WS_VISIBLE, place, nullptr));
    const std::size_t mark = s_stack->Reports("teacher", "sso").size();
    const std::string web = s_stack->WebOrigin("teacher");
    window.browser.Navigate(s_stack->SignOnOrigin("teacher") + "/sso/login?app=ds&service=" + web +
                            "/j_spring_cas_security_check");
    ASSERT_FALSE(test::WaitForLessonReport(*s_stack, "teacher", "sso", mark, {R"("event": "load")"}).empty());
    const int x = place.left + 40, y = place.top + 40;
    ASSERT_TRUE(Screen().WaitForPixel(x, y, 0x0000FF, 10s)) << "the watcher is on screen";

    // Remembered while the keyring does not ask.
    Save("first");
    ASSERT_TRUE(Drained());
    ASSERT_EQ(s_service->Passwords()["li.wei"], "first") << Log();

    // The keyring asks about the next store: the page's call has returned, and while the prompt
    // stays open the page's next call is answered and a window repaints.
    s_service->HoldPrompts(true);
    Save("second");
    ASSERT_TRUE(ui::Kit::RunUntil([] { return s_service->Prompting(); }, 10s)) << "the store asks";
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
    const auto repaint = Clock::now();
    watcher.colour = RGB(255, 0, 0);
    watcher.Invalidate();
    EXPECT_TRUE(Screen().WaitForPixel(x, y, 0xFF0000, 10s));
    const auto repainted = Clock::now();
    Run(R"("call": "VCGetLiveRoomName")");
    const auto answered = Clock::now();
    EXPECT_TRUE(s_service->Prompting()) << "repainted and answered while the prompt was open";
    // The page's autopilot looks for commands every 100 ms: most of the call's time is that wait.
    std::printf("while the keyring prompt is open: a repaint on screen in %lld ms, a page call answered in %lld ms\n",
                ms(repainted - repaint), ms(answered - repainted));

    // Cancel: the password stored before stays.
    s_service->Answer(false);
    ASSERT_TRUE(Drained());
    EXPECT_EQ(s_service->Passwords()["li.wei"], "first");
    EXPECT_NE(Log().find("secret service: cannot store a password"), std::string::npos) << "no silent success\n"
                                                                                            << Log();

    // A lookup that must unlock waits for its answer; the windows keep painting meanwhile. The
    // watcher's timer plays the user: once the repaint is on screen it accepts the prompt.
    bool repaintedWhileAsking = false;
    watcher.tick = [&] {
        if (!s_service->Prompting())
            return;
        if (watcher.colour != RGB(0, 255, 0)) {
            watcher.colour = RGB(0, 255, 0);
            watcher.Invalidate();
        } else if ((Screen().Pixel(x, y) & 0xFFFFFF) == 0x00FF00) {
            repaintedWhileAsking = true;
            s_service->Answer(true);
        }
    };
    watcher.SetTimer(1, 20, nullptr);
    const Json::Value saved = Parse(Run(R"("call": "VCGetAllLoginUserData")").asString());
    watcher.KillTimer(1);
    EXPECT_TRUE(repaintedWhileAsking);
    ASSERT_EQ(saved["userinfo"].size(), 1u) << saved.toStyledString();
    EXPECT_EQ(saved["userinfo"][0]["username"], "li.wei");
    EXPECT_EQ(saved["userinfo"][0]["password"], "first");

    // A lookup right behind a store the keyring holds (its prompt open) answers from that store, and
    // the UI thread keeps serving its windows meanwhile: the watcher's timer measures its longest gap.
    Save("third");
    ASSERT_TRUE(ui::Kit::RunUntil([] { return s_service->Prompting(); }, 10s)) << "the store asks";
    Clock::time_point last = Clock::now();
    Clock::duration longest {};
    watcher.tick = [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    };
    watcher.SetTimer(1, 10, nullptr);
    last = Clock::now();
    const Json::Value held = Parse(Run(R"("call": "VCGetAllLoginUserData")").asString());
    watcher.tick();
    watcher.KillTimer(1);
    std::printf("a lookup behind a store held by the keyring: the UI thread's longest gap %lld ms\n", ms(longest));
    EXPECT_LT(longest, kHeldWriteGrace) << "the UI thread was held for the store's grace";
    EXPECT_TRUE(s_service->Prompting()) << "answered while the prompt was open";
    ASSERT_EQ(held["userinfo"].size(), 1u) << held.toStyledString();
    EXPECT_EQ(held["userinfo"][0]["password"], "third");
    s_service->Answer(true);
    ASSERT_TRUE(Drained());
    EXPECT_EQ(s_service->Passwords()["li.wei"], "third");
    s_service->HoldPrompts(false);
    watcher.DestroyWindow();
}

} // namespace
