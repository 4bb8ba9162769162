// The default poster reaches windows through the window kit; a notice raised on a worker (the
// receive thread) is shown by the UI thread while the worker goes on.
#include "im/xmpp/ImPoster.h"

#include "im/xmpp/XmppTypes.h"
#include "ui/core/Kit.h"
#include "ui/core/Services.h"

#include <gtest/gtest.h>

#include <thread>

using namespace melno::ui;
using namespace std::chrono_literals;

namespace {

class Recorder : public CWnd {
public:
    std::vector<std::pair<WPARAM, LPARAM>> received;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_XMPP_NOTIFY)
            received.emplace_back(wParam, lParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

TEST(ImPoster, PostsReachLiveWindowsOnly)
{
    Recorder hall;
    ASSERT_TRUE(hall.Create(L"hall", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    std::thread receiveThread([&] { EXPECT_TRUE(ImPostMessage(hall.m_hWnd, WM_XMPP_NOTIFY, 6036, 16)); });
    receiveThread.join();
    ASSERT_TRUE(Kit::RunUntil([&] { return hall.received.size() == 1; }, 5s));
    EXPECT_EQ(hall.received[0], std::make_pair(WPARAM { 6036 }, LPARAM { 16 }));

    const HWND gone = hall.m_hWnd;
    hall.DestroyWindow();
    EXPECT_FALSE(ImPostMessage(gone, WM_XMPP_NOTIFY, 6026, 0));
    EXPECT_FALSE(ImPostMessage(nullptr, WM_XMPP_NOTIFY, 6026, 0));
}

TEST(ImPoster, ANoticeFromTheReceiveThreadDoesNotHoldIt)
{
    Recorder anchor; // makes this thread the main UI thread
    ASSERT_TRUE(anchor.Create(L"anchor", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    ScriptedDialogProvider provider;
    DialogService::SetProvider(&provider);

    std::thread receiveThread([] { ImShowNotice("进入房间失败,请重新进入房间"); });
    receiveThread.join(); // returned before the box was shown
    EXPECT_TRUE(provider.MessageBoxes().empty());
    ASSERT_TRUE(Kit::RunUntil([&] { return provider.MessageBoxes().size() == 1; }, 5s));
    EXPECT_EQ(provider.MessageBoxes()[0].text, L"进入房间失败,请重新进入房间");
    EXPECT_EQ(provider.MessageBoxThreads()[0], std::this_thread::get_id());
    DialogService::SetProvider(nullptr);
}

} // namespace
