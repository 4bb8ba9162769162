#include "classroom/liveroom/TPlayDispalyDialog.h"

#include "classroom/liveroom/TLiveRoomDialog.h"
#include "resources/ResourceIds.h"
#include "runtime/StringUtil.h"
#include "services/storage/TRoomSession.h"
#include "ui/core/Kit.h"

#include <algorithm>

using namespace melno::resources;

namespace {
constexpr COLORREF kAreaColour = RGB(34, 58, 82);
constexpr COLORREF kStripColour = RGB(28, 40, 56);
constexpr int kToolBarWidth = 840;
constexpr int kToolBarHeight = 100;

void DestroyIfAlive(CWnd& window)
{
    if (HasWindow(window))
        window.DestroyWindow();
}
} // namespace

// ---- title strip -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(TVideoCourseBoxHeaderDialog, CDialogEx)
    ON_WM_PAINT()
END_MESSAGE_MAP()

TVideoCourseBoxHeaderDialog::TVideoCourseBoxHeaderDialog() : CDialogEx(IDD_BOX_HEADER) {}

BOOL TVideoCourseBoxHeaderDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    for (UINT id : {IDC_BOX_MAX, IDC_BOX_MIN}) {
        if (CWnd* button = GetDlgItem(int(id))) {
            button->SetWindowText(L"");
            button->ShowWindow(SW_HIDE);
        }
    }
    return TRUE;
}

void TVideoCourseBoxHeaderDialog::OnPaint()
{
    CPaintDC dc(this);
    FillClient(*this, dc, kStripColour);
}

// ---- video box ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(TVideoBoxDialog, CDialogEx)
    ON_WM_SIZE()
    ON_WM_PAINT()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

TVideoBoxDialog::TVideoBoxDialog() : CDialogEx(IDD_VIDEO_BOX) {}

BOOL TVideoBoxDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    m_pane.m_videoBox = this;
    CreateChildDialog(m_pane, IDD_VIDEO_BOX, this);
    CreateChildDialog(m_header, IDD_BOX_HEADER, this);
    m_pane.ShowWindow(SW_HIDE);
    m_header.ShowWindow(SW_HIDE);
    m_header.m_videoBox = this;
    LayoutBox();
    return TRUE;
}

void TVideoBoxDialog::LayoutBox()
{
    if (!HasWindow(*this) || IsIconic())
        return;
    CRect client;
    GetClientRect(&client);
    if (m_headerShown == 0) {
        if (HasWindow(m_pane)) {
            m_pane.MoveWindow(client);
            m_pane.ShowWindow(SW_SHOW);
        }
        if (HasWindow(m_header))
            m_header.ShowWindow(SW_HIDE);
        return;
    }
    if (HasWindow(m_header)) {
        m_header.MoveWindow(client);
        m_header.ShowWindow(SW_SHOW);
    }
    if (HasWindow(m_pane)) {
        m_pane.MoveWindow(CRect(client.left, client.top + 25, client.right, client.bottom));
        m_pane.ShowWindow(SW_SHOW);
    }
}

void TVideoBoxDialog::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    LayoutBox();
}

void TVideoBoxDialog::OnPaint()
{
    CPaintDC dc(this);
    FillClient(*this, dc, kAreaColour);
    LayoutBox();
}

void TVideoBoxDialog::OnMouseMove(UINT flags, CPoint point)
{
    if (m_tracking == 0) {
        TRACKMOUSEEVENT request;
        request.dwFlags = TME_HOVER | TME_LEAVE;
        request.hwndTrack = m_hWnd;
        m_tracking = TrackMouseEvent(&request) ? 1 : 0;
    }
    CRect client;
    GetClientRect(&client);
    if (point.y >= client.bottom - 5 && point.y < client.bottom && m_display != nullptr) {
        m_display->m_toolBarFlag = 1;
        m_display->ShowToolBar(true);
    }
    CDialogEx::OnMouseMove(flags, point);
}

void TVideoBoxDialog::OnMouseLeave()
{
    m_tracking = 0;
    CDialogEx::OnMouseLeave();
}

void TVideoBoxDialog::OnDestroy()
{
    CDialogEx::OnDestroy();
    DestroyIfAlive(m_pane);
    DestroyIfAlive(m_header);
}

// ---- courseware box ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(TCourseBoxDialog, CDialogEx)
    ON_WM_SIZE()
    ON_WM_PAINT()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

TCourseBoxDialog::TCourseBoxDialog() : CDialogEx(IDD_COURSE_BOX) {}

BOOL TCourseBoxDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    CRect client;
    GetClientRect(&client);
    m_view.Create(L"", WS_CHILD | WS_VISIBLE, client, this);
    CreateChildDialog(m_header, IDD_BOX_HEADER, this);
    m_header.ShowWindow(SW_HIDE);
    m_header.m_courseBox = this;
    Layout();
    return TRUE;
}

