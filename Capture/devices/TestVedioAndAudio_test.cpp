#include "Capture/devices/TestVedioAndAudio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

// "name:loudness" items; a name that begins with "Monitor of " is a monitor of an output device.
std::vector<TMicrophoneResult> Results(const std::vector<std::pair<std::string, int>>& items)
{
    std::vector<TMicrophoneResult> results;
    for (const auto& [name, loudness] : items) {
        TMicrophoneResult result;
        result.friendlyName = name;
        result.loudness = loudness;
        result.monitor = name.rfind("Monitor of ", 0) == 0;
        results.push_back(result);
    }
    return results;
}

struct VerdictCase {
    std::vector<std::pair<std::string, int>> results;
    std::string saved;
    int verdict;
    std::string toSave;
};

void PrintTo(const VerdictCase& c, std::ostream* out)
{
    *out << "{";
    for (const auto& [name, loudness] : c.results)
        *out << " " << name << ":" << loudness;
    *out << " } saved \"" << c.saved << "\"";
}

class MicrophoneVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(MicrophoneVerdict, ChoosesAndSavesTheMicrophoneByItsVerdict)
{
    std::string toSave = "untouched";
    EXPECT_EQ(ComputeMicrophoneVerdict(Results(GetParam().results), GetParam().saved, toSave), GetParam().verdict);
    EXPECT_EQ(toSave, GetParam().toSave);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MicrophoneVerdict,
    ::testing::Values(
        VerdictCase{{}, "", 2, ""},
        VerdictCase{{{"A", 0}, {"B", 0}}, "A", 2, ""},                 // silence counts as not working
        VerdictCase{{{"A", 0}, {"B", 40}}, "", 0, "B"},                // the one that works is saved
        VerdictCase{{{"A", 40}, {"B", 0}}, "B", 0, "A"},               // saved one silent, one listed before works
        VerdictCase{{{"B", 0}, {"A", 40}}, "B", 0, ""},                // saved one silent, nothing works before it
        VerdictCase{{{"A", 40}, {"B", 30}}, "B", 0, ""},               // several work, the saved among them
        VerdictCase{{{"A", 40}, {"B", 30}, {"C", 0}}, "C", 4, "A"},    // saved silent: first working before it
        VerdictCase{{{"A", 40}, {"B", 30}}, "Z", 4, "A"},              // saved one not listed
        VerdictCase{{{"C", 0}, {"A", 40}, {"B", 30}}, "C", 4, "" },    // nothing works before the saved one
        // Monitors of the speakers sound whenever something plays, as the room's own sound does.
        VerdictCase{{{"Monitor of null", 40}, {"Monitor of tone", 30}, {"Mic", 20}}, "", 0, "Mic"},
        VerdictCase{{{"Monitor of null", 40}, {"Mic", 30}}, "USB Mic", 0, "Mic"},
        VerdictCase{{{"Monitor of null", 40}, {"Mic", 0}}, "", 2, ""},       // no microphone sounds
        VerdictCase{{{"Monitor of null", 40}, {"Mic", 0}}, "Mic", 2, ""},    // a muted choice stays
        VerdictCase{{{"Monitor of null", 40}, {"Monitor of tone", 30}, {"Mic", 0}, {"USB Mic", 0}}, "USB Mic", 2, ""},
        VerdictCase{{{"Monitor of null", 40}, {"Mic", 30}}, "Monitor of null", 0, ""},   // chosen by the user
        VerdictCase{{{"Mic", 30}, {"Monitor of null", 0}}, "Monitor of null", 0, "Mic"},
        // A saved monitor that is silent gives way to the first working microphone in either order.
        VerdictCase{{{"Monitor of null", 0}, {"Mic", 30}}, "Monitor of null", 0, "Mic"},
        VerdictCase{{{"Monitor of null", 0}, {"Mic", 30}, {"USB Mic", 20}}, "Monitor of null", 4, "Mic"},
        VerdictCase{{{"Mic", 30}, {"USB Mic", 20}, {"Monitor of null", 0}}, "Monitor of null", 4, "Mic"},
        // A saved microphone that is silent gives way to a working microphone before it, not a monitor.
        VerdictCase{{{"Monitor of null", 40}, {"USB Mic", 30}, {"Mic", 0}}, "Mic", 0, "USB Mic"},
        // Monitors alone: the machine's only inputs, but no saved microphone is replaced by one.
        VerdictCase{{{"Monitor of null", 0}, {"Monitor of tone", 30}}, "", 0, "Monitor of tone"},
        VerdictCase{{{"Monitor of null", 40}, {"Monitor of tone", 30}}, "", 4, "Monitor of null"},
        VerdictCase{{{"Monitor of null", 40}}, "USB Mic", 0, ""},
        VerdictCase{{{"Monitor of null", 40}, {"Monitor of tone", 0}}, "Monitor of tone", 0, "Monitor of null"},
        VerdictCase{{{"Monitor of tone", 0}, {"Monitor of null", 40}}, "Monitor of tone", 0, "Monitor of null"}));

