#pragma once
// Window messages between the live room's windows, in one place: the numbers are fixed (the room's
// windows post them to each other across the libraries of classroom/).
#include "ui/core/WinDefs.h"

// To the display area: open the student's answer card (wParam: the student's handler, lParam 0)
// and close it (0, 0).
constexpr UINT WM_OPEN_STUDENT_CARD = WM_USER + 51;   // 1075
constexpr UINT WM_CLOSE_STUDENT_CARD = WM_USER + 52;  // 1076
// To the media pane: wParam = volume x lParam, lParam = the scale (10,000,000).
constexpr UINT WM_SET_MIC_VOLUME = WM_USER + 60;      // 1084
constexpr UINT WM_SET_SPEAKER_VOLUME = WM_USER + 61;  // 1085
constexpr UINT WM_SET_PLAYBACK_VOLUME = WM_USER + 62; // 1086
constexpr UINT WM_COURSEWARE_STREAM = WM_USER + 66;   // 1090
constexpr UINT WM_COURSEWARE_READY = WM_USER + 67;    // 1091
constexpr UINT WM_REPAINT_VIDEO = WM_USER + 68;       // 1092
