/*
 * Turns an XML layout from a skin zip into a tree of windowless controls hosted in one window. It
 * also routes the window's paint, size and mouse messages to those controls. Create calls LoadSkin
 * to read the layout's Window element, creates the window without WS_CAPTION, builds the tree with
 * Build, runs InitWindow, lays out and sends "windowinit". HandleMouse keeps the hot, pressed and
 * tooltip controls as raw pointers, which ControlRemoved clears. A shared alive flag, cleared by
 * the destructor, lets Create and HandleMouse stop once a callback has destroyed the object.
 */
#include "ui/skin/WindowImplBase.h"

#include "runtime/Log.h"
#include "platform/TextConvert.h"
#include "ui/core/Kit.h"

#include <tinyxml2.h>

namespace melno::skin {
namespace {

// Reads "w,h" as two non-negative integers, so "400,300" gives 400x300; null text, fewer than two
// numbers or a negative one give nullopt, and the caller then falls back to 0x0.
std::optional<CSize> ParseSize(const char* text)
{
    int w, h;
    if (!text || std::sscanf(text, "%d,%d", &w, &h) != 2 || w < 0 || h < 0)
        return std::nullopt;
    return CSize(w, h);
}

void Log(const std::string& text) { WriteNamedLogLine("skin", text); }

} // namespace

WindowImplBase::WindowImplBase()
    : m_alive(std::make_shared<bool>(true))
{
    m_font.CreateFont(12, 400, L"微软雅黑");
}

// Clearing the shared flag tells any Create or HandleMouse still on the stack, each holding its
// own copy of the pointer, that this object is gone.
WindowImplBase::~WindowImplBase()
{
    *m_alive = false;
    if (m_tooltip && ::IsWindow(m_tooltip->m_hWnd))
        m_tooltip->DestroyWindow();
    m_root.reset();
    m_background.reset();
}

bool WindowImplBase::LoadSkin(std::wstring* error)
{
    // The zip is looked up by GetResourceID under the ZIPRES type; on failure the message names
    // the current resource module.
    m_archive = SkinArchive::FromResource(kZipResourceType, GetResourceID());
    if (!m_archive) {
        *error = L"no skin zip in the module " + ui::FromUtf8(ui::ResourceModule::Current());
        return false;
    }
    std::string name = ui::ToUtf8(GetSkinFolder() + GetSkinFile());
    const auto* bytes = m_archive->Entry(name);
    if (!bytes) {
        *error = L"no layout " + ui::FromUtf8(name);
        return false;
    }
    // The text is kept because Create parses it a second time, after the window exists, to run
    // Build.
    m_layoutText.assign(bytes->begin(), bytes->end());
    tinyxml2::XMLDocument doc;
    // Only a document whose root element is named Window is accepted; anything else fails with an
    // error naming the entry.
    if (doc.Parse(m_layoutText.data(), m_layoutText.size()) != tinyxml2::XML_SUCCESS || !doc.RootElement() ||
        std::string(doc.RootElement()->Name()) != "Window") {
        *error = L"unreadable layout " + ui::FromUtf8(name);
        return false;
    }
    const tinyxml2::XMLElement* window = doc.RootElement();
    // A missing or malformed size or mininfo leaves 0x0, and a 0x0 minimum leaves the system
    // minimum alone in WM_GETMINMAXINFO.
    m_initSize = ParseSize(window->Attribute("size")).value_or(CSize());
    m_minInfo = ParseSize(window->Attribute("mininfo")).value_or(CSize());
    // Four numbers l,t,r,b: l, t and b are offsets from the client's left and top, r from its
    // right (see HandleMouse); fewer than four leave m_caption as it was.
    if (const char* caption = window->Attribute("caption")) {
        int l, t, r, b;
        if (std::sscanf(caption, "%d,%d,%d,%d", &l, &t, &r, &b) == 4)
            m_caption = CRect(l, t, r, b);
    }
    // The background control carries only bkimage and bkcolor, is painted under the tree and is
    // sized to the whole client area by LayoutNow.
    m_background = std::make_unique<CControlUI>();
    m_background->SetManager(this, nullptr);
    if (const char* image = window->Attribute("bkimage"))
        m_background->SetBkImage(ui::FromUtf8(image));
    if (const char* colour = window->Attribute("bkcolor"))
        m_background->SetAttribute(L"bkcolor", ui::FromUtf8(colour));
    return true;
}

BOOL WindowImplBase::Create(HWND parent, const std::wstring& title, DWORD style, DWORD exStyle, const RECT* rect)
{
    std::wstring error;
    if (!LoadSkin(&error)) {
        Log("cannot load the skin of " + ui::ToUtf8(GetWindowClassName()) + ": " + platform::VisibleText(ui::ToUtf8(error)));
        return FALSE;
    }
    // Without a rect the window takes the skin's size at the origin, e.g. size="400,300" gives
    // 0,0,400,300.
    CRect area = rect ? CRect(*rect) : CRect(0, 0, m_initSize.cx, m_initSize.cy);
    // The skin draws the caption: the display adds no frame.
    if (!CWnd::Create(title, style & ~WS_CAPTION, area, CWnd::FromHandle(parent), 0, exStyle))
        return FALSE;
    tinyxml2::XMLDocument doc;
    doc.Parse(m_layoutText.data(), m_layoutText.size());
    // This copy of the flag outlives the object, so after Build, InitWindow or the windowinit
    // notification the code can see that a derived callback destroyed it and return FALSE without
    // touching members.
    auto alive = m_alive;
    // Only the first child element of Window becomes the root; any later siblings are not built.
    if (const tinyxml2::XMLElement* first = doc.RootElement()->FirstChildElement()) {
        m_root = Build(first, nullptr);
        if (!*alive)
            return FALSE;
    }
    // An empty layout, or a root that could not be built, still yields an empty vertical layout.
    if (!m_root)
        m_root = std::make_unique<CVerticalLayoutUI>();
    InitWindow();
    if (!*alive || !::IsWindow(m_hWnd))
        return FALSE;
    LayoutNow();
    SendNotify(m_root.get(), L"windowinit");
    return *alive && ::IsWindow(m_hWnd);
}

std::unique_ptr<CControlUI> WindowImplBase::Build(const void* node, CControlUI* parent)
{
    const auto* element = static_cast<const tinyxml2::XMLElement*>(node);
    std::string tag = element->Name();
    std::unique_ptr<CControlUI> control;
    // Built-in tags are matched first, so CreateControl is asked only for other names, and the
    // pointer it returns is taken into unique ownership.
    if (tag == "Control")
        control = std::make_unique<CControlUI>();
    else if (tag == "Container")
        control = std::make_unique<CContainerUI>();
    else if (tag == "VerticalLayout")
        control = std::make_unique<CVerticalLayoutUI>();
    else if (tag == "HorizontalLayout")
        control = std::make_unique<CHorizontalLayoutUI>();
    else if (tag == "Label")
        control = std::make_unique<CLabelUI>();
    else if (tag == "Text")
        control = std::make_unique<CTextUI>();
    else if (tag == "Button")
        control = std::make_unique<CButtonUI>();
    else if (tag == "Slider")
        control = std::make_unique<CSliderUI>();
    else
        control.reset(CreateControl(ui::FromUtf8(tag)));
    // An element with no control is dropped with its whole subtree, and the parent's loop just
    // skips it.
    if (!control) {
        Log("no control for the element " + platform::VisibleText(tag));
        return nullptr;
    }
    control->SetManager(this, parent);
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
        control->SetAttribute(ui::FromUtf8(a->Name()), ui::FromUtf8(a->Value()));
    // Only containers get children; child elements of any other control are ignored.
    if (auto* container = dynamic_cast<CContainerUI*>(control.get())) {
        for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
             child = child->NextSiblingElement())
            if (auto item = Build(child, container))
                container->Add(std::move(item));
    }
    return control;
}

