#pragma once
// The window messages the page methods post to the hall, and who frees what they carry.
#include "platform/WinTypes.h"

// To the XMPP client's notify window (wParam 0, lParam 0): open the recording room.
constexpr UINT WM_SHOW_RECORDING_ROOM = 6035;
// To the XMPP client's notify window: play a recorded lesson. lParam is a `std::string*` (UTF-8: an
// address, or a JSON object with "url" and "kbps") made with new; the handler deletes it.
constexpr UINT WM_PLAY_RECORDED_LESSON = 6034;
// To the window registered as "IM主要对话框": show the version text. wParam is a `std::string*`
// (UTF-8) made with new; the handler deletes it.
constexpr UINT WM_SET_VERSION_TEXT = 1028;
// WM_XMPP_NOTIFY's code, posted with lParam 0 to "IM主要对话框": open the live room the room
// session names.
constexpr int kOpenLiveRoomCode = 6033;
