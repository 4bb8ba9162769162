// The main dialog's and the hall's resources: templates 102 and 131, strings 103 and 104, the tray
// menu 171 and the application icon 128.
#include "resources/ProgramResources.h"

#include "resources/ResourceIds.h"

#include "ui/core/Controls.h"
#include "ui/core/Dialog.h"
#include "ui/core/Resources.h"

namespace melno::resources {

void RegisterHallResources()
{
    using ui::DialogItemKind;
    ui::ScopedResourceModule program(ui::kProgramResourceModule);

    // The main dialog: a visible pop-up without caption; its size is replaced at start-up.
    ui::DialogTemplates::Register({IDD_MAIN, {320, 200}, L"", WS_POPUP | WS_VISIBLE | WS_SYSMENU, {}});

    // The hall: a child window whose controls the hall places and sizes itself. The search button
    // and the version link start hidden; the buttons' captions are never shown.
    constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    constexpr DWORD kHidden = WS_CHILD | WS_TABSTOP;
    ui::DialogTemplates::Register(
        {IDD_HALL,
         {713, 439},
         L"",
         WS_CHILD | WS_SYSMENU,
         {
             {DialogItemKind::Window, IDC_HALL_BROWSER, L"", {1, 37, 589, 341}, WS_CHILD | WS_VISIBLE},
             {DialogItemKind::Button, IDC_HALL_UPLOAD, L"上传", {606, 3, 628, 20}, kButton},
             {DialogItemKind::Button, IDC_HALL_SEARCH, L"搜索", {560, 3, 582, 20}, kHidden},
             {DialogItemKind::Button, IDC_HALL_SETTINGS, L"设置", {631, 3, 653, 20}, kButton},
             {DialogItemKind::Button, IDC_HALL_SEPARATOR, L"", {659, 5, 661, 20}, kButton},
             {DialogItemKind::Button, IDC_HALL_MINIMISE, L"最小化", {666, 3, 688, 20}, kButton},
             {DialogItemKind::Button, IDC_HALL_CLOSE, L"关闭", {690, 3, 712, 20}, kButton},
             {DialogItemKind::Static, IDC_HALL_VERSION, L"", {540, 7, 570, 17}, WS_CHILD | SS_NOTIFY},
         }});

    ui::RegisterStringResources({
        {IDS_SOCKETS_INIT_FAILED, L"Windows 套接字初始化失败。"},
        {IDS_DATABASE_FOLDER, L"DB"},
    });

    ui::RegisterMenuResource({IDR_TRAY_MENU,
                              {{MF_POPUP,
                                0,
                                L"托盘",
                                {{MF_STRING, ID_SHOW_MAIN_WINDOW, L"显示主窗口", {}},
                                 {MF_STRING, ID_EXIT_PROGRAM, L"退出程序", {}}}}}});

    ui::RegisterIconResource(IDR_MAINFRAME, "Skin/melno.png");
}

} // namespace melno::resources