// Posting lets the click that asked for the close finish before WM_CLOSE is handled.
void WindowImplBase::Close() { PostMessage(WM_CLOSE, 0, 0); }

CControlUI* WindowImplBase::FindControl(const std::wstring& name) const
{
    return m_root ? m_root->FindControl(name) : nullptr;
}

std::shared_ptr<CImage> WindowImplBase::GetImage(const std::string& file) const
{
    // Names are relative to the skin folder, e.g. folder L"main/" and "a.png" look up
    // "main/a.png"; null before a skin was loaded.
    return m_archive ? m_archive->Picture(ui::ToUtf8(GetSkinFolder()) + file) : nullptr;
}

void WindowImplBase::LayoutNow()
{
    if (!::IsWindow(m_hWnd))
        return;
    CRect client;
    GetClientRect(&client);
    if (m_background)
        m_background->SetPos(client);
    if (m_root)
        m_root->SetPos(client);
    Invalidate(FALSE);
}

void WindowImplBase::SendNotify(CControlUI* control, const std::wstring& type)
{
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = control;
    Notify(msg);
}

void WindowImplBase::Notify(TNotifyUI& msg)
{
    // An override that does not call this loses the system buttons' actions.
    if (msg.sType == L"click")
        OnClick(msg);
}

void WindowImplBase::OnClick(TNotifyUI& msg)
{
    if (!msg.pSender)
        return;
    const std::wstring& name = msg.pSender->GetName();
    // Close only posts WM_CLOSE, while the other three send WM_SYSCOMMAND and are handled before
    // this returns.
    if (name == L"closebtn")
        Close();
    else if (name == L"minbtn")
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (name == L"maxbtn")
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (name == L"restorebtn")
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
}

