// The stream player against a fake playback library: which calls it makes in which order, which
// addresses it refuses, what each state report posts and what the log receives.
#include "classroom/TPlayer.h"

#include "runtime/Log.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/TRoomSession.h"
#include "services/storage/TSysConfig.h"
#include "services/storage/testing/FakeSecretStore.h"
#include "services/storage/testing/StorageTesting.h"
#include "tests/support/Stack.h"
#include "ui/core/Kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using melno::ui::Kit;

namespace {

// The fake library: records every call as text and answers as configured.
struct Fake {
    // Each call is recorded as text, and tests compare the whole sequence.
    std::vector<std::string> calls;
    // Starts at 5, so the first open gets handle 5 and a second open gets 6.
    int nextHandle = 5;
    int createResult = 0; // 0: hand out nextHandle++
    int openResult = 1;
    int width = -1, height = -1;
    double volume = -1;
    // Captured from the open call, so tests can send state reports the way the library would.
    melno::liveplay::StateCallback state = nullptr;
    void* stateUser = nullptr;
};
// Global because the table's entries are captureless lambdas, which cannot hold state. SetUp
// resets it.
Fake g_fake;

// Aggregate initialisation, so the entries must follow TPlayLibrary's field order.
const TPlayLibrary kFakeLibrary{
    [](HWND window) {
        const int handle = g_fake.createResult != 0 ? g_fake.createResult : g_fake.nextHandle++;
        g_fake.calls.push_back("create " + std::string(window ? "window" : "none") + " -> " + std::to_string(handle));
        return handle;
    },
    [](int handle, melno::liveplay::LogCallback, void*) { g_fake.calls.push_back("log " + std::to_string(handle)); },
    [](int handle, const char* url, int width, int height, int mode, melno::liveplay::StateCallback callback,
       void* user, int seconds) {
        g_fake.calls.push_back("open " + std::to_string(handle) + " " + url + " " + std::to_string(mode) + " " +
                               std::to_string(seconds));
        g_fake.width = width;
        g_fake.height = height;
        g_fake.state = callback;
        g_fake.stateUser = user;
        return g_fake.openResult;
    },
    [](int handle, double volume) {
        g_fake.calls.push_back("volume " + std::to_string(handle));
        g_fake.volume = volume;
    },
    [](int handle) { g_fake.calls.push_back("play " + std::to_string(handle)); },
    [](int handle) { g_fake.calls.push_back("close " + std::to_string(handle)); },
};

// Records the player messages it receives.
class Notify : public CWnd {
public:
    struct Posted {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Posted> posted;
    // Records only the two player messages and passes everything on to the base class.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PLAYER_FAILED || message == WM_PLAYER_STATE)
            posted.push_back({message, wParam, lParam});
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class TPlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_fake = Fake{};
        auto& session = TRoomSession::Instance();
        session.StreamHost1 = "127.0.0.1";
        session.StreamHost2 = "127.0.0.2";
        session.UserID = "UserID";
        ASSERT_TRUE(m_db.Open(m_folder.File("settings.db")));
        session.UserID = "u1";
        ASSERT_TRUE(m_notify.Create(L"notify", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    }
    void TearDown() override
    {
        m_notify.DestroyWindow();
        // Restores the shared session singleton so later tests start from the same user.
        TRoomSession::Instance().UserID = "UserID";
    }

    storage_testing::TempFolder m_folder;
    storage_testing::FakeSecretStore m_secrets;
    CConfigDB m_db{&m_secrets};
    Notify m_notify;
    const char* m_url = "rtmp://127.0.0.2:1935/lc/room_u2_c1";
};

// With no render window the create call reports "none" and the size is 0 x 0. The stored 50
// reaches the library as 0.5.
TEST_F(TPlayerTest, OpeningMakesTheLibraryCallsInOrderAndAStoredVolumeOf50Gives0_5)
{
    ASSERT_TRUE(TSysConfig(&m_db).SetLoudVol(50));
    TPlayer player(&kFakeLibrary, &m_db);
    ASSERT_TRUE(player.Open(u"rtmp://127.0.0.2:1935/lc/room_u2_c1", &m_notify));
    EXPECT_EQ(player.PlayHandle(), 5);
    const std::vector<std::string> expected{"create none -> 5", "log 5",
                                            "open 5 rtmp://127.0.0.2:1935/lc/room_u2_c1 1 10", "volume 5", "play 5"};
    EXPECT_EQ(g_fake.calls, expected);
    EXPECT_DOUBLE_EQ(g_fake.volume, 0.5);
    EXPECT_EQ(g_fake.width, 0);
    EXPECT_EQ(g_fake.height, 0);
}

TEST_F(TPlayerTest, ANullAddressClosesTheRunningStreamAndASecondOpenClosesTheFirstHandleFirst)
{
    TPlayer player(&kFakeLibrary, &m_db);
    ASSERT_TRUE(player.OpenAnsi(m_url));
    ASSERT_TRUE(player.OpenAnsi(m_url));
    // Calls 0 to 4 belong to the first open, so index 5 is the close of handle 5 before handle 6
    // is created.
    EXPECT_EQ(g_fake.calls[5], "close 5");
    EXPECT_EQ(g_fake.calls[6], "create none -> 6");
    EXPECT_EQ(player.PlayHandle(), 6);
    // A null address still closes the running handle 6 before returning false.
    EXPECT_FALSE(player.OpenAnsi(nullptr));
    EXPECT_EQ(g_fake.calls.back(), "close 6");
    EXPECT_EQ(player.PlayHandle(), 0);
}

TEST_F(TPlayerTest, FailedLibraryCallsLeaveNoHandle)
{
    struct Case {
        int createResult;
        int openResult;
        std::vector<std::string> calls;
    } cases[] = {
        {-1, 1, {"create none -> -1"}},
        {0, 0, {"create none -> 5", "log 5", "open 5 rtmp://127.0.0.2:1935/lc/room_u2_c1 1 10", "close 5"}},
    };
    for (const auto& c : cases) {
        g_fake = Fake{};
        g_fake.createResult = c.createResult;
        g_fake.openResult = c.openResult;
        TPlayer player(&kFakeLibrary, &m_db);
        EXPECT_FALSE(player.OpenAnsi(m_url));
        EXPECT_EQ(player.PlayHandle(), 0);
        EXPECT_EQ(g_fake.calls, c.calls);
    }
    // A library handing out handle 0 gives no handle either (and nothing to close).
    g_fake = Fake{};
    // A handle of 0 is treated as failure, so the call list has no close.
    g_fake.nextHandle = 0;
    TPlayer player(&kFakeLibrary, &m_db);
    EXPECT_FALSE(player.OpenAnsi(m_url));
    EXPECT_EQ(player.PlayHandle(), 0);
    EXPECT_EQ(g_fake.calls, std::vector<std::string>{"create none -> 0"});
}

TEST_F(TPlayerTest, AddressesOutsideTheSessionsStreamingHostsCreateNoHandle)
{
    // Refused are an empty address, non-rtmp schemes, a host that is not a session streaming host,
    // a space in the path and a path outside "/lc/". The empty call list shows each one is refused
    // before any handle is created.
    const char* refused[] = {
        "",
        "file:///etc/passwd",
        "http://127.0.0.2/lc/room_u2_c1",
        "rtmp://203.0.113.9:1935/lc/room_u2_c1",
        "rtmp://127.0.0.2:1935/lc/room u2",
        "rtmp://127.0.0.2:1935/other/room_u2_c1",
    };
    TPlayer player(&kFakeLibrary, &m_db);
    for (const char* url : refused) {
        EXPECT_FALSE(player.OpenAnsi(url)) << url;
        EXPECT_EQ(player.PlayHandle(), 0);
    }
    EXPECT_TRUE(g_fake.calls.empty());
}

TEST_F(TPlayerTest, ThePictureSizeIsTheRenderWindowsClientSize)
{
    struct Case {
        CRect rect;
        bool window;
        int width, height;
    } cases[] = {
        {CRect(0, 0, 320, 240), true, 320, 240},
        {CRect(0, 0, 0, 0), true, 0, 0},
        {CRect(0, 0, 0, 0), false, 0, 0},
    };
    for (const auto& c : cases) {
        CWnd render;
        ASSERT_TRUE(render.Create(L"render", WS_POPUP, c.rect, nullptr));
        TPlayer player(&kFakeLibrary, &m_db);
        player.m_renderWindow = c.window ? &render : nullptr;
        ASSERT_TRUE(player.OpenAnsi(m_url));
        EXPECT_EQ(g_fake.width, c.width);
        EXPECT_EQ(g_fake.height, c.height);
        // rfind with position 0 succeeds only at the start, which makes this a prefix check.
        EXPECT_EQ(g_fake.calls.front().rfind(c.window ? "create window" : "create none", 0), 0u);
        player.Close();
        render.DestroyWindow();
        g_fake.calls.clear();
    }
}

// Reports carry handle 42, not the player's own handle, to show that lParam is whichever handle
// reported. In these cases 0 posts nothing, 1 posts WM_PLAYER_STATE and every other reason posts
// WM_PLAYER_FAILED.
TEST_F(TPlayerTest, StateReportsBecomeMessagesCarryingThePlayerAndTheReportingHandle)
{
    struct Case {
        int reason;
        UINT message; // 0: nothing posted
    } cases[] = {
        {0, 0}, {1, WM_PLAYER_STATE}, {2, WM_PLAYER_FAILED}, {-1, WM_PLAYER_FAILED}, {17, WM_PLAYER_FAILED},
    };
    TPlayer player(&kFakeLibrary, &m_db);
    ASSERT_TRUE(player.Open(u"rtmp://127.0.0.2:1935/lc/room_u2_c1", &m_notify));
    ASSERT_NE(g_fake.state, nullptr);
    for (const auto& c : cases) {
        m_notify.posted.clear();
        EXPECT_EQ(g_fake.state(42, c.reason, g_fake.stateUser), 0);
        // The callback posts rather than sends, so the queue must be pumped before anything can be
        // checked.
        Kit::ProcessPendingMessages();
        if (c.message == 0) {
            EXPECT_TRUE(m_notify.posted.empty()) << c.reason;
            continue;
        }
        ASSERT_EQ(m_notify.posted.size(), 1u) << c.reason;
        EXPECT_EQ(m_notify.posted[0].message, c.message);
        EXPECT_EQ(m_notify.posted[0].wParam, reinterpret_cast<WPARAM>(&player));
        EXPECT_EQ(m_notify.posted[0].lParam, 42);
    }
}

TEST_F(TPlayerTest, LogTextBecomesANamedLineAndEmptyTextWritesNothing)
{
    ASSERT_TRUE(OpenLogIn(m_folder.Path().string() + "/", m_folder.File("melno")));
    TPlayer::OnPlayLog(nullptr, 2, "handle 3: opened");
    TPlayer::OnPlayLog(nullptr, 2, "");
    TPlayer::OnPlayLog(nullptr, 2, nullptr);
    // The log is closed before its file is read. The checks then show that empty and null text
    // wrote no "TPlayer: " line.
    CloseLog();
    const std::string log = melno::test::ReadLogFile(m_folder.Path() / "log1.txt");
    EXPECT_NE(log.find("TPlayer: handle 3: opened\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("TPlayer: \r\n"), std::string::npos) << log;
}

} // namespace
