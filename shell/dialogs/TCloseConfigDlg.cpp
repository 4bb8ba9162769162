/*
 * A skinned dialog asks whether closing should hide or exit. It paints a background, two options
 * of which one is always selected, a remember box and three picture buttons, and hit-tests them
 * all by rectangle in its own mouse handlers. OnInitDialog has to run first to give each item its
 * window, rectangles and pictures; paint, move, press and release then route to those items.
 * Toggles come back through OnOptionToggled, and OK writes the choice to the config database only
 * while remember is checked.
 */
#include "shell/dialogs/TCloseConfigDlg.h"

#include "platform/ProgramFolder.h"
#include "resources/ResourceIds.h"
#include "services/storage/TSysConfig.h"
#include "ui/core/Kit.h"

#include <cstdint>

namespace {

// Item ids: OnOptionToggled receives one as its void* argument and compares it with kExitId.
constexpr std::int32_t kHideId = 0;
constexpr std::int32_t kExitId = 1;

// Loads a picture and premultiplies a 32-bit one; a missing file leaves the image empty.
void LoadPicture(CImage& image, const std::wstring& path)
{
    // CImage::Load returns an HRESULT, so 0 means the picture loaded; only 32-bit images carry
    // alpha to premultiply.
    if (image.Load(path) == 0 && image.GetBPP() == 32)
        PremultiplyAlpha(&image);
}

} // namespace

BEGIN_MESSAGE_MAP(TCloseConfigDlg, CDialogEx)
ON_WM_PAINT()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

TCloseConfigDlg::TCloseConfigDlg(CConfigDB* database)
    : CDialogEx(melno::resources::IDD_CLOSECONFIG)
    , m_skinFolder(melno::ui::FromUtf8(platform::GetProgramFolder()) + L"Skin/CloseConfig/")
    , m_database(database)
{
    // Hide starts selected and remember checked, so OK with no other click stores isClose 0.
    m_hide.m_id = kHideId;
    m_hide.m_checked = true;
    m_exit.m_id = kExitId;
    m_remember.m_checked = true;
}

BOOL TCloseConfigDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    // Resizes without moving; the fixed item rectangles below assume this size.
    SetWindowPos(nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER);

    m_background.Load(Picture(L"未标题-1.png"));

    struct Option {
        TSkinCheckItem& item;
        const wchar_t* picture;
        CRect box;
        CRect label;
    };
    for (Option option : {Option{m_hide, L"单选点.png", {57, 50, 68, 61}, {68, 50, 264, 61}},
                          Option{m_exit, L"单选点.png", {57, 75, 68, 86}, {68, 75, 118, 86}},
                          Option{m_remember, L"勾选图.png", {57, 108, 74, 124}, {68, 108, 274, 124}}}) {
        // Each item needs the dialog's handle, which exists only from here on.
        option.item.m_owner = m_hWnd;
        option.item.m_boxRect = option.box;
        option.item.m_labelRect = option.label;
        LoadPicture(option.item.m_image, Picture(option.picture));
    }

    // The OK and Cancel buttons keep their hover picture while pressed; the close button has one.
    const std::wstring close = Picture(L"关闭按钮.png");
    const std::wstring okNormal = Picture(L"确定普通状态.png"), okHover = Picture(L"确定悬浮状态.png");
    const std::wstring cancelNormal = Picture(L"取消普通状态.png"), cancelHover = Picture(L"取消悬浮状态.png");
    m_close.LoadImages(close.c_str(), close.c_str(), close.c_str());
    m_ok.LoadImages(okNormal.c_str(), okHover.c_str(), okHover.c_str());
    m_cancel.LoadImages(cancelNormal.c_str(), cancelHover.c_str(), cancelHover.c_str());
    m_close.m_rect = CRect(314, 8, 328, 22);
    m_ok.m_rect = CRect(204, 161, 261, 186);
    m_cancel.m_rect = CRect(267, 161, 324, 186);
    for (TSkinButtonItem* button : {&m_close, &m_ok, &m_cancel})
        button->m_owner = m_hWnd;

    m_close.m_clickEvent.Add(this, &TCloseConfigDlg::OnCloseClicked);
    m_ok.m_clickEvent.Add(this, &TCloseConfigDlg::OnOkClicked);
    m_cancel.m_clickEvent.Add(this, &TCloseConfigDlg::OnCancelClicked);
    m_hide.m_toggleEvent.Add(this, &TCloseConfigDlg::OnOptionToggled);
    m_exit.m_toggleEvent.Add(this, &TCloseConfigDlg::OnOptionToggled);
    return TRUE;
}

void TCloseConfigDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    if (!m_background.IsNull())
        m_background.Draw(&dc, client);
    for (TSkinCheckItem* option : {&m_hide, &m_exit, &m_remember})
        if (option->m_checked && !option->m_image.IsNull())
            option->m_image.Draw(&dc, option->m_boxRect);
    for (TSkinButtonItem* button : {&m_close, &m_ok, &m_cancel})
        button->Draw(button->StateImage(), &dc);
}

void TCloseConfigDlg::OnLButtonDown(UINT flags, CPoint point)
{
    const bool onClose = m_close.m_visible && m_close.m_rect.PtInRect(point);
    // A press outside the strip, or on the close picture inside it, goes to the default handler.
    // Any other press is turned into a caption press in screen coordinates, so the system runs its
    // own window drag.
    if (onClose || !m_dragStrip.PtInRect(point)) {
        CDialogEx::OnLButtonDown(flags, point);
        return;
    }
    CPoint screen = point;
    ClientToScreen(&screen);
    PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
}

void TCloseConfigDlg::OnMouseMove(UINT flags, CPoint point)
{
    // Only OK and Cancel track hover; the close button uses one picture for every state.
    m_ok.OnMouseMove(point);
    m_cancel.OnMouseMove(point);
    CDialogEx::OnMouseMove(flags, point);
}

void TCloseConfigDlg::OnLButtonUp(UINT flags, CPoint point)
{
    // A click may end the dialog: the items are members and outlive the window.
    HWND self = m_hWnd;
    // Buttons run before options. The check after each one stops once a click has ended the
    // dialog, and IsWindow on the saved handle comes before IsWindowVisible because the window may
    // already be gone.
    for (TSkinButtonItem* button : {&m_ok, &m_close, &m_cancel}) {
        button->OnClick(point);
        if (!IsWindow(self) || !IsWindowVisible())
            return;
    }
    for (TSkinCheckItem* option : {&m_hide, &m_exit, &m_remember})
        option->OnClick(point);
    CDialogEx::OnLButtonUp(flags, point);
}

// If exit is clicked while selected, its item clears it, hide is already clear, so exit is checked
// again. If exit is clicked while clear, it becomes checked and hide is cleared.
void TCloseConfigDlg::OnOptionToggled(void* id)
{
    // Exactly one of the two options stays selected.
    if (reinterpret_cast<std::intptr_t>(id) == kExitId) {
        if (m_exit.m_checked)
            m_hide.m_checked = false;
        else if (!m_hide.m_checked)
            m_exit.m_checked = true;
    } else {
        if (m_hide.m_checked)
            m_exit.m_checked = false;
        else if (!m_exit.m_checked)
            m_hide.m_checked = true;
    }
    // FALSE repaints without erasing the background first.
    Invalidate(FALSE);
}

void TCloseConfigDlg::OnOkClicked(void*)
{
    if (m_remember.m_checked) {
        // Loads the stored row first, so saving changes only isClose.
        TSysConfig settings(m_database);
        TSelfConfig choice;
        settings.Load(choice);
        choice.isClose = m_exit.m_checked ? 1 : 0;
        settings.Save(choice);
    }
    EndDialog(IDOK);
}

// WM_CLOSE goes through the dialog's usual close handling, which ends it with IDCANCEL, as the
// tests expect.
void TCloseConfigDlg::OnCloseClicked(void*) { SendMessage(WM_CLOSE); }

void TCloseConfigDlg::OnCancelClicked(void*) { OnCancel(); }
