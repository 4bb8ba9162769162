/*
 * Builds and runs the live room's frame: a title bar, the play display under it, and chat and
 * exchange panels placed beside the frame's window. OnInitDialog creates the children hidden, and
 * the size, move and paint handlers lay them out. CloseRoom tears them down and can be reached
 * from both OnClose and OnDestroy. The header's close button, and a teacher's Enter or Esc, go
 * through ConfirmTeacherLeave, a modal box whose answer sets the shared TRoomSession's ClassEnded
 * before the frame gets SC_CLOSE. Which panels show and which devices are checked depend on the
 * session's Role, Mode and RoomKind.
 */
#include "classroom/liveroom/TLiveRoomDialog.h"

#include "classroom/chat/ChatPanels.h"
#include "classroom/score/COpernHostDlg.h"
#include "resources/ResourceIds.h"
#include "runtime/Log.h"
#include "runtime/StringUtil.h"
#include "services/storage/TRoomSession.h"
#include "ui/core/Kit.h"

using namespace melno::resources;

namespace {
constexpr const char* kTag = "liveroom";
constexpr COLORREF kFrameColour = RGB(34, 58, 82);
constexpr COLORREF kHeaderColour = RGB(77, 112, 178);

// Skin pictures live under the program's directory; the UTF-8 path is widened because the image
// loaders take wide strings.
std::wstring SkinFolder() { return melno::ui::FromUtf8(GetAppDirectory() + "Skin/"); }

} // namespace

// Any panel value other than Chat makes the exchange page. A failed Create is only logged and the
// object is still returned, so every caller guards the panel with HasWindow.
std::unique_ptr<CDialog> CreateLiveRoomPanel(LiveRoomPanel panel, CWnd* frame)
{
    // The chat panel loads its page unless the room is a teacher's recording; the exchange page
    // always loads the score search.
    if (panel == LiveRoomPanel::Chat) {
        auto chatPanel = std::make_unique<TChatDialog>();
        if (!chatPanel->Create(frame))
            LOG_ERROR(kTag, "the chat panel could not be created");
        return chatPanel;
    }
    auto exchange = std::make_unique<TExchangeDialog>();
    if (!exchange->Create(frame))
        LOG_ERROR(kTag, "the exchange page could not be created");
    return exchange;
}

// ---- title bar ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(TLiveRoomHeaderDialog, CDialogEx)
    ON_WM_SIZE()
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_BN_CLICKED(IDC_HEADER_CLOSE, &TLiveRoomHeaderDialog::OnCloseRoom)
    ON_BN_CLICKED(IDC_HEADER_MIN, &TLiveRoomHeaderDialog::OnMinimise)
    ON_BN_CLICKED(IDC_HEADER_MAX, &TLiveRoomHeaderDialog::OnMaximise)
    ON_BN_CLICKED(IDC_HEADER_INFORMATION, &TLiveRoomHeaderDialog::OnInformation)
    ON_BN_CLICKED(IDC_HEADER_SET, &TLiveRoomHeaderDialog::OnSettings)
END_MESSAGE_MAP()

TLiveRoomHeaderDialog::TLiveRoomHeaderDialog() : CDialogEx(IDD_LIVEROOM_HEADER) {}

// Each header button is subclassed, its caption cleared, and four pictures loaded from the skin
// folder by name plus suffix. All but the information button are then hidden, and each is sized to
// its normal picture while keeping its position, which LayoutButtons sets later.
BOOL TLiveRoomHeaderDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    struct Binding {
        BroltBaseButton& button;
        UINT id;
        const wchar_t* name;
    };
    const Binding bindings[] = {{m_information, IDC_HEADER_INFORMATION, L"消息"},
                                {m_minimise, IDC_HEADER_MIN, L"最小化"},
                                {m_maximise, IDC_HEADER_MAX, L"最大化"},
                                {m_close, IDC_HEADER_CLOSE, L"关闭1"},
                                {m_settings, IDC_HEADER_SET, L"设置"}};
    const std::wstring skin = SkinFolder();
    for (const Binding& b : bindings) {
        b.button.SubclassDlgItem(b.id, this);
        b.button.SetWindowText(L"");
        const std::wstring base = skin + b.name;
        // Pictures in the order normal, pressed, hover, disabled.
        std::array<std::wstring, 4> paths{base + L".png", base + L"点击.png", base + L"悬浮.png", base + L"不可用.png"};
        // The close button has no pressed or disabled pictures: it uses the hover picture for
        // pressed and hover, and the plain one for disabled.
        if (b.id == IDC_HEADER_CLOSE)
            paths = {base + L".png", base + L"悬浮.png", base + L"悬浮.png", base + L".png"};
        for (int i = 0; i < 4; ++i)
            b.button.m_images[i].Load(paths[i]);
    }
    // Close is hidden only until the first LayoutButtons shows it again; minimise, settings and
    // maximise stay hidden.
    for (BroltBaseButton* hidden : {&m_minimise, &m_settings, &m_close, &m_maximise})
        hidden->ShowWindow(SW_HIDE);
    for (const Binding& b : bindings) {
        b.button.SetWindowPos(nullptr, 0, 0, b.button.m_images[0].GetWidth(), b.button.m_images[0].GetHeight(),
                              SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    }
    return TRUE;
}

