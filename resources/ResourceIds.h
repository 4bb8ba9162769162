#pragma once
// Identifiers of the program module's dialog templates and their controls.
#include "ui/core/WinDefs.h"

namespace melno::resources {

// The program's title: its main window's, and the caption of boxes that name no other.
inline constexpr const wchar_t* kProgramTitle = L"Kelvaro-Melno";

constexpr UINT IDD_OPENURL = 150;      // the URL dialog
constexpr UINT IDD_ANSWERCARD = 151;      // an answer card
constexpr UINT IDD_VIDEOPREVIEW = 152; // the camera preview
constexpr UINT IDD_ANSWERCARD_BACK = 159; // an answer card's back plate
constexpr UINT IDD_CLOSECONFIG = 180;  // the close-behaviour dialog
constexpr UINT IDC_URL_EDIT = 1072;    // the URL dialog's edit
constexpr UINT IDD_OPERN_HOST = 154;   // the score viewer's host window
constexpr UINT IDD_OPERN_SHOW = 155;   // the score viewer
constexpr UINT IDC_OPERN_CLOSE = 1085;     // score viewer: close (hidden)
constexpr UINT IDC_OPERN_LAST = 1086;      // score viewer: previous page (hidden)
constexpr UINT IDC_OPERN_NEXT = 1087;      // score viewer: next page (hidden)
constexpr UINT IDC_OPERN_COLLECTED = 1096; // score viewer: collected (removes the collection)
constexpr UINT IDC_OPERN_PRAISED = 1097;   // score viewer: praised (takes the praise back)
constexpr UINT IDC_OPERN_PRAISE = 1099;    // score viewer: praise
constexpr UINT IDC_OPERN_RESTORE = 1102;   // score viewer: restore the host
constexpr UINT IDC_OPERN_MAXIMISE = 1110;  // score viewer: maximise the host
constexpr UINT IDC_OPERN_COLLECT = 1112;   // score viewer: collect

// The live room's chat panel and exchange page, their headers and controls.
constexpr UINT IDD_CHAT_PANEL = 140;
constexpr UINT IDD_EXCHANGE_PAGE = 141;
constexpr UINT IDD_CHAT_HEADER = 143;
constexpr UINT IDD_EXCHANGE_HEADER = 144;
constexpr UINT IDC_EXCHANGE_HIDE = 1058;
constexpr UINT IDC_CHAT_HIDE = 1073;
constexpr UINT IDC_CHAT_DISCUSSION = 1082;
constexpr UINT IDC_CHAT_ONLINE_LIST = 1083;
constexpr UINT IDC_PANEL_BROWSER = 1093; // the panels' browser
// The live room's volume panels and their pop-ups.
constexpr UINT IDD_VOLUME_SPEAKER_BACK = 160;   // the speaker pop-up's picture back
constexpr UINT IDD_VOLUME_SPEAKER_SLIDER = 161; // the speaker pop-up's slider window
constexpr UINT IDD_VOLUME_MIC_BACK = 162;       // the microphone pop-up's picture back
constexpr UINT IDD_VOLUME_MIC_SLIDER = 163;     // the microphone pop-up's slider window
constexpr UINT IDD_VOLUME_MIC_PANEL = 165;      // the microphone panel
constexpr UINT IDD_VOLUME_SPEAKER_PANEL = 166;  // the speaker panel
constexpr UINT IDC_SPEAKER_NORMAL = 1054;       // the speaker panel's buttons
constexpr UINT IDC_SPEAKER_MUTED = 1098;
constexpr UINT IDC_MIC_NORMAL = 1055;           // the microphone panel's buttons
constexpr UINT IDC_MIC_MUTED = 1100;

// The main dialog and the hall.
constexpr UINT IDD_MAIN = 102;               // the main dialog
constexpr UINT IDS_SOCKETS_INIT_FAILED = 103; // "Windows 套接字初始化失败。"
constexpr UINT IDS_DATABASE_FOLDER = 104;    // "DB"
constexpr UINT IDR_MAINFRAME = 128;          // the application icon (and the tray icon's id)
constexpr UINT IDD_HALL = 131;               // the hall
constexpr UINT IDR_TRAY_MENU = 171;          // the tray menu
constexpr UINT IDC_HALL_UPLOAD = 1074;
constexpr UINT IDC_HALL_SEARCH = 1075;
constexpr UINT IDC_HALL_SEPARATOR = 1076;
constexpr UINT IDC_HALL_SETTINGS = 1077;
constexpr UINT IDC_HALL_MINIMISE = 1078;
constexpr UINT IDC_HALL_CLOSE = 1079;
constexpr UINT IDC_HALL_BROWSER = 1093;
constexpr UINT IDC_HALL_VERSION = 1104;
constexpr UINT ID_OPEN_URL = 32772;          // the URL dialog's command
constexpr UINT ID_SHOW_MAIN_WINDOW = 32775;  // tray menu "显示主窗口"
constexpr UINT ID_EXIT_PROGRAM = 32776;      // tray menu "退出程序"
constexpr UINT IDD_COURSEDISPLAY = 138;    // the courseware display
constexpr UINT IDC_COURSE_NEXT = 1068;     // its hidden next-page button
constexpr UINT IDC_COURSE_PREVIOUS = 1081; // its hidden previous-page button
constexpr UINT IDC_COURSE_COUNTER = 1082;  // its hidden page counter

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
// The display area's floating pop-ups: the layout switcher and the swap button.
constexpr UINT IDD_SWAP_BUTTON = 134;
constexpr UINT IDD_MODE_SWITCHER = 135;
constexpr UINT IDC_SWITCH_SIDE_BY_SIDE = 1071;
constexpr UINT IDC_SWITCH_BIG_SMALL = 1065;
constexpr UINT IDC_SWAP_BOXES = 1061;

// The live room's tool bar (template 133): the metronome, the room's tools and the recording.
constexpr UINT IDC_TOOL_TEMPO_DOWN = 1040;
constexpr UINT IDC_TOOL_TEMPO_UP = 1041;
constexpr UINT IDC_TOOL_CURRENT_BEAT = 1043;
constexpr UINT IDC_TOOL_BEAT_34 = 1044;
constexpr UINT IDC_TOOL_BEAT_24 = 1045;
constexpr UINT IDC_TOOL_BEAT_44 = 1046;
constexpr UINT IDC_TOOL_BEAT_68 = 1047;
constexpr UINT IDC_TOOL_TEMPO_SLIDER = 1048;
constexpr UINT IDC_TOOL_ANSWER_CARD = 1050;
constexpr UINT IDC_TOOL_SCORE_CENTRE = 1051;
constexpr UINT IDC_TOOL_SWITCH_COURSEWARE = 1052;
constexpr UINT IDC_TOOL_FULL_METRONOME = 1053;
constexpr UINT IDC_TOOL_METRONOME_START = 1057;
constexpr UINT IDC_TOOL_METRONOME_STOP = 1084;
constexpr UINT IDC_TOOL_RECORD_PAUSE = 1101;
constexpr UINT IDC_TOOL_LEVEL_METER = 1103;

} // namespace melno::resources
