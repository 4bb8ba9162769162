/*
 * Owner-drawn buttons that share pointer tracking, dragging and tooltip relay through
 * TStateButtonBase. PickState turns the disabled and pressed flags plus the tracked hover flag
 * into a state index from 0 to 3, and each button draws the picture for that index or its fill
 * colour, then the caption in that state's text colour. TImageButton paints over a background
 * captured at the first erase and holds pictures either owned or lent, while TImageCheckButton
 * lends it one of two sets of four member pictures as its checked state flips. Callbacks to owners
 * run before or after Default(), and a saved handle guards each one that could destroy the window.
 */
#include "shell/widgets/StateButtons.h"

#include "ui/core/Kit.h"

// ---- Shared behaviour ----

BEGIN_MESSAGE_MAP(TStateButtonBase, CButton)
ON_WM_MOUSEMOVE()
ON_WM_MOUSEHOVER()
ON_WM_MOUSELEAVE()
ON_WM_LBUTTONDOWN()
ON_WM_MOVE()
END_MESSAGE_MAP()

void TStateButtonBase::PreSubclassWindow()
{
    // Clearing the whole BS_TYPEMASK before adding BS_OWNERDRAW makes the window call DrawItem
    // whatever button type it was created with.
    ModifyStyle(BS_TYPEMASK, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW);
    CButton::PreSubclassWindow();
}

BOOL TStateButtonBase::PreTranslateMessage(MSG* msg)
{
    // The tooltip sees no mouse messages unless they are relayed to it, so without this it would
    // never show.
    if (m_toolTip.m_hWnd)
        m_toolTip.RelayEvent(msg);
    return CButton::PreTranslateMessage(msg);
}

void TStateButtonBase::OnMouseMove(UINT flags, CPoint point)
{
    // Tracking is requested once per entry; m_tracking is cleared in OnMouseLeave so the next
    // entry asks again.
    if (!m_tracking) {
        TRACKMOUSEEVENT request;
        request.dwFlags = TME_HOVER | TME_LEAVE;
        request.hwndTrack = m_hWnd;
        // A 1 ms hover time makes WM_MOUSEHOVER arrive almost as soon as the pointer is inside.
        request.dwHoverTime = 1;
        m_tracking = ::TrackMouseEvent(&request) != FALSE;
    }
    (void)flags, (void)point;
    // The standard button handling still runs so the pressed look and mouse capture keep working.
    Default();
}

void TStateButtonBase::OnMouseHover(UINT, CPoint)
{
    m_hovered = true;
    Invalidate();
}

void TStateButtonBase::OnMouseLeave()
{
    m_tracking = false;
    m_hovered = false;
    Invalidate();
}

void TStateButtonBase::OnLButtonDown(UINT, CPoint point)
{
    // The handle is saved because Default() can lead to the window being destroyed, after which
    // m_hWnd cannot be relied on.
    HWND self = m_hWnd;
    // The button gets the press first, so a press released without moving still counts as a normal
    // click.
    Default();
    // Dragging: the kit moves the button while the button is held; a press released without
    // movement still reaches the button as a release and a click.
    if (m_moveFlag && IsWindow(self))
        PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}

void TStateButtonBase::OnMove(int x, int y)
{
    // The position is recorded on every move, including moves the drag causes.
    m_offsetX = x;
    m_offsetY = y;
    // The size is taken once, at the first move: a 40x30 button keeps 40x30 for the rest of its
    // life, even if something else resizes it.
    if (m_fixedWidth == 0 && m_fixedHeight == 0) {
        CRect client;
        GetClientRect(&client);
        m_fixedWidth = client.Width();
        m_fixedHeight = client.Height();
    }
    // Moving to the position it already has keeps the size fixed at the stored width and height.
    SetWindowPos(nullptr, x, y, m_fixedWidth, m_fixedHeight, SWP_NOZORDER);
}

int TStateButtonBase::PickState(bool disabled, bool pressed) const
{
    // Disabled wins over pressed, and pressed wins over hover; normal is what remains.
    if (disabled)
        return kStateDisabled;
    if (pressed)
        return kStatePressed;
    return m_hovered ? kStateHover : kStateNormal;
}