// Returns until the dialog's controls exist and while minimised. Buttons are right-aligned at the
// client's full height; with an 800-wide client, close spans 760–800 and information 710–750.
// Information is hidden when Mode is 1 or 3.
void TLiveRoomHeaderDialog::LayoutButtons()
{
    if (GetDlgItem(int(IDC_HEADER_MAX)) == nullptr || IsIconic())
        return;
    CRect c;
    GetClientRect(&c);
    const int mode = TRoomSession::Instance().Mode;
    m_information.MoveWindow(c.right - 90, c.top, 40, c.Height());
    m_information.ShowWindow(mode == 1 || mode == 3 ? SW_HIDE : SW_SHOW);
    m_minimise.ShowWindow(SW_HIDE);
    m_settings.ShowWindow(SW_HIDE);
    m_close.MoveWindow(c.right - 40, c.top, 40, c.Height());
    m_close.ShowWindow(SW_SHOW);
}

void TLiveRoomHeaderDialog::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    LayoutButtons();
}

void TLiveRoomHeaderDialog::OnPaint()
{
    CPaintDC dc(this);
    // Layout is also redone on paint, so the buttons are placed even if no WM_SIZE arrived after
    // OnInitDialog.
    FillClient(*this, dc, kHeaderColour);
    LayoutButtons();
}

