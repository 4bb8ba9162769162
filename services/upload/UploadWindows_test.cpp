// The upload manager's messages reach the windows through the window kit, and a report from a
// worker is shown on the UI thread without holding the worker.
#include "services/upload/UploadWindows.h"

#include "ui/core/Kit.h"
#include "ui/core/Services.h"

#include "runtime/Registry.h"

#include <thread>

#include <gtest/gtest.h>

using namespace melno::ui;
using namespace std::chrono_literals;

namespace {

class Recorder : public CWnd {
public:
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> received;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kUploadListMessage || message == kUploadCountMessage)
            received.emplace_back(message, wParam, lParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

} // namespace

TEST(UploadWindows, PostsGoToTheNamedWindowAndTheHall)
{
    Recorder main, hall;
    ASSERT_TRUE(main.Create(L"main", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    ASSERT_TRUE(hall.Create(L"hall", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    WindowRegistry::Instance().Register(main.m_hWnd, kHallWindowName);
    SetHallWindowHandle(hall.m_hWnd);

    std::thread worker([] {
        ProcessUploadWindows().PostToMainWindow(kUploadListMessage, 1, 0);
        ProcessUploadWindows().PostToHall(kUploadCountMessage, 0, 3);
    });
    worker.join();
    ASSERT_TRUE(Kit::RunUntil([&] { return main.received.size() == 1 && hall.received.size() == 1; }, 5s));
    EXPECT_EQ(main.received[0], std::make_tuple(kUploadListMessage, WPARAM{1}, LPARAM{0}));
    EXPECT_EQ(hall.received[0], std::make_tuple(kUploadCountMessage, WPARAM{0}, LPARAM{3}));

    WindowRegistry::Instance().Unregister(kHallWindowName);
    SetHallWindowHandle(nullptr);
    ProcessUploadWindows().PostToMainWindow(kUploadListMessage, 0, 0); // no window: nothing, no failure
}

TEST(UploadWindows, AReportIsShownOnTheUiThreadWhileTheWorkerGoesOn)
{
    Recorder anchor; // makes this thread the main UI thread
    ASSERT_TRUE(anchor.Create(L"anchor", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    ScriptedDialogProvider provider;
    DialogService::SetProvider(&provider);

    std::thread worker([] { ProcessUploadWindows().Report("读取文件不存在,目录存在"); });
    worker.join(); // returned before anyone looked at the box
    EXPECT_TRUE(provider.MessageBoxes().empty());
    ASSERT_TRUE(Kit::RunUntil([&] { return provider.MessageBoxes().size() == 1; }, 5s));
    EXPECT_EQ(provider.MessageBoxes()[0].text, L"读取文件不存在,目录存在");
    EXPECT_EQ(provider.MessageBoxThreads()[0], std::this_thread::get_id());
    DialogService::SetProvider(nullptr);
}