void WindowImplBase::InvalidateControl(const CRect& rect)
{
    if (::IsWindow(m_hWnd))
        InvalidateRect(&rect, FALSE);
}

void WindowImplBase::ControlRemoved(CControlUI* control)
{
    // Clears each raw pointer the window keeps to the control, so later mouse and tooltip handling
    // do not reach it.
    if (m_hot == control)
        m_hot = nullptr;
    if (m_pressed == control)
        m_pressed = nullptr;
    if (m_tipFor == control)
        m_tipFor = nullptr;
}

void WindowImplBase::SetHot(CControlUI* control)
{
    if (control == m_hot)
        return;
    CControlUI* old = m_hot;
    m_hot = control;
    // The old control gets MouseLeave before the new one gets MouseEnter, and a tooltip shown for
    // another control is hidden in between.
    if (old)
        old->DoEvent({UIEventType::MouseLeave, {}});
    if (m_tipFor && m_tipFor != control)
        ShowToolTip(nullptr);
    if (m_hot)
        m_hot->DoEvent({UIEventType::MouseEnter, {}});
}

void WindowImplBase::ShowToolTip(CControlUI* control)
{
    TOOLINFO tool;
    tool.uFlags = TTF_TRACK;
    tool.hwnd = m_hWnd;
    tool.uId = 1;
    // A null control or one without tooltip text hides the tip; otherwise the single tracking
    // tool, id 1, is made on first use, given the text and shown at the cursor.
    if (!control || control->GetToolTip().empty()) {
        if (m_tooltip && m_tipFor)
            m_tooltip->SendMessage(TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
        m_tipFor = nullptr;
        return;
    }
    if (!m_tooltip) {
        m_tooltip = std::make_unique<CToolTipCtrl>();
        if (!m_tooltip->Create(this, TTS_ALWAYSTIP | TTS_NOPREFIX)) {
            m_tooltip.reset();
            return;
        }
        tool.lpszText = const_cast<LPWSTR>(L"");
        m_tooltip->SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool));
    }
    // A local copy keeps the text buffer alive for the send that reads lpszText.
    std::wstring text = control->GetToolTip();
    tool.lpszText = text.data();
    m_tooltip->SendMessage(TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&tool));
    CPoint at = ui::Kit::CursorPos();
    m_tooltip->SendMessage(TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
    m_tooltip->SendMessage(TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    m_tipFor = control;
}

namespace {

// The control that takes the pointer at a point: the deepest one under it that takes input.
CControlUI* InputControlAt(CControlUI* root, CPoint point)
{
    CControlUI* c = root ? root->FindControlAt(point) : nullptr;
    // A point over a child that takes no input goes to its nearest ancestor that does, or to
    // nobody.
    while (c && !c->TakesMouse())
        c = c->GetParent();
    return c;
}

} // namespace

void WindowImplBase::HandleMouse(UINT message, CPoint point)
{
    auto alive = m_alive;
    switch (message) {
    case WM_MOUSEMOVE: {
        // Tracking is asked for once per entry; WM_MOUSELEAVE and WM_MOUSEHOVER each end it, so
        // the next move asks again.
        if (!m_mouseTracking) {
            TRACKMOUSEEVENT track;
            track.dwFlags = TME_LEAVE | TME_HOVER;
            track.hwndTrack = m_hWnd;
            m_mouseTracking = ::TrackMouseEvent(&track) != FALSE;
        }
        // While a control is pressed it gets every move, and the hot control does not change.
        if (m_pressed) {
            m_pressed->DoEvent({UIEventType::MouseMove, point});
            return;
        }
        CControlUI* hit = InputControlAt(m_root.get(), point);
        SetHot(hit && hit->IsEnabled() ? hit : nullptr);
        return;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        ShowToolTip(nullptr);
        CControlUI* hit = InputControlAt(m_root.get(), point);
        if (hit && hit->IsEnabled()) {
            m_pressed = hit;
            SetCapture();
            hit->DoEvent({UIEventType::ButtonDown, point});
            return;
        }
        if (hit)
            return; // a disabled button is no caption
        CRect client;
        GetClientRect(&client);
        // With caption 0,0,0,30 in a 400x300 client the drag area is 0,0 to 400,30; with
        // 5,0,100,30 it is 5,0 to 300,30.
        CRect caption(client.left + m_caption.left, client.top + m_caption.top, client.right - m_caption.right,
                      client.top + m_caption.bottom);
        // An all-zero caption means none; WM_NCLBUTTONDOWN with HTCAPTION makes the system move
        // the window as if its title bar were pressed.
        if (m_caption != CRect() && caption.PtInRect(point)) {
            CPoint screen = point;
            ClientToScreen(&screen);
            SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
        }
        return;
    }
    case WM_LBUTTONUP: {
        CControlUI* pressed = m_pressed;
        // The press is cleared and capture released before ButtonUp, because that handler may
        // destroy the window; the alive check after it guards the hit test.
        m_pressed = nullptr;
        if (GetCapture() == this)
            ReleaseCapture();
        if (pressed)
            pressed->DoEvent({UIEventType::ButtonUp, point}); // a "click" may end the window
        if (!*alive || !::IsWindow(m_hWnd))
            return;
        CControlUI* hit = InputControlAt(m_root.get(), point);
        SetHot(hit && hit->IsEnabled() ? hit : nullptr);
        return;
    }
    case WM_MOUSELEAVE:
        m_mouseTracking = false;
        if (!m_pressed)
            SetHot(nullptr);
        ShowToolTip(nullptr);
        return;
    case WM_MOUSEHOVER:
        m_mouseTracking = false;
        // Hovering shows the hot control's tip, but not during a press.
        if (m_hot && !m_pressed)
            ShowToolTip(m_hot);
        return;
    default:
        return;
    }
}

LRESULT WindowImplBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        CPaintDC dc(this);
        // The background is painted first, so the controls draw over it.
        if (m_background)
            m_background->Paint(dc);
        if (m_root)
            m_root->Paint(dc);
        return 0;
    }
    case WM_SIZE: {
        LRESULT result = CWnd::WindowProc(message, wParam, lParam);
        // A minimized window has an empty client area, so layout waits for the next restore.
        if (m_root && wParam != SIZE_MINIMIZED)
            LayoutNow();
        return result;
    }
    case WM_GETMINMAXINFO: {
        LRESULT result = CWnd::WindowProc(message, wParam, lParam);
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        // Only a non-zero mininfo replaces the system's minimum track size.
        if (info && (m_minInfo.cx || m_minInfo.cy))
            info->ptMinTrackSize = {m_minInfo.cx, m_minInfo.cy};
        return result;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_MOUSELEAVE:
    case WM_MOUSEHOVER:
        HandleMouse(message, CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        return 0;
    case WM_CAPTURECHANGED:
        // Capture taken by another window ends a press: the pressed control gets MouseLeave and no
        // ButtonUp.
        if (m_pressed && reinterpret_cast<HWND>(lParam) != m_hWnd) {
            CControlUI* pressed = m_pressed;
            m_pressed = nullptr;
            pressed->DoEvent({UIEventType::MouseLeave, {}});
        }
        return CWnd::WindowProc(message, wParam, lParam);
    case WM_DESTROY:
        // The tooltip goes with the window; the destructor checks IsWindow, so it is not destroyed
        // twice.
        if (m_tooltip && ::IsWindow(m_tooltip->m_hWnd))
            m_tooltip->DestroyWindow();
        return CWnd::WindowProc(message, wParam, lParam);
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

} // namespace melno::skin
