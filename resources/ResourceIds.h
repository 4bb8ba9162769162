#pragma once
// Identifiers of the program module's dialog templates and their controls.
#include "ui/core/WinDefs.h"

namespace melno::resources {

constexpr UINT IDD_OPENURL = 150;      // the URL dialog
constexpr UINT IDD_VIDEOPREVIEW = 152; // the camera preview
constexpr UINT IDD_CLOSECONFIG = 180;  // the close-behaviour dialog
constexpr UINT IDC_URL_EDIT = 1072;    // the URL dialog's edit

// The live room: the frame, its title bar, the display area with its boxes and the tool bar, and the
// teacher's leave box.
constexpr UINT IDD_LIVEROOM = 130;
constexpr UINT IDD_LIVEROOM_TOOL = 133;
constexpr UINT IDD_PLAY_DISPLAY = 139;
constexpr UINT IDD_LIVEROOM_HEADER = 142;
constexpr UINT IDD_BOX_HEADER = 145;
constexpr UINT IDD_VIDEO_BOX = 146;
constexpr UINT IDD_COURSE_BOX = 147;
constexpr UINT IDD_TEACHER_LEAVE = 181;
constexpr UINT IDC_HEADER_MIN = 1034;
constexpr UINT IDC_HEADER_MAX = 1035;
constexpr UINT IDC_HEADER_INFORMATION = 1036;
constexpr UINT IDC_HEADER_CLOSE = 1060;
constexpr UINT IDC_HEADER_SET = 1104;
constexpr UINT IDC_LEAVE_END_CLASS = 1109;
constexpr UINT IDC_LEAVE_AWAY = 1099;
constexpr UINT IDC_LEAVE_CLOSE = 1085;
constexpr UINT IDC_TOOL_START_CLASS = 1069;
constexpr UINT IDC_TOOL_END_CLASS = 1037;
constexpr UINT IDC_BOX_MAX = 1070;
constexpr UINT IDC_BOX_MIN = 1038;

} // namespace melno::resources