void TStateButtonBase::DrawCaption(CDC* dc, const CRect& client, int state)
{
    std::wstring text = GetWindowText();
    // No text means nothing to draw and the DC is not touched.
    if (text.empty())
        return;
    CRect r = client;
    dc->SetBkMode(TRANSPARENT);
    // The state index picks the text colour, so it must be 0 to 3.
    dc->SetTextColor(m_textColours[state]);
    dc->DrawText(text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// ---- TButton ----

BEGIN_MESSAGE_MAP(TButton, TStateButtonBase)
ON_WM_ERASEBKGND()
ON_WM_SYSCOLORCHANGE()
END_MESSAGE_MAP()

void TButton::SetBitmaps(std::wstring normal, std::wstring hover, std::wstring pressed, std::wstring disabled)
{
    // Pointers to the by-value arguments let one loop walk all four states in index order.
    const std::wstring* paths[4] = {&normal, &hover, &pressed, &disabled};
    for (int i = 0; i < 4; ++i) {
        // Destroying first means an empty or failing path leaves that state without a picture, so
        // its fill colour shows.
        m_images[i].Destroy();
        m_images[i].Load(*paths[i]);
    }
    if (m_hWnd)
        SendMessage(WM_SETREDRAW, TRUE);
}

BOOL TButton::OnEraseBkgnd(CDC* dc)
{
    // With the fill flag set the background is reported as erased and left alone, as DrawItem
    // paints the whole rectangle itself.
    if (m_fillFlag)
        return TRUE;
    (void)dc;
    return static_cast<BOOL>(Default());
}

void TButton::OnSysColorChange()
{
    // The cached memory DC and bitmap are released when system colours change.
    m_memoryBitmap.DeleteObject();
    m_memoryDc.DeleteDC();
    Default();
}

void TButton::DrawItem(LPDRAWITEMSTRUCT dis)
{
    CDC* dc = dis->pDC;
    CRect client = dis->rcItem;
    dc->SetBkMode(TRANSPARENT);
    if (!m_background.IsNull())
        m_background.Draw(dc, client);
    // ODS_DISABLED and ODS_SELECTED become the disabled and pressed flags for PickState.
    int state = PickState(dis->itemState & ODS_DISABLED, dis->itemState & ODS_SELECTED);
    // A state picture wins over its fill colour, and the fill is painted only when m_fillFlag is
    // set.
    if (!m_images[state].IsNull())
        m_images[state].Draw(dc, client);
    else if (m_fillFlag)
        dc->FillSolidRect(client, m_fillColours[state]);
    DrawCaption(dc, client, state);
}

// ---- TImageButton ----

BEGIN_MESSAGE_MAP(TImageButton, TStateButtonBase)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

TImageButton::~TImageButton() { DestroyOwnedImages(); }

void TImageButton::DestroyOwnedImages()
{
    // Only pictures the button allocated are deleted; lent ones belong to their giver. The
    // pointers are cleared either way.
    if (m_ownsImages)
        for (auto*& image : m_images)
            delete image;
    m_images = {};
    m_ownsImages = false;
}

void TImageButton::LoadImages(std::wstring normal, std::wstring hover, std::wstring pressed, std::wstring disabled)
{
    DestroyOwnedImages();
    const std::wstring* paths[4] = {&normal, &hover, &pressed, &disabled};
    for (int i = 0; i < 4; ++i) {
        // A TImage is allocated even for an empty path; a failed Load leaves it null-looking,
        // which DrawButton checks with IsNull.
        m_images[i] = new TImage;
        m_images[i]->Load(*paths[i]);
    }
    m_ownsImages = true;
    if (m_hWnd)
        SendMessage(WM_SETREDRAW, TRUE);
}

void TImageButton::SetImages(TImage* normal, TImage* hover, TImage* pressed, TImage* disabled)
{
    std::array<TImage*, 4> next{normal, hover, pressed, disabled};
    // An owned picture that appears again in the new set is kept, not deleted, because its new
    // owner is the caller.
    if (m_ownsImages) {
        // Owned pictures handed back in stay alive; they are the giver's from now on.
        for (TImage* image : m_images)
            if (std::find(next.begin(), next.end(), image) == next.end())
                delete image;
        m_ownsImages = false;
    }
    m_images = next;
    if (m_hWnd)
        SendMessage(WM_SETREDRAW, TRUE);
}

// Out-of-range indexes and empty slots are ignored, and only 32-bit pictures are premultiplied.
void TImageButton::PremultiplyImage(int index)
{
    if (index < 0 || index > 3 || !m_images[index])
        return;
    if (m_images[index]->GetBPP() == 32)
        PremultiplyAlpha(m_images[index]);
}

BOOL TImageButton::OnEraseBkgnd(CDC* dc)
{
    // The background is copied only at the first erase that has a DC; after that the parent's
    // repaints never reach the button.
    if (!m_backgroundCaptured && dc) {
        CRect client;
        GetClientRect(&client);
        m_backgroundCaptured = CopyBackground(dc, client, m_backgroundDc, m_backgroundBitmap);
    }
    // Returning TRUE always suppresses the default erase, so the copied background is what shows
    // beneath the picture.
    return TRUE;
}

void TImageButton::DrawItem(LPDRAWITEMSTRUCT dis)
{
    // The flags are stored so that DrawButton can also be called outside WM_DRAWITEM, as RedrawNow
    // does.
    m_enabled = !(dis->itemState & ODS_DISABLED);
    m_pressed = (dis->itemState & ODS_SELECTED) != 0;
    DrawButton(dis->pDC);
}

void TImageButton::DrawButton(CDC* dc)
{
    if (!dc || !dc->IsValid())
        return;
    CRect client;
    GetClientRect(&client);
    // A transparent button starts from the captured background; if none was captured yet, nothing
    // is painted under the picture.
    if (m_transparent) {
        if (m_backgroundCaptured)
            dc->BitBlt(0, 0, client.Width(), client.Height(), &m_backgroundDc, 0, 0, SRCCOPY);
    } else {
        dc->FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
    }
    int state = PickState(!m_enabled, m_pressed);
    TImage* image = m_images[state];
    // A transparent button without a picture shows only its background; the fill colour is for
    // opaque buttons only.
    if (image && !image->IsNull())
        image->Draw(dc, client);
    else if (!m_transparent)
        dc->FillSolidRect(client, m_fillColours[state]);
    DrawCaption(dc, client, state);
}

// ---- TKillFocusButton ----

BEGIN_MESSAGE_MAP(TKillFocusButton, TButton)
ON_WM_KILLFOCUS()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

void TKillFocusButton::OnKillFocus(CWnd* newFocus)
{
    // The default focus handling runs first, then the receiver learns which window took the focus,
    // or null if none.
    Default();
    if (m_focusReceiver)
        m_focusReceiver->OnButtonKillFocus(newFocus ? newFocus->m_hWnd : nullptr);
}

void TKillFocusButton::OnLButtonUp(UINT, CPoint)
{
    // Default() sends the click to the parent, whose handler may destroy this button; the saved
    // handle is checked afterwards.
    HWND self = m_hWnd;
    Default();
    if (!IsWindow(self) || !m_volumePanel)
        return;
    // The click goes to the normal or the muted action according to whether the panel's normal
    // button window is visible.
    if (::IsWindowVisible(m_volumePanel->NormalButtonWindow()))
        m_volumePanel->OnNormalButtonClick();
    else
        m_volumePanel->OnMutedButtonClick();
}

// ---- TImageCheckButton ----

BEGIN_MESSAGE_MAP(TImageCheckButton, TImageButton)
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

static void LoadSet(std::array<TImage, 4>& set, const std::wstring* paths[4])
{
    for (int i = 0; i < 4; ++i) {
        // Each picture is destroyed before loading, so an empty path leaves that state empty
        // instead of keeping the old picture.
        set[i].Destroy();
        set[i].Load(*paths[i]);
    }
}

// The sets are members of this button, so the pointers stay valid for its life; SetImages does not
// take ownership.
void TImageCheckButton::ShowSet(std::array<TImage, 4>& set) { SetImages(&set[0], &set[1], &set[2], &set[3]); }

void TImageCheckButton::LoadUncheckedImages(std::wstring normal, std::wstring hover, std::wstring pressed,
                                            std::wstring disabled)
{
    const std::wstring* paths[4] = {&normal, &hover, &pressed, &disabled};
    LoadSet(m_uncheckedImages, paths);
    ShowSet(m_uncheckedImages);
}

void TImageCheckButton::LoadCheckedImages(std::wstring normal, std::wstring hover, std::wstring pressed,
                                          std::wstring disabled)
{
    const std::wstring* paths[4] = {&normal, &hover, &pressed, &disabled};
    LoadSet(m_checkedImages, paths);
    // The checked set is shown straight away only when the button is already checked.
    if (m_checkedState == 1)
        ShowSet(m_checkedImages);
}

void TImageCheckButton::RedrawNow()
{
    if (!m_hWnd)
        return;
    // Paints at once through a client DC, using the enabled and pressed flags last stored by
    // DrawItem.
    CClientDC dc(this);
    DrawButton(&dc);
}

void TImageCheckButton::SetUnchecked()
{
    m_checkedState = 0;
    ShowSet(m_uncheckedImages);
    RedrawNow();
}

void TImageCheckButton::OnLButtonUp(UINT, CPoint)
{
    HWND self = m_hWnd;
    // State 2 is locked: the click skips the toggle and only reaches Default().
    if (m_checkedState != 2) {
        if (m_checkedState == 1) {
            m_checkedState = 0;
            ShowSet(m_uncheckedImages);
            if (m_owner)
                m_owner->OnOptionUnchecked(self, 0);
        } else {
            m_checkedState = 1;
            ShowSet(m_checkedImages);
            if (m_owner)
                m_owner->OnOptionChecked(self, m_value);
        }
        // The owner's handler may have destroyed the button, so both the redraw and Default() are
        // skipped if it did.
        if (!IsWindow(self))
            return;
        RedrawNow();
    }
    // Default() runs after the toggle so the parent still gets its click notification.
    Default();
}