TEST(DeviceCheck, PickKeepsAWorkingSavedMicrophone)
{
    EXPECT_EQ(PickMicrophoneName(Results({{"A", 5}, {"B", 5}}), "B"), "B");
    EXPECT_EQ(PickMicrophoneName(Results({{"A", 5}, {"B", 5}}), ""), "A");
    EXPECT_EQ(PickMicrophoneName(Results({{"A", 0}}), ""), "");
}

} // namespace

#include "runtime/Registry.h"
#include "ui/core/Kit.h"
#include "ui/core/Services.h"
#include "ui/core/Wnd.h"

namespace {

class Posts : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SYSCOMMAND || message == kHallShowSettingsMessage) {
            received.push_back(message);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<UINT> received;
};

struct VerdictBoxCase {
    int microphone, camera;
    std::wstring text; // empty: no box
    UINT type;
};

class VerdictBoxes : public ::testing::TestWithParam<VerdictBoxCase> {};

TEST_P(VerdictBoxes, ShowTheirTextAndYesLeadsToTheSettings)
{
    Posts room, hall;
    ASSERT_TRUE(room.Create(L"room", WS_POPUP, CRect(0, 0, 8, 8), nullptr));
    ASSERT_TRUE(hall.Create(L"hall", WS_POPUP, CRect(0, 0, 8, 8), nullptr));
    WindowRegistry::Instance().Register(hall.m_hWnd, kHallWindowName);
    melno::ui::ScriptedDialogProvider dialogs;
    dialogs.AnswerMessageBox(IDYES);
    melno::ui::DialogService::SetProvider(&dialogs);
    TestVedioAndAudio check(room.m_hWnd);
    check.ShowVerdict(GetParam().microphone, GetParam().camera);
    melno::ui::Kit::ProcessPendingMessages();
    melno::ui::DialogService::SetProvider(nullptr);
    WindowRegistry::Instance().Unregister(kHallWindowName);

    const auto boxes = dialogs.MessageBoxes();
    if (GetParam().text.empty()) {
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, GetParam().text);
        EXPECT_EQ(boxes[0].type, GetParam().type);
    }
    const bool asks = GetParam().type == MB_YESNO && !GetParam().text.empty();
    EXPECT_EQ(room.received, asks ? std::vector<UINT>{WM_SYSCOMMAND} : std::vector<UINT>{});
    EXPECT_EQ(hall.received, asks ? std::vector<UINT>{kHallShowSettingsMessage} : std::vector<UINT>{});
    room.DestroyWindow();
    hall.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerdictBoxes,
    ::testing::Values(VerdictBoxCase{2, 1, L"不存在视频设备和麦克风设备", MB_OK},
                      VerdictBoxCase{2, 5, L"不存在麦克风设备，存在多个摄像头设备，请前往设置", MB_YESNO},
                      VerdictBoxCase{4, 1, L"不存在视频设备，存在多个麦克风设备，请前往设置", MB_YESNO},
                      VerdictBoxCase{4, 5, L"存在多个摄像头和麦克风设备，请前往设置", MB_YESNO},
                      VerdictBoxCase{0, 1, L"", MB_OK},
                      VerdictBoxCase{4, 0, L"", MB_OK},
                      VerdictBoxCase{0, 5, L"", MB_OK},
                      VerdictBoxCase{2, 0, L"", MB_OK}));

} // namespace

namespace {

TEST(DeviceCheck, ARoomClosingDuringTheCheckWaitsForItsBoxOnTheUiLoop)
{
    Posts room;
    ASSERT_TRUE(room.Create(L"room", WS_POPUP, CRect(0, 0, 8, 8), nullptr)); // this thread is the UI thread
    melno::ui::ScriptedDialogProvider dialogs;
    melno::ui::DialogService::SetProvider(&dialogs);
    const std::string server = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/melno-no-sound-server", 1);
    {
        TestVedioAndAudio check(room.m_hWnd);
        ASSERT_TRUE(check.Start());
        // Destroyed at once: its box (no camera, no microphone) is shown by this thread meanwhile.
    }
    if (server.empty())
        unsetenv("PULSE_SERVER");
    else
        setenv("PULSE_SERVER", server.c_str(), 1);
    melno::ui::DialogService::SetProvider(nullptr);
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.MessageBoxes()[0].text, L"不存在视频设备和麦克风设备");
    EXPECT_EQ(dialogs.MessageBoxThreads()[0], std::this_thread::get_id());
    room.DestroyWindow();
}

} // namespace
