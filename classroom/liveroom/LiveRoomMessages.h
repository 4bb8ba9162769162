#pragma once
// Window messages of the live room's windows (numbers fixed: peers in the room's windows post them)
// and the services the room's windows reach outside themselves: room messages, the attendance
// journal, the recording's bookkeeping in the application object. The services are one process-wide
// table, the real ones by default; tests install their own.
#include "classroom/ClassroomMessages.h"
#include "classroom/TPlayer.h"
#include "services/http/TClassJournal.h"

#include <cstdint>
#include <functional>
#include <string>

struct LiveRoomLinks {
    // A room message (SendImMessageIfLoggedIn).
    std::function<void(int msgtype, const std::string& room, const std::string& text)> sendRoomMessage;
    // The room-leave notice (SendRoomLeaveNotice).
    std::function<void(const std::string& room)> sendRoomLeaveNotice;
    // Joins the lesson room anew (CXMPPClient::EnterRoom).
    std::function<void(const std::string& room)> enterRoom;
    // One attendance-journal call; waits for its request.
    std::function<void(JournalCall call)> journal;
    // A recording starts: folder and name are appended to the application's recording path.
    std::function<void(const std::string& folder, const std::string& name)> recordingStarted;
    // A recording ended after this many seconds (the application's LastPublishSeconds).
    std::function<void(std::int64_t seconds)> recordingLength;
};

class CDialog;
class CWnd;
// Creates a dialog from a child-window template (WS_CHILD) as a child of `parent`, hidden, at the
// parent's origin with no size until the parent lays it out.
bool CreateChildDialog(CDialog& dialog, UINT templateId, CWnd* parent);
// True while the object has a live window.
bool HasWindow(const CWnd& window);
// The paint handler's fill: the whole client area in one colour.
void FillClient(CWnd& window, CDC& dc, COLORREF colour);
// "正在打开课件，请稍后关闭" under the program's title, owned by `owner`: a room cannot close while a
// presentation opens.
void ShowCoursewareBusy(HWND owner);

// UI thread. The current table; the real services until SetLiveRoomLinks replaces them.
LiveRoomLinks& RoomLinks();
// Replaces the table (tests); an empty function in it does nothing.
void SetLiveRoomLinks(LiveRoomLinks links);
// Back to the real services.
void ResetLiveRoomLinks();
