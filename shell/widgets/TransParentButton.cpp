/*
 * Owner-draws a button over a saved copy of its background. The first erase stores the pixels
 * under the button. DrawItem records the enabled and focus state from the draw request. Mouse
 * movement and button release repaint at once through a client DC. Repaint layers the background,
 * the border and a centred caption, in that order.
 */
#include "shell/widgets/TransParentButton.h"

#include "shell/widgets/TImage.h"

BEGIN_MESSAGE_MAP(CTransParentButton, CButton)
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CTransParentButton::CTransParentButton() : m_textColour(GetSysColor(COLOR_WINDOWTEXT)) {}

CTransParentButton::~CTransParentButton() { m_font.DeleteObject(); }

void CTransParentButton::PreSubclassWindow()
{
    // Switching the style to owner-draw makes the system call DrawItem instead of drawing the
    // button itself.
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
    Invalidate();
    CButton::PreSubclassWindow();
}

BOOL CTransParentButton::OnEraseBkgnd(CDC* dc)
{
    // A failed capture leaves the flag false, so the next erase tries again.
    if (!m_backgroundCaptured && dc) {
        CRect client;
        GetClientRect(&client);
        m_backgroundCaptured = CopyBackground(dc, client, m_backgroundDc, m_backgroundBitmap);
    }
    // Returning TRUE reports the erase as done, so the default erase does not run.
    return TRUE;
}

void CTransParentButton::OnMouseMove(UINT flags, CPoint)
{
    // Moves made with the left button held return here, without hot tracking and without default
    // handling.
    if (flags & MK_LBUTTON)
        return;
    if (!m_hot && IsWindowEnabled()) {
        m_hot = true;
        m_state = 0;
        RepaintNow();
    }
    Default();
}

void CTransParentButton::OnLButtonUp(UINT, CPoint)
{
    RepaintNow();
    Default();
}

void CTransParentButton::DrawItem(LPDRAWITEMSTRUCT dis)
{
    m_enabled = !(dis->itemState & ODS_DISABLED);
    if (!m_enabled)
        m_state = 1;
    m_focused = (dis->itemState & ODS_FOCUS) != 0;
    Repaint(dis->pDC);
}

void CTransParentButton::RepaintNow()
{
    CClientDC dc(this);
    Repaint(&dc);
}

void CTransParentButton::Repaint(CDC* dc)
{
    if (!dc || !dc->IsValid())
        return;
    CRect client;
    GetClientRect(&client);
    // Without a captured copy, a transparent button paints no background at all.
    if (m_transparent) {
        if (m_backgroundCaptured)
            dc->BitBlt(0, 0, client.Width(), client.Height(), &m_backgroundDc, 0, 0, SRCCOPY);
    } else {
        dc->FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
    }
    COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
    if (m_drawBorder) {
        // A flat border appears only while the button is enabled and hot. A non-flat border is a
        // raised double edge, with a black frame and a focus rectangle when the button is focused.
        if (m_flat) {
            if (m_enabled && m_hot)
                dc->Draw3dRect(client, highlight, shadow);
        } else {
            dc->Draw3dRect(client, highlight, RGB(0, 0, 0));
            CRect inner = client;
            inner.DeflateRect(1, 1);
            dc->Draw3dRect(inner, highlight, shadow);
            if (m_focused) {
                dc->FrameRect(client, RGB(0, 0, 0));
                dc->MoveTo(client.right - 2, client.top);
                dc->LineTo(client.right - 2, client.bottom - 2, RGB(0, 0, 0));
                dc->LineTo(client.left, client.bottom - 2, RGB(0, 0, 0));
                CRect focus = client;
                focus.DeflateRect(4, 4);
                dc->DrawFocusRect(focus);
            }
        }
    }
    std::wstring text = GetWindowText();
    if (text.empty())
        return;
    CFont* old = dc->SelectObject(m_font.IsNull() ? dc->GetCurrentFont() : &m_font);
    CSize extent = dc->GetTextExtent(text);
    // Centres the caption: in an 80x24 client with a 40x16 extent, the text starts at (20, 4). A
    // caption wider than the client gets a negative x.
    int x = (client.Width() - extent.cx) / 2;
    int y = (client.Height() - extent.cy) / 2;
    if (m_enabled) {
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(m_textColour);
        dc->TextOut(x, y, text);
    } else {
        dc->DrawDisabledText(x, y, text);
    }
    dc->SelectObject(old);
}
