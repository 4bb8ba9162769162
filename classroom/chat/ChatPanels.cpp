/*
 * Builds two draggable web panels, chat and exchange, each a dialog with a header bar child above
 * a browser control, laid out on every size and paint. A press on a header or on a panel's body
 * posts a caption press to the panel, so the whole panel moves. The header's hide button hides the
 * panel, and the chat header's two tabs call functions in the hosted page. The chat panel
 * registers a handler with the XMPP client that posts messages to the panel's window; its
 * notifications push room messages and members to the page as JSON. On destroy it unregisters the
 * handler, leaves the room and drops its window name.
 */
#include "classroom/chat/ChatPanels.h"

#include "im/xmpp/CXMPPClient.h"
#include "im/xmpp/XmppTypes.h"
#include "platform/ProgramFolder.h"
#include "resources/ResourceIds.h"
#include "runtime/Registry.h"
#include "services/storage/TRoomSession.h"
#include "shell/pages/RoomPageJson.h"
#include "ui/core/Kit.h"
#include "ui/web/WebHosts.h"

using namespace melno::resources;

namespace chat {

// Appends the path to the web host's text with no separator added.
std::string PageAddress(const std::string& path) { return melno::web::WebHosts::WebHost().ToString() + path; }

} // namespace chat

namespace {

// The hide buttons' colours, per state (normal, hover, pressed, disabled).
constexpr std::array<COLORREF, 4> kHideColours{0xC07348, 0xDC8757, 0xDC8757, 0xC07348};

std::wstring SkinPicture(const wchar_t* name)
{
    // The program folder is converted from UTF-8 before the wide skin path is joined.
    return melno::ui::FromUtf8(platform::GetProgramFolder()) + L"Skin/" + name;
}

// Loads a header button's four pictures; the disabled one is the hide button's for all three.
void LoadButton(TButton& button, const wchar_t* name)
{
    // For example, "最小化" loads 最小化.png, 最小化悬浮.png and 最小化点击.png, plus the shared disabled picture.
    const std::wstring base = name;
    button.SetBitmaps(SkinPicture((base + L".png").c_str()), SkinPicture((base + L"悬浮.png").c_str()),
                      SkinPicture((base + L"点击.png").c_str()), SkinPicture(L"最小化不可用.png"));
}

// A press on a header or a panel's body drags the whole panel: the caption drag of `panel`.
void DragPanel(CWnd& pressed, CWnd* panel, CPoint point)
{
    // With no panel there is nothing to drag.
    if (!panel)
        return;
    // WM_NCLBUTTONDOWN takes screen coordinates. Posting it with HTCAPTION lets the system move
    // the panel as if its caption were pressed.
    pressed.ClientToScreen(&point);
    panel->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}

} // namespace

// ---- The header bars ----

BEGIN_MESSAGE_MAP(TPanelHeaderDialog, CDialogEx)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

TPanelHeaderDialog::TPanelHeaderDialog(UINT templateId, UINT hideId) : CDialogEx(templateId), m_hideId(hideId) {}

BOOL TPanelHeaderDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    SetWindowText(L"");
    // The hide button is taken over from the template by its id before colours and pictures are
    // set on it.
    m_hide.SubclassDlgItem(m_hideId, this);
    m_hide.SetWindowText(L"");
    m_hide.m_fillColours = kHideColours;
    m_hide.m_textColours = kHideColours;
    LoadButton(m_hide, L"最小化");
    Layout();
    return TRUE;
}

// The hide button fills the header's height at its right edge. It is skipped until it has been
// subclassed.
void TPanelHeaderDialog::Layout()
{
    CRect client;
    GetClientRect(&client);
    if (m_hide.m_hWnd)
        m_hide.MoveWindow(client.right - chat::kHideButtonWidth, client.top, chat::kHideButtonWidth, client.Height());
}

void TPanelHeaderDialog::OnPaint()
{
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        dc.FillSolidRect(client, chat::kHeaderBackground);
    }
    // Layout runs after the paint DC is released, so each repaint also repositions the buttons.
    Layout();
}

void TPanelHeaderDialog::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    Layout();
}

// A press on the header drags its parent panel, not the header.
void TPanelHeaderDialog::OnLButtonDown(UINT, CPoint point) { DragPanel(*this, GetParent(), point); }

void TPanelHeaderDialog::OnHide()
{
    // Hides the panel, not just the header.
    if (CWnd* panel = GetParent())
        panel->ShowWindow(SW_HIDE);
}

