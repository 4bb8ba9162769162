#include "classroom/liveroom/TLiveRoomToolDialog.h"

#include "classroom/liveroom/LiveRoomMessages.h"
#include "classroom/liveroom/TLiveRoomDialog.h"
#include "classroom/liveroom/TPlayDispalyDialog.h"
#include "resources/ResourceIds.h"
#include "runtime/StringUtil.h"
#include "services/storage/TRoomSession.h"
#include "ui/core/Kit.h"

using namespace melno::resources;

namespace {
constexpr COLORREF kToolTextColour = RGB(34, 58, 82);
} // namespace

BEGIN_MESSAGE_MAP(TLiveRoomToolDialog, CDialogEx)
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_BN_CLICKED(IDC_TOOL_START_CLASS, &TLiveRoomToolDialog::OnStartClass)
    ON_BN_CLICKED(IDC_TOOL_END_CLASS, &TLiveRoomToolDialog::OnEndClass)
END_MESSAGE_MAP()

TLiveRoomToolDialog::TLiveRoomToolDialog() : CDialogEx(IDD_LIVEROOM_TOOL) {}

BOOL TLiveRoomToolDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    m_start.SubclassDlgItem(IDC_TOOL_START_CLASS, this);
    m_end.SubclassDlgItem(IDC_TOOL_END_CLASS, this);
    const std::wstring skin = melno::ui::FromUtf8(GetAppDirectory() + "Skin/");
    for (TButton* button : {&m_start, &m_end}) {
        button->SetWindowText(L"");
        button->m_textColours = {kToolTextColour, kToolTextColour, kToolTextColour, kToolTextColour};
        button->m_moveFlag = false;
    }
    m_start.SetBitmaps(skin + L"开始上课.png", skin + L"开始上课悬浮.png", skin + L"开始上课点击.png", skin + L"开始上课.png");
    m_end.SetBitmaps(skin + L"正式下课.png", skin + L"正式下课悬浮.png", skin + L"正式下课点击.png", skin + L"正式下课.png");
    m_end.ShowWindow(SW_HIDE);
    return TRUE;
}

void TLiveRoomToolDialog::LayoutControls()
{
    if (!HasWindow(*this) || IsIconic() || !HasWindow(m_end))
        return;
    CRect c;
    GetClientRect(&c);
    const TRoomSession& session = TRoomSession::Instance();
    auto place = [](TButton& button, int x, int y, int w, int h, bool shown) {
        button.MoveWindow(x, y, w, h, TRUE);
        button.ShowWindow(shown ? SW_SHOW : SW_HIDE);
    };
    if (session.Role == 1 && session.Mode == 0) {
        place(m_start, c.left + 700, c.bottom - 50, 115, 42, m_classIdleLive == 1);
        place(m_end, c.left + 700, c.bottom - 50, 115, 42, m_classIdleLive != 1);
    } else if (session.Role == 1 && session.Mode == 1) {
        place(m_start, c.left + 700, c.bottom - 40, 125, 30, m_classIdleRecording == 1);
        place(m_end, c.left + 700, c.bottom - 40, 58, 30, m_classIdleRecording != 1);
    } else if (session.Role == 0 && session.Mode == 2) {
        place(m_start, c.left + 700, c.bottom - 40, 55, 30, false);
        place(m_end, c.left + 760, c.bottom - 40, 55, 30, false);
    } else if (session.Role == 0 && session.Mode == 3) {
        place(m_start, c.left + 700, c.bottom - 40, 55, 30, m_classIdleRecording == 1);
        place(m_end, c.left + 700, c.bottom - 40, 55, 30, m_classIdleRecording != 1);
    }
}

void TLiveRoomToolDialog::OnPaint()
{
    CPaintDC dc(this);
    FillClient(*this, dc, RGB(41, 58, 76));
    LayoutControls();
}

void TLiveRoomToolDialog::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    LayoutControls();
}

void TLiveRoomToolDialog::OnStartClass()
{
    m_classIdleRecording = 0;
    if (m_display != nullptr) {
        m_display->Pane().StartClass();
        m_display->m_toolBarFlag = 1;
        m_classStarted = 1;
    }
    m_classIdleLive = 0;
    m_start.ShowWindow(SW_HIDE);
    m_end.ShowWindow(SW_SHOW);
}

void TLiveRoomToolDialog::OnEndClass()
{
    TRoomSession& session = TRoomSession::Instance();
    if (session.Role == 1) {
        if (MessageBox(m_hWnd, L"确定下课？", L"下课通知", MB_YESNO) != IDYES)
            return;
        session.ClassEnded = 1;
        if (m_display != nullptr && m_display->m_frame != nullptr)
            m_display->m_frame->NoteClassEnded();
    }
    if (m_display != nullptr) {
        if (m_display->m_courseBox.ViewOpening() == 1) {
            MessageBox(m_hWnd, L"正在打开课件，请稍后关闭", L"", MB_OK);
            return;
        }
        // Only a class that really ends offers the start again in the recording layouts.
        m_classIdleRecording = 1;
        m_display->Pane().StopMedia();
        if (CWnd* frame = m_display->GetParent())
            ::PostMessage(frame->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
        m_classIdleRecording = 1;
    }
    m_classIdleLive = 1;
    m_start.ShowWindow(SW_SHOW);
    m_end.ShowWindow(SW_HIDE);
}