void TCourseBoxDialog::Layout()
{
    if (!HasWindow(*this) || IsIconic())
        return;
    CRect client;
    GetClientRect(&client);
    if (m_headerShown != 0 && HasWindow(m_header)) {
        m_header.MoveWindow(client);
        m_header.ShowWindow(SW_SHOW);
        client.top += 25;
    } else if (HasWindow(m_header)) {
        m_header.ShowWindow(SW_HIDE);
    }
    if (HasWindow(m_view))
        m_view.MoveWindow(client);
}

void TCourseBoxDialog::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    Layout();
}

void TCourseBoxDialog::OnPaint()
{
    CPaintDC dc(this);
    FillClient(*this, dc, kAreaColour);
}

void TCourseBoxDialog::OnDestroy()
{
    CDialogEx::OnDestroy();
    DestroyIfAlive(m_view);
    DestroyIfAlive(m_header);
}

// ---- display area ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(TPlayDispalyDialog, CDialogEx)
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_WM_MOUSEMOVE()
    ON_WM_CLOSE()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_COURSEWARE_STREAM, &TPlayDispalyDialog::OnCoursewareStream)
END_MESSAGE_MAP()

TPlayDispalyDialog::TPlayDispalyDialog() : CDialogEx(IDD_PLAY_DISPLAY) {}

TPlayDispalyDialog::~TPlayDispalyDialog()
{
    DestroyIfAlive(m_videoBox);
    DestroyIfAlive(m_courseBox);
    DestroyIfAlive(m_toolBar);
}

BOOL TPlayDispalyDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    CreateChildDialog(m_courseBox, IDD_COURSE_BOX, this);
    CreateChildDialog(m_videoBox, IDD_VIDEO_BOX, this);
    m_toolBar.Create(IDD_LIVEROOM_TOOL, this);
    m_courseBox.ShowWindow(SW_HIDE);
    m_videoBox.ShowWindow(SW_HIDE);
    m_toolBar.ShowWindow(SW_HIDE);
    m_videoBox.m_display = this;
    m_videoBox.m_display2 = this;
    m_courseBox.m_display = this;
    m_toolBar.m_display = this;
    m_frame2 = &m_toolBar;
    LayoutBoxes();
    m_timerId = 0;
    SetTimer(0, 1);
    return TRUE;
}

void TPlayDispalyDialog::LayoutBoxes()
{
    if (!HasWindow(*this) || IsIconic())
        return;
    CRect c;
    GetClientRect(&c);
    const int middle = c.left + (c.right - c.left) / 2;
    if (HasWindow(m_videoBox)) {
        m_videoBox.MoveWindow(CRect(c.left + 1, c.top, middle, c.bottom - 1));
        m_videoBox.ShowWindow(SW_SHOW);
    }
    if (HasWindow(m_courseBox)) {
        m_courseBox.MoveWindow(CRect(middle, c.top, c.right, c.bottom - 1));
        m_courseBox.ShowWindow(SW_SHOW);
    }
}

void TPlayDispalyDialog::ShowToolBar(bool show)
{
    if (!HasWindow(m_toolBar) || !HasWindow(*this) || IsIconic())
        return;
    CRect w;
    GetWindowRect(&w);
    // Centred on the area, never left of it.
    const int x = std::max(int(w.left), int(w.left) + (w.Width() - kToolBarWidth) / 2);
    m_toolBar.MoveWindow(x, w.bottom - kToolBarHeight, kToolBarWidth, kToolBarHeight, TRUE);
    if (show)
        m_toolBar.ShowWindow(SW_SHOW);
}

void TPlayDispalyDialog::OnTimer(UINT_PTR id)
{
    if (id == 0)
        ShowToolBar(m_toolBarFlag != 0);
    CDialogEx::OnTimer(id);
}

void TPlayDispalyDialog::OnPaint()
{
    CPaintDC dc(this);
    FillClient(*this, dc, kAreaColour);
}

void TPlayDispalyDialog::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    LayoutBoxes();
}

void TPlayDispalyDialog::OnMouseMove(UINT flags, CPoint point)
{
    CRect c;
    GetClientRect(&c);
    if (point.y >= c.bottom - 5 && point.y < c.bottom)
        ShowToolBar(true);
    CDialogEx::OnMouseMove(flags, point);
}

void TPlayDispalyDialog::DestroyChildren()
{
    DestroyIfAlive(m_courseBox);
    DestroyIfAlive(m_videoBox);
    DestroyIfAlive(m_toolBar);
}

void TPlayDispalyDialog::OnClose()
{
    if (m_timerId >= 0) {
        KillTimer(UINT_PTR(m_timerId));
        m_timerId = -1;
    }
    DestroyChildren();
    CDialogEx::OnClose();
}

void TPlayDispalyDialog::OnDestroy()
{
    CDialogEx::OnDestroy();
    DestroyChildren();
}

LRESULT TPlayDispalyDialog::OnCoursewareStream(WPARAM, LPARAM)
{
    m_coursewareStream = 1;
    return 0;
}