void TLiveRoomHeaderDialog::OnLButtonDown(UINT flags, CPoint point)
{
    // A click on the bar is posted to the frame as a caption press at screen coordinates, so
    // dragging the header moves the frame.
    if (CWnd* frame = GetParent()) {
        CPoint screen = point;
        ClientToScreen(&screen);
        ::PostMessage(frame->m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    CDialogEx::OnLButtonDown(flags, point);
}

// While the courseware view reports opening (1), closing is refused with a busy notice. Otherwise
// the frame gets SC_CLOSE only when ConfirmTeacherLeave agrees and the frame's window still
// exists.
void TLiveRoomHeaderDialog::OnCloseRoom()
{
    if (m_display != nullptr && m_display->m_courseBox.ViewOpening() == 1) {
        ShowCoursewareBusy(m_hWnd);
        return;
    }
    auto* frame = static_cast<TLiveRoomDialog*>(GetParent());
    if (ConfirmTeacherLeave(frame) && frame != nullptr && HasWindow(*frame))
        frame->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void TLiveRoomHeaderDialog::OnMinimise()
{
    if (CWnd* frame = GetParent())
        frame->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

// Toggles the frame: a normal frame is maximised and a zoomed one restored; a minimised frame is
// left as it is. The display's header strips are then repainted at once, and the pane and
// courseware view are invalidated so they redraw at the new size.
void TLiveRoomHeaderDialog::OnMaximise()
{
    CWnd* frame = GetParent();
    if (frame == nullptr)
        return;
    if (!frame->IsIconic() && !frame->IsZoomed())
        frame->SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (frame->IsZoomed())
        frame->SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    if (m_display != nullptr) {
        for (CWnd* strip : {static_cast<CWnd*>(&m_display->m_videoBox.m_header),
                            static_cast<CWnd*>(&m_display->m_courseBox.m_header)}) {
            if (HasWindow(*strip)) {
                strip->Invalidate();
                strip->UpdateWindow();
            }
        }
        if (HasWindow(m_display->Pane()))
            m_display->Pane().Invalidate();
        if (CWnd* view = m_display->m_courseBox.View(); view != nullptr && HasWindow(*view))
            view->Invalidate();
    }
}

void TLiveRoomHeaderDialog::OnInformation()
{
    // Only shows the chat panel; its position is left to the frame's layout.
    if (m_display != nullptr && m_display->m_frame != nullptr)
        m_display->m_frame->ChatPanel().ShowWindow(SW_SHOW);
}

// ---- the teacher's leave box -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(TTeacherLeave, CDialogEx)
    ON_WM_ERASEBKGND()
    ON_WM_SIZE()
    ON_BN_CLICKED(IDC_LEAVE_END_CLASS, &TTeacherLeave::OnEndClass)
    ON_BN_CLICKED(IDC_LEAVE_AWAY, &TTeacherLeave::OnLeaveAWhile)
    ON_BN_CLICKED(IDC_LEAVE_CLOSE, &TTeacherLeave::OnCloseBox)
END_MESSAGE_MAP()

TTeacherLeave::TTeacherLeave() : CDialogEx(IDD_TEACHER_LEAVE) {}

// The button rectangles and window size come from the caller, set before DoModal. m_initialised
// gates LayoutButtons, because OnSize can run before the buttons are subclassed.
BOOL TTeacherLeave::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    m_endClass.SubclassDlgItem(IDC_LEAVE_END_CLASS, this);
    m_leaveAWhile.SubclassDlgItem(IDC_LEAVE_AWAY, this);
    m_closeBox.SubclassDlgItem(IDC_LEAVE_CLOSE, this);
    const std::wstring notify = SkinFolder() + L"notify/";
    m_background.Load(notify + L"提示底.png");
    m_closeBox.LoadImages(notify + L"关闭.png", notify + L"关闭.png", notify + L"关闭悬浮.png", L"");
    m_endClass.LoadImages(notify + L"确认下课.png", notify + L"确认下课点击.png", notify + L"确认下课悬浮.png", L"");
    m_leaveAWhile.LoadImages(notify + L"暂时离开.png", notify + L"暂时离开点击.png", notify + L"暂时离开悬浮.png", L"");
    for (CWnd* button : {static_cast<CWnd*>(&m_endClass), static_cast<CWnd*>(&m_leaveAWhile),
                         static_cast<CWnd*>(&m_closeBox)})
        button->SetWindowText(L"");
    m_initialised = 1;
    // Topmost: the question the room waits for comes above every window of the room, the score
    // viewer (topmost itself) included, which would otherwise hide it while the frame is disabled.
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, m_windowRect.Width(), m_windowRect.Height(), SWP_NOMOVE);
    LayoutButtons();
    return TRUE;
}

// Moves each button to the rectangle ConfirmTeacherLeave gave it, skipping any whose window is
// missing.
void TTeacherLeave::LayoutButtons()
{
    if (m_initialised == 0 || !HasWindow(*this) || IsIconic())
        return;
    if (HasWindow(m_closeBox))
        m_closeBox.MoveWindow(m_closeRect);
    if (HasWindow(m_leaveAWhile))
        m_leaveAWhile.MoveWindow(m_leaveAWhileRect);
    if (HasWindow(m_endClass))
        m_endClass.MoveWindow(m_endClassRect);
}

// The background picture is stretched over the whole client area. If it failed to load, the
// default erase runs instead.
BOOL TTeacherLeave::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    if (!m_background.IsNull()) {
        m_background.Draw(dc, client);
        return TRUE;
    }
    return CDialogEx::OnEraseBkgnd(dc);
}

void TTeacherLeave::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    LayoutButtons();
}

// Only a teacher (Role 1) is asked; anyone else may close at once. IDOK marks the class ended and
// tells the frame, and IDCANCEL marks it not ended; both allow the close. Any other result, a
// failed DoModal's -1 included, keeps the room open.
bool ConfirmTeacherLeave(TLiveRoomDialog* frame)
{
    TRoomSession& session = TRoomSession::Instance();
    if (session.Role != 1)
        return true;
    TTeacherLeave box;
    box.m_pParentWnd = frame;
    // Box layout in pixels: a 341×177 box, close at the top right corner, and the two answer
    // buttons side by side along the bottom.
    box.m_windowRect = CRect(0, 0, 341, 177);
    box.m_closeRect = CRect(312, 1, 339, 27);
    box.m_endClassRect = CRect(190, 145, 255, 170);
    box.m_leaveAWhileRect = CRect(266, 145, 331, 170);
    const INT_PTR result = box.DoModal();
    if (result == IDOK) {
        session.ClassEnded = 1;
        if (frame != nullptr)
            frame->NoteClassEnded();
        return true;
    }
    if (result == IDCANCEL) {
        session.ClassEnded = 0;
        return true;
    }
    return false;
}

// ---- frame -------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(TLiveRoomDialog, CDialogEx)
    ON_WM_CLOSE()
    ON_WM_DESTROY()
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_WM_MOVE()
    ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