BEGIN_MESSAGE_MAP(TChatHeaderDialog, TPanelHeaderDialog)
ON_BN_CLICKED(IDC_CHAT_HIDE, &TChatHeaderDialog::OnHide)
ON_BN_CLICKED(IDC_CHAT_DISCUSSION, &TChatHeaderDialog::OnDiscussion)
ON_BN_CLICKED(IDC_CHAT_ONLINE_LIST, &TChatHeaderDialog::OnOnlineList)
END_MESSAGE_MAP()

TChatHeaderDialog::TChatHeaderDialog(TChatDialog& panel)
    : TPanelHeaderDialog(IDD_CHAT_HEADER, IDC_CHAT_HIDE), m_panel(panel)
{
}

BOOL TChatHeaderDialog::OnInitDialog()
{
    // The base sets up the hide button first. The tabs are then subclassed and the layout repeated
    // so they are placed too.
    TPanelHeaderDialog::OnInitDialog();
    m_discussion.SubclassDlgItem(IDC_CHAT_DISCUSSION, this);
    LoadButton(m_discussion, L"讨论区");
    m_online.SubclassDlgItem(IDC_CHAT_ONLINE_LIST, this);
    LoadButton(m_online, L"在线列表");
    Layout();
    return TRUE;
}

void TChatHeaderDialog::Layout()
{
    TPanelHeaderDialog::Layout();
    CRect client;
    GetClientRect(&client);
    if (m_discussion.m_hWnd)
        m_discussion.MoveWindow(client.left + chat::kDiscussionLeft, client.top, chat::kTabWidth, chat::kHeaderHeight);
    if (m_online.m_hWnd)
        m_online.MoveWindow(client.left + chat::kOnlineListLeft, client.top, chat::kTabWidth, chat::kHeaderHeight);
}

// These functions are called in the hosted page by name.
void TChatHeaderDialog::OnDiscussion() { m_panel.CallPage("enterChatWindow"); }

void TChatHeaderDialog::OnOnlineList() { m_panel.CallPage("enterChatList"); }

BEGIN_MESSAGE_MAP(TExchangeHeaderDialog, TPanelHeaderDialog)
ON_BN_CLICKED(IDC_EXCHANGE_HIDE, &TExchangeHeaderDialog::OnHide)
END_MESSAGE_MAP()

TExchangeHeaderDialog::TExchangeHeaderDialog() : TPanelHeaderDialog(IDD_EXCHANGE_HEADER, IDC_EXCHANGE_HIDE) {}

// ---- What both panels share ----

BEGIN_MESSAGE_MAP(TWebPanelDialog, CDialogEx)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

TWebPanelDialog::TWebPanelDialog(UINT templateId, CDialogEx& header, UINT headerTemplateId)
    : CDialogEx(templateId), m_header(header), m_headerTemplateId(headerTemplateId)
{
}

TWebPanelDialog::~TWebPanelDialog()
{
    // Destroys the window if a derived destructor has not already done so.
    if (m_hWnd)
        DestroyWindow();
}

BOOL TWebPanelDialog::Create(CWnd* parent) { return CDialogEx::Create(m_templateId, parent); }

void TWebPanelDialog::CreateHeaderAndBrowser()
{
    SetWindowText(L"");
    // The header's template says WS_CHILD: it is the panel's child, hidden until the layout places
    // and shows it.
    m_header.Create(m_headerTemplateId, this);
    // The browser control comes from the panel's own template.
    m_browser.SubclassDlgItem(IDC_PANEL_BROWSER, this);
    Layout();
}

void TWebPanelDialog::Layout()
{
    CRect client;
    GetClientRect(&client);
    // The header spans the top at header height and is shown the first time it is placed. It is
    // skipped while the panel is minimized.
    if (m_header.m_hWnd && !IsIconic()) {
        m_header.MoveWindow(client.left, client.top, client.Width(), chat::kHeaderHeight);
        if (!m_header.IsWindowVisible())
            m_header.ShowWindow(SW_SHOW);
    }
    if (m_browser.m_hWnd) {
        const int top = client.top + chat::kHeaderHeight;
        // The browser fills the rest of the panel, clamped at zero. For example, a client height
        // of 20 under a header of 30 gives a height of 0.
        m_browser.MoveWindow(client.left, top, client.Width(), std::max(0, static_cast<int>(client.bottom) - top));
    }
}

void TWebPanelDialog::OnPaint()
{
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        dc.FillSolidRect(client, chat::kPanelBackground);
    }
    Layout();
}

