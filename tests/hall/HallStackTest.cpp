// The hall on the lesson stack under Xvfb: the teacher's index page shown first in the hall's own
// browser, its IM login through window.external, the contact pushed to the page, a chat from the
// student, a wrong password, and a lesson room of a stand-in factory during which the page takes no
// clicks.
#include "im/xmpp/CXMPPClient.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "services/storage/TRoomSession.h"
#include "shell/external/CCorvaneApp.h"
#include "shell/external/ExternalPosts.h"
#include "shell/hall/THallDialog.h"
#include "tests/support/LessonPageWindow.h"
#include "tests/support/Stack.h"
#include "tests/support/XScreen.h"
#include "ui/core/Kit.h"
#include "ui/core/Services.h"
#include "ui/gtk/GtkDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
// GTK and X11 last: their macros would break the headers above.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

using namespace melno;
using namespace std::chrono_literals;

namespace {

test::LessonStack* s_stack = nullptr;
test::Instance* s_teacher = nullptr;

// A lesson room: a modal dialog that runs `whileRunning` inside its loop, then ends.
class StandInRoom : public shell::IHallRoom {
public:
    explicit StandInRoom(std::function<void()> whileRunning) : m_whileRunning(std::move(whileRunning)) {}
    std::intptr_t DoModal() override
    {
        CDialog dialog(resources::IDD_VIDEOPREVIEW);
        ui::Kit::PostTask(nullptr, [&] {
            m_whileRunning();
            dialog.EndDialog(IDOK);
        });
        return dialog.DoModal();
    }

private:
    std::function<void()> m_whileRunning;
};

class HallOnTheStack : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!test::StartTeacherStack(s_stack, s_teacher))
            return;
        ASSERT_TRUE(ui::gtk::Initialize(nullptr, nullptr));
        resources::RegisterProgramResources();
    }
    static void TearDownTestSuite()
    {
        CXMPPClient::Instance().Logout();
        test::StopTeacherStack(s_stack, s_teacher);
    }
    void SetUp() override { ASSERT_TRUE(s_stack && s_teacher) << "the stack did not start"; }

    static test::XScreen& Screen()
    {
        static test::XScreen screen(static_cast<void*>(gdk_x11_display_get_xdisplay(gdk_display_get_default())),
                                    [](const std::function<bool()>& done, std::chrono::milliseconds bound) {
                                        return ui::Kit::RunUntil(done, bound);
                                    });
        return screen;
    }
    // The index of the first report of the teacher's web page after `after` holding all `parts`;
    // -1 after the bound.
    static int WaitForReport(std::size_t after, const std::vector<std::string>& parts,
                             std::chrono::milliseconds bound = 20s)
    {
        int index = -1;
        ui::Kit::RunUntil(
            [&] {
                const auto reports = s_stack->Reports("teacher", "web");
                for (std::size_t i = after; i < reports.size(); ++i)
                    if (std::all_of(parts.begin(), parts.end(),
                                    [&](const std::string& part) { return reports[i].find(part) != std::string::npos; })) {
                        index = static_cast<int>(i);
                        return true;
                    }
                return false;
            },
            bound);
        return index;
    }
    static std::size_t ReportCount() { return s_stack->Reports("teacher", "web").size(); }
    static int CountReports(std::size_t after, const std::string& part)
    {
        const auto reports = s_stack->Reports("teacher", "web");
        int count = 0;
        for (std::size_t i = after; i < reports.size(); ++i)
            count += reports[i].find(part) != std::string::npos;
        return count;
    }
};