TLiveRoomDialog::TLiveRoomDialog() : CDialogEx(IDD_LIVEROOM) {}

TLiveRoomDialog::~TLiveRoomDialog()
{
    // The check's boxes may still be open: its end runs the loop until they are answered.
    m_deviceCheck.reset();
    // CloseRoom may already have destroyed these windows, so each one is checked before it is
    // destroyed here.
    if (m_exchange && HasWindow(*m_exchange))
        m_exchange->DestroyWindow();
    if (m_chat && HasWindow(*m_chat))
        m_chat->DestroyWindow();
    if (HasWindow(m_header))
        m_header.DestroyWindow();
    if (HasWindow(m_display))
        m_display.DestroyWindow();
}

// The display is created before the header, and all four children start hidden. LayoutChildren
// then shows the header and display, while the side panels wait for OnShowWindow.
// m_header.m_display and the display's frame links are set before the first layout and before any
// button can be clicked.
BOOL TLiveRoomDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    CreateChildDialog(m_display, IDD_PLAY_DISPLAY, this);
    CreateChildDialog(m_header, IDD_LIVEROOM_HEADER, this);
    m_chat = CreateLiveRoomPanel(LiveRoomPanel::Chat, this);
    m_exchange = CreateLiveRoomPanel(LiveRoomPanel::Exchange, this);
    for (CWnd* child : {static_cast<CWnd*>(&m_display), static_cast<CWnd*>(&m_header),
                        static_cast<CWnd*>(m_chat.get()), static_cast<CWnd*>(m_exchange.get())}) {
        if (HasWindow(*child))
            child->ShowWindow(SW_HIDE);
    }
    m_header.m_display = &m_display;
    // The client origin is (0,0), so this sizes the frame to frameWidth × frameHeight at the
    // screen's corner; CenterWindow then moves it.
    if (!IsIconic()) {
        CRect client;
        GetClientRect(&client);
        MoveWindow(client.left, client.top, frameWidth, frameHeight);
    }
    m_display.m_frame = this;
    m_display.m_frame2 = this;
    LayoutChildren();
    CenterWindow();

    TRoomSession& session = TRoomSession::Instance();
    // The device check runs for a teacher, or in a room whose RoomKind is 0.
    if (session.Role == 1 || session.RoomKind == 0) {
        m_deviceCheck = std::make_unique<TestVedioAndAudio>(m_hWnd);
        m_deviceCheck->Start();
    }
    // A student joins the lesson room again now that the pane and the tool bar take its messages:
    // the teacher answers the new presence with the room's state.
    if (session.Role == 0 && session.Mode == 2)
        RoomLinks().enterRoom(session.GetRoomName());
    return TRUE;
}

// The header takes frameHeight − displayHeight at the top, and the display fills the rest. The
// display's width and height are trimmed to even numbers: a client 801 wide gives right = 800.
// With placePanels false, only the header and display move.
void TLiveRoomDialog::LayoutChildren(bool placePanels)
{
    if (!HasWindow(*this) || IsIconic())
        return;
    CRect c;
    GetClientRect(&c);
    CRect w;
    GetWindowRect(&w);
    const int headerHeight = frameHeight - displayHeight;
    if (HasWindow(m_header)) {
        m_header.MoveWindow(c.left, c.top, c.Width(), headerHeight);
        m_header.ShowWindow(SW_SHOW);
    }
    if (HasWindow(m_display)) {
        const int top = c.top + headerHeight;
        const int right = c.Width() % 2 != 0 ? c.right - 1 : c.right;
        const int bottom = (c.bottom - top) % 2 != 0 ? c.bottom - 1 : c.bottom;
        m_display.MoveWindow(CRect(c.left, top, right, bottom));
        m_display.ShowWindow(SW_SHOW);
        // The pane's capture rectangle is refreshed after every move of the display, so it follows
        // the display's new screen position.
        m_display.Pane().UpdateCaptureRect();
    }
    if (!placePanels)
        return;
    // Beside the frame; one that lies partly past the screen's edge is dragged in by its header.
    if (m_chat && HasWindow(*m_chat))
        m_chat->MoveWindow(w.right + 10, w.top, chatWidth, chatHeight);
    if (m_exchange && HasWindow(*m_exchange))
        m_exchange->MoveWindow(w.left - exchangeWidth - 10, w.top, exchangeWidth, w.Height());
}

