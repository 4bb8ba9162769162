#pragma once
// Identifiers of the program module's dialog templates and their controls.
#include "ui/core/WinDefs.h"

namespace melno::resources {

constexpr UINT IDD_OPENURL = 150;      // the URL dialog
constexpr UINT IDD_VIDEOPREVIEW = 152; // the camera preview
constexpr UINT IDD_CLOSECONFIG = 180;  // the close-behaviour dialog
constexpr UINT IDC_URL_EDIT = 1072;    // the URL dialog's edit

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

} // namespace melno::resources