TEST_F(HallOnTheStack, TheIndexPageLogsInAndTheHallKeepsItInformed)
{
    ui::ScriptedDialogProvider dialogs;
    CCorvaneApp app;
    CWnd main;
    ASSERT_TRUE(main.Create(L"Kelvaro-Melno", WS_POPUP, CRect(0, 0, THallDialog::kWidth, THallDialog::kHeight), nullptr));
    ui::Kit::SetMainWindow(main.m_hWnd);
    auto hall = std::make_unique<THallDialog>();
    ASSERT_TRUE(hall->Create(resources::IDD_HALL, &main));
    hall->ShowWindow(SW_SHOW);
    main.ShowWindow(SW_SHOW);
    ui::DialogService::SetProvider(&dialogs);

    // The index page comes first and logs in; the hall pushes the contact to it.
    ASSERT_GE(WaitForReport(0, {"\"load\"", "/ds/ds/index/index.do"}), 0);
    s_stack->Queue("teacher", "web", R"({"id": "login", "action": "login"})");
    ASSERT_GE(WaitForReport(0, {"\"called\"", "initFriends", "student"}, 30s), 0)
        << s_stack->Reports("teacher", "web").back();

    // A chat from the student reaches the page's initMessage.
    CXMPPClient student;
    XmppSettings settings;
    settings.server = "127.0.0.1";
    settings.port = s_stack->XmppPort();
    settings.caFile = s_stack->CaFile().string();
    student.SetSettings(settings);
    ASSERT_TRUE(student.Login(5222, "student", s_stack->Password("student"), s_stack->Domain()));
    ASSERT_TRUE(test::WaitUntil([&] { return student.State() == 2; }, 20s));
    const std::size_t beforeChat = ReportCount();
    student.SendChat("teacher", "hello teacher");
    EXPECT_GE(WaitForReport(beforeChat, {"\"called\"", "initMessage", "student"}), 0);
    student.Logout();

    // While a lesson room runs, clicks on the page reach no page handler.
    const HWND top = main.m_hWnd;
    CRect screenRect;
    main.GetWindowRect(&screenRect);
    std::size_t beforeRoom = 0;
    bool viewSensitive = true;
    shell::SetRoomFactory([&] {
        return std::make_unique<StandInRoom>([&] {
            beforeRoom = ReportCount();
            viewSensitive = gtk_widget_is_sensitive(GTK_WIDGET(hall->m_browser.WebView()));
            for (int y = 60; y < 400; y += 30)
                for (int x = 20; x < 400; x += 60)
                    Screen().Click(screenRect.left + x, screenRect.top + y);
            // Every click is at the server and handed out before the room ends.
            gdk_display_sync(gdk_display_get_default());
            while (gtk_events_pending())
                gtk_main_iteration_do(FALSE);
        });
    });
    hall->SendMessage(WM_XMPP_NOTIFY, kOpenLiveRoomCode, 0);
    shell::SetRoomFactory(nullptr);
    EXPECT_FALSE(viewSensitive);
    // A command queued afterwards reports after anything the clicks could have started.
    s_stack->Queue("teacher", "web", R"({"id": "probe", "call": "VCIMIsLogin", "args": []})");
    const int probe = WaitForReport(beforeRoom, {"\"result\"", "probe"});
    ASSERT_GE(probe, 0);
    const auto reports = s_stack->Reports("teacher", "web");
    for (int i = static_cast<int>(beforeRoom); i < probe; ++i)
        EXPECT_TRUE(reports[i].find("\"call\"") == std::string::npos || reports[i].find("VCIMIsLogin") != std::string::npos)
            << reports[i];
    EXPECT_TRUE(IsWindowEnabled(top));
    // The same clicks without a room reach the page.
    const std::size_t beforeClicks = ReportCount();
    for (int y = 60; y < 400; y += 30)
        for (int x = 20; x < 400; x += 60)
            Screen().Click(screenRect.left + x, screenRect.top + y);
    EXPECT_GE(WaitForReport(beforeClicks, {"\"call\""}), 0);

    // A wrong password shows its text once and schedules no re-login.
    CXMPPClient::Instance().Logout();
    ASSERT_TRUE(test::WaitUntil([] { return !CXMPPClient::Instance().IsLoggedIn(); }, 10s));
    const std::size_t beforeWrong = ReportCount();
    s_stack->Queue("teacher", "web", R"({"id": "wrong", "call": "VCIMLogin", "args": ["teacher", "wrong", "teacher"]})");
    const std::wstring text = L"错误:IM验证错误,请尝试重新登录";
    auto boxesWithText = [&] {
        int count = 0;
        for (const auto& box : dialogs.MessageBoxes())
            count += box.text == text;
        return count;
    };
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return boxesWithText() == 1; }, 30s));
    ui::Kit::ProcessPendingMessages();
    EXPECT_FALSE(hall->ReloginTimerArmed());
    EXPECT_EQ(boxesWithText(), 1);
    EXPECT_EQ(CountReports(beforeWrong, "loginIm"), 0);

    ui::DialogService::SetProvider(nullptr);
    hall->DestroyWindow();
    hall.reset();
    main.DestroyWindow();
    ui::Kit::SetMainWindow(nullptr);
}

} // namespace
