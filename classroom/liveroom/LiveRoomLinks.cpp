/*
 * Keeps one process-wide table of the outside services that the live room's windows call, and a
 * few small window helpers those windows share. The table is a function-local static. It is filled
 * from RealLinks on the first call to RoomLinks, SetLiveRoomLinks or ResetLiveRoomLinks.
 * SetLiveRoomLinks swaps in a whole table and turns every empty entry into a no-op, so callers
 * invoke entries without checking them. ResetLiveRoomLinks rebuilds the real table.
 */
#include "classroom/liveroom/LiveRoomMessages.h"

#include "im/inclass/InClassSenders.h"
#include "im/xmpp/CXMPPClient.h"
#include "resources/ResourceIds.h"
#include "shell/external/CCorvaneApp.h"
#include "ui/core/Dialog.h"
#include "ui/core/Kit.h"

#include <algorithm>

namespace {

// Each entry forwards to its real service. The two recording entries do nothing when no
// application object is current.
LiveRoomLinks RealLinks()
{
    LiveRoomLinks links;
    links.sendRoomMessage = [](int msgtype, const std::string& room, const std::string& text) {
        SendImMessageIfLoggedIn(msgtype, room, text);
    };
    links.sendRoomLeaveNotice = [](const std::string& room) { SendRoomLeaveNotice(room); };
    links.enterRoom = [](const std::string& room) { CXMPPClient::Instance().EnterRoom(room); };
    links.journal = [](JournalCall call) { TClassJournal::Report(call); };
    links.recordingStarted = [](const std::string& folder, const std::string& name) {
        // The folder and name are appended with +=, so a second start extends the stored path
        // rather than replacing it.
        if (CCorvaneApp* app = CCorvaneApp::Current())
            app->RecordingPath() += folder + name;
    };
    links.recordingLength = [](std::int64_t seconds) {
        if (CCorvaneApp* app = CCorvaneApp::Current())
            app->LastPublishSeconds = seconds;
    };
    return links;
}

LiveRoomLinks& Current()
{
    // The real table is built on first use, even when a test replaces it straight away. Building
    // it only creates lambdas and calls no service.
    static LiveRoomLinks links = RealLinks();
    return links;
}

template <class F>
F OrNothing(F f)
{
    // A generic lambda taking any arguments and returning nothing converts to each of the six
    // std::function types, because every entry returns void. A non-empty f is returned unchanged.
    return f ? f : F([](auto&&...) {});
}

} // namespace

LiveRoomLinks& RoomLinks() { return Current(); }

void SetLiveRoomLinks(LiveRoomLinks links)
{
    // The test fixture leaves recordingLength unset, for example; this line turns it into a call
    // that does nothing.
    links.sendRoomMessage = OrNothing(std::move(links.sendRoomMessage));
    links.sendRoomLeaveNotice = OrNothing(std::move(links.sendRoomLeaveNotice));
    links.enterRoom = OrNothing(std::move(links.enterRoom));
    links.journal = OrNothing(std::move(links.journal));
    links.recordingStarted = OrNothing(std::move(links.recordingStarted));
    links.recordingLength = OrNothing(std::move(links.recordingLength));
    // References obtained earlier from RoomLinks still refer to the same static object, which now
    // holds the new entries.
    Current() = std::move(links);
}

// There is no OrNothing pass here because RealLinks sets all six entries.
void ResetLiveRoomLinks() { Current() = RealLinks(); }

bool CreateChildDialog(CDialog& dialog, UINT templateId, CWnd* parent)
{
    // When creation fails, false is returned and the hide and move steps are skipped.
    if (!dialog.Create(templateId, parent))
        return false;
    // The dialog is hidden and sized to zero, without a repaint, until the parent positions it.
    dialog.ShowWindow(SW_HIDE);
    dialog.MoveWindow(0, 0, 0, 0, FALSE);
    return true;
}

void ShowCoursewareBusy(HWND owner)
{
    MessageBox(owner, L"正在打开课件，请稍后关闭", melno::resources::kProgramTitle, MB_OK);
}

// The null check covers an object that was never created. IsWindow covers a handle still stored
// after its window has gone.
bool HasWindow(const CWnd& window) { return window.m_hWnd != nullptr && ::IsWindow(window.m_hWnd); }

void FillClient(CWnd& window, CDC& dc, COLORREF colour)
{
    CRect client;
    window.GetClientRect(&client);
    dc.FillSolidRect(client, colour);
}