void TWebPanelDialog::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    Layout();
}

// A press on the panel's body drags the panel itself.
void TWebPanelDialog::OnLButtonDown(UINT, CPoint point) { DragPanel(*this, this, point); }

// ---- The chat panel ----

BEGIN_MESSAGE_MAP(TChatDialog, TWebPanelDialog)
ON_MESSAGE(chat::kNotifyRoomMessages, &TChatDialog::OnRoomMessages)
ON_MESSAGE(kNotifyRoomPresence, &TChatDialog::OnRoomMembers)
ON_MESSAGE(kNotifyHandsCleared, &TChatDialog::OnHandsCleared)
ON_MESSAGE(WM_XMPP_CONNECTED, &TChatDialog::OnXmppConnected)
ON_WM_DESTROY()
END_MESSAGE_MAP()

TChatDialog::TChatDialog() : TWebPanelDialog(IDD_CHAT_PANEL, m_header, IDD_CHAT_HEADER), m_header(*this) {}

TChatDialog::~TChatDialog()
{
    // Destroyed here, while the handler and the header still exist.
    if (m_hWnd)
        DestroyWindow();
}

BOOL TChatDialog::OnInitDialog()
{
    TWebPanelDialog::OnInitDialog();
    CreateHeaderAndBrowser();
    // The chat panel is registered under its window name, and the registration is removed in
    // OnDestroy.
    WindowRegistry::Instance().Register(m_hWnd, kChatPanelWindowName);
    // A teacher's recording shows no chat page.
    if (TRoomSession::Instance().Mode != 1)
        m_browser.Navigate2(chat::PageAddress(chat::kChatPagePath));
    // The hand handler is built in place for this window. Its poster reports whether PostMessage
    // succeeded.
    m_hands.emplace(m_hWnd, [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        return ::PostMessage(window, message, wParam, lParam) != FALSE;
    });
    for (unsigned char type : chat::kHandMessageTypes)
        CXMPPClient::Instance().RegisterHandler(&*m_hands, type, 1);
    return TRUE;
}

void TChatDialog::CallPage(const std::string& name, const std::vector<std::string>& arguments)
{
    m_browser.CallPageFunction(name, arguments);
}

LRESULT TChatDialog::OnRoomMessages(WPARAM, LPARAM)
{
    // Hands the page the room's messages as one JSON argument.
    CallPage("getMsg", {BuildRoomMessagesJson(TRoomSession::Instance().GetRoomName())});
    return 0;
}

LRESULT TChatDialog::OnRoomMembers(WPARAM, LPARAM)
{
    CallPage("getOccs", {BuildRoomMembersJson(TRoomSession::Instance().GetRoomName())});
    return 0;
}

LRESULT TChatDialog::OnHandsCleared(WPARAM, LPARAM)
{
    CallPage("show_hand");
    return 0;
}

LRESULT TChatDialog::OnXmppConnected(WPARAM, LPARAM)
{
    const std::string room = TRoomSession::Instance().GetRoomName();
    // On connection the current room is re-entered; nothing happens when no room is set.
    if (!room.empty())
        CXMPPClient::Instance().EnterRoom(room);
    return 0;
}

void TChatDialog::OnDestroy()
{
    TWebPanelDialog::OnDestroy();
    if (m_hands) {
        // When it returns the handler is not running, and posts to this window are dropped after.
        for (unsigned char type : chat::kHandMessageTypes)
            CXMPPClient::Instance().UnregisterHandler(&*m_hands, type);
    }
    // The room is left and the name dropped on every destroy, even when the handler was never
    // created.
    CXMPPClient::Instance().LeaveRoom(TRoomSession::Instance().GetRoomName());
    WindowRegistry::Instance().Unregister(kChatPanelWindowName);
}

// ---- The exchange page ----

TExchangeDialog::TExchangeDialog() : TWebPanelDialog(IDD_EXCHANGE_PAGE, m_header, IDD_EXCHANGE_HEADER) {}

TExchangeDialog::~TExchangeDialog()
{
    if (m_hWnd)
        DestroyWindow();
}

BOOL TExchangeDialog::OnInitDialog()
{
    TWebPanelDialog::OnInitDialog();
    CreateHeaderAndBrowser();
    // The exchange panel always navigates to the score page; it registers no handler.
    m_browser.Navigate2(chat::PageAddress(chat::kScorePagePath));
    return TRUE;
}