// Can run twice, once from OnClose and again from OnDestroy. The HasWindow checks and
// m_leaveNoticeSent keep the second run from repeating the teardown or the notice. Media is
// stopped before the display is destroyed, and the timer id is set to -1 so it is not killed
// twice.
void TLiveRoomDialog::CloseRoom()
{
    if (HasWindow(m_display)) {
        if (m_display.m_timerId >= 0) {
            m_display.KillTimer(UINT_PTR(m_display.m_timerId));
            m_display.m_timerId = -1;
        }
        m_display.Pane().StopMedia();
        // The pane's end sends the end or pause messages to the room.
        m_display.DestroyWindow();
    }
    // The room learns that the class is over only when the teacher ended it here, and before the
    // chat panel leaves the room.
    TRoomSession& session = TRoomSession::Instance();
    // All five conditions must hold: the notice is still unsent, the user is a teacher (Role 1),
    // Mode is 0, m_classEndedHere is set, and the session says the class ended.
    if (!m_leaveNoticeSent && session.Role == 1 && session.Mode == 0 && m_classEndedHere && session.ClassEnded == 1) {
        m_leaveNoticeSent = true;
        LOG_INFO(kTag, "the class ended: the room is told to close");
        RoomLinks().sendRoomLeaveNotice(session.GetRoomName());
    }
    if (HasWindow(m_header))
        m_header.DestroyWindow();
    if (m_exchange && HasWindow(*m_exchange))
        m_exchange->DestroyWindow();
    if (m_chat && HasWindow(*m_chat))
        m_chat->DestroyWindow();
    // A score opened from the exchange page is the room's: the viewer, topmost, would stay over
    // the hall.
    melno::score::CloseScoreViewer();
}

void TLiveRoomDialog::OnClose()
{
    LOG_INFO(kTag, "the room closes on a close request");
    CloseRoom();
    // Not the dialog's default (its Cancel), which a teacher's frame answers with the question.
    EndDialog(IDCANCEL);
}

// Enter and Esc share OnEndKey, which decides by role whether they end the dialog.
void TLiveRoomDialog::OnOK() { OnEndKey("OK (Enter)", IDOK); }

void TLiveRoomDialog::OnCancel() { OnEndKey("Cancel (Esc)", IDCANCEL); }

// The key's name is only used in the log text; result is passed to EndDialog unchanged for a
// student.
void TLiveRoomDialog::OnEndKey(const char* key, int result)
{
    // The teacher's room ends only through the question of the close button, whose answer tells
    // the students the class ended or the teacher left for a while.
    if (TRoomSession::Instance().Role == 1) {
        LOG_INFO(kTag, "the frame's %s asks the teacher as the close button does", key);
        if (HasWindow(m_header))
            m_header.OnCloseRoom();
        return;
    }
    LOG_INFO(kTag, "the room ends by the frame's %s", key);
    EndDialog(result);
}

void TLiveRoomDialog::OnDestroy()
{
    // Runs CloseRoom after the base handler, for a frame destroyed without going through OnClose.
    CDialogEx::OnDestroy();
    CloseRoom();
}

void TLiveRoomDialog::OnPaint()
{
    CPaintDC dc(this);
    FillClient(*this, dc, kFrameColour);
    // Painting repositions only the header and display; the side panels are placed on size and
    // move.
    LayoutChildren(false);
}

void TLiveRoomDialog::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    // A minimised frame is skipped here, and LayoutChildren checks IsIconic itself as well.
    if (!IsIconic())
        LayoutChildren();
}

void TLiveRoomDialog::OnMove(int x, int y)
{
    CDialogEx::OnMove(x, y);
    // Moving the frame re-places the side panels, so they travel with it.
    LayoutChildren();
}

// A teacher with Mode other than 0 hides both panels whether the frame shows or hides. A
// non-teacher in Mode 3 hides them when the frame shows, and anyone else shows them then. Hiding
// the frame otherwise leaves the panels as they are (command stays -1).
void TLiveRoomDialog::OnShowWindow(BOOL show, UINT status)
{
    CDialogEx::OnShowWindow(show, status);
    const TRoomSession& session = TRoomSession::Instance();
    int command = -1;
    if (session.Role == 1 && session.Mode != 0)
        command = SW_HIDE;
    else if (show && session.Role != 1 && session.Mode == 3)
        command = SW_HIDE;
    else if (show)
        command = SW_SHOW;
    if (command < 0)
        return;
    for (CDialog* panel : {m_chat.get(), m_exchange.get()}) {
        if (panel != nullptr && HasWindow(*panel))
            panel->ShowWindow(command);
    }
}
