/*
 * Paints owner-drawn image buttons in three layers: a stored copy of the parent's pixels under the
 * button, then one state picture, then the optional caption. TBroltButtonCommon holds the four
 * pictures, the hover state kept by mouse tracking, and the background copy. The two subclasses
 * differ in how long that copy lives. BroltNewBaseButton drops its copy after a paint when the
 * parent's client size changed or m_refreshAlways is set. It also shares a process-wide
 * alternation that invalidates the parent under the button. BroltBaseButton keeps one copy until a
 * system colour change and composes through TMemoryDC.
 */
#include "shell/widgets/BaseButtons.h"

#include "ui/core/Kit.h"

// ---- Common ----

BEGIN_MESSAGE_MAP(TBroltButtonCommon, CButton)
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEHOVER()
END_MESSAGE_MAP()

void TBroltButtonCommon::PreSubclassWindow()
{
    // Forcing BS_OWNERDRAW makes every paint arrive as DrawItem, whatever style the button was
    // created with.
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
    CButton::PreSubclassWindow();
}

void TBroltButtonCommon::OnMouseMove(UINT, CPoint)
{
    // The mouse is registered for tracking once per entry. m_tracking stays set until OnMouseLeave
    // clears it, so moves inside the button do not register again.
    if (!m_tracking) {
        TRACKMOUSEEVENT request;
        request.dwFlags = TME_HOVER | TME_LEAVE;
        request.hwndTrack = m_hWnd;
        request.dwHoverTime = 1;
        ::TrackMouseEvent(&request);
        m_tracking = true;
    }
    Default();
}

void TBroltButtonCommon::OnMouseHover(UINT, CPoint)
{
    m_hovered = true;
    Invalidate(TRUE);
}

const CImage& TBroltButtonCommon::ChooseImage(UINT itemState) const
{
    // Pressed is chosen whenever a normal picture exists, even if the pressed slot is empty, and
    // then nothing is drawn over the background. Hover comes next and may also be empty. Disabled
    // falls back to normal when it has no picture.
    if ((itemState & ODS_SELECTED) && !m_images[kBroltNormal].IsNull())
        return m_images[kBroltPressed];
    if (m_hovered)
        return m_images[kBroltHover];
    if ((itemState & ODS_DISABLED) && !m_images[kBroltDisabled].IsNull())
        return m_images[kBroltDisabled];
    return m_images[kBroltNormal];
}

void TBroltButtonCommon::TakeBackgroundCopy()
{
    CWnd* parent = GetParent();
    if (!parent)
        return;
    CRect client, inParent;
    GetClientRect(&client);
    GetWindowRect(&inParent);
    // The button's screen rectangle becomes parent client coordinates, which is the origin the
    // BitBlt below reads from.
    parent->ScreenToClient(&inParent);
    CClientDC parentDc(parent);
    m_copyDc.CreateCompatibleDC(&parentDc);
    if (!m_copyBitmap.CreateCompatibleBitmap(&parentDc, client.Width(), client.Height()))
        return;
    m_copyDc.SelectObject(&m_copyBitmap);
    // Pixels are taken as the parent shows them now.
    m_copyDc.BitBlt(0, 0, client.Width(), client.Height(), &parentDc, inParent.left, inParent.top, SRCCOPY);
    m_hasCopy = true;
}

void TBroltButtonCommon::ReleaseBackgroundCopy()
{
    m_copyDc.DeleteDC();
    m_copyBitmap.DeleteObject();
    m_hasCopy = false;
}

void TBroltButtonCommon::DrawCaption(CDC* dc, const CRect& client)
{
    if (!m_captionFlag)
        return;
    CRect r = client;
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(m_captionColour);
    dc->DrawText(GetWindowText(), &r, m_captionFormat);
}

// ---- BroltNewBaseButton ----

BEGIN_MESSAGE_MAP(BroltNewBaseButton, TBroltButtonCommon)
ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

namespace {
// One toggle for all BroltNewBaseButtons of the program.
bool s_toggle = false;
bool s_firstDrawDone = false;
} // namespace

void BroltNewBaseButton::ResetPaintAlternation()
{
    s_toggle = false;
    s_firstDrawDone = false;
}

bool BroltNewBaseButton::LoadImages(std::wstring normal, std::wstring pressed, std::wstring hover,
                                    std::wstring disabled)
{
    if (normal.empty())
        return false;
    for (auto& image : m_images)
        image.Destroy();
    const std::wstring* paths[4] = {&normal, &pressed, &hover, &disabled};
    for (int i = 0; i < 4; ++i) {
        if (paths[i]->empty())
            continue;
        if (m_images[i].Load(*paths[i]) != 0)
            return false;
        if (m_images[i].GetBPP() == 32)
            PremultiplyAlpha(&m_images[i]);
    }
    return true;
}

void BroltNewBaseButton::OnMouseLeave()
{
    m_tracking = false;
    m_hovered = false;
    Invalidate(TRUE);
}

void BroltNewBaseButton::DrawItem(LPDRAWITEMSTRUCT dis)
{
    CWnd* parent = GetParent();
    CRect parentClient;
    if (parent)
        parent->GetClientRect(&parentClient);
    // The alternation is shared by all these buttons. The first draw of the run does nothing.
    // After that, a draw with the toggle clear invalidates the parent under its button and sets
    // the toggle, and the next draw of any such button only clears it. So draws 2, 4 and 6 each
    // queue a parent repaint there.
    if (s_toggle) {
        s_toggle = false;
    } else if (s_firstDrawDone && parent) {
        CRect under;
        GetWindowRect(&under);
        parent->ScreenToClient(&under);
        parent->InvalidateRect(&under, TRUE);
        s_toggle = true;
    }
    if (!s_firstDrawDone) {
        s_firstDrawDone = true;
        m_lastParentRect = parentClient;
    }
    // A change in the parent's client size marks the copy for dropping. The current paint still
    // uses the old copy.
    if (parentClient != m_lastParentRect) {
        m_lastParentRect = parentClient;
        m_dropCopy = true;
    }
    if (m_refreshAlways)
        m_dropCopy = true;
    if (!m_hasCopy)
        TakeBackgroundCopy();

    // The picture is composed on the draw request's DC over the copy; the copy itself stays the
    // parent's clean background.
    CDC* dc = dis->pDC;
    CRect client = dis->rcItem;
    if (m_hasCopy)
        dc->BitBlt(0, 0, client.Width(), client.Height(), &m_copyDc, 0, 0, SRCCOPY);
    const CImage& image = ChooseImage(dis->itemState);
    if (!image.IsNull())
        image.Draw(dc, client);
    DrawCaption(dc, client);

    // A dropped copy is taken again at the next paint, once.
    if (m_dropCopy && m_hasCopy) {
        ReleaseBackgroundCopy();
        m_dropCopy = false;
    }
}

// ---- BroltBaseButton ----

BEGIN_MESSAGE_MAP(BroltBaseButton, TBroltButtonCommon)
ON_WM_MOUSELEAVE()
ON_WM_SYSCOLORCHANGE()
END_MESSAGE_MAP()

void BroltBaseButton::OnMouseLeave()
{
    m_tracking = false;
    m_hovered = false;
    Invalidate(FALSE);
}

void BroltBaseButton::OnSysColorChange()
{
    // Releasing the copy makes the next DrawItem copy the parent again with its new colours.
    // Without a colour change, the first copy is kept.
    ReleaseBackgroundCopy();
    Default();
}

void BroltBaseButton::DrawItem(LPDRAWITEMSTRUCT dis)
{
    // The layers are composed through TMemoryDC built over the request's DC, not on that DC
    // directly.
    TMemoryDC memory(dis->pDC);
    CRect client = dis->rcItem;
    if (!m_hasCopy)
        TakeBackgroundCopy();
    if (m_hasCopy)
        memory.BitBlt(0, 0, client.Width(), client.Height(), &m_copyDc, 0, 0, SRCCOPY);
    const CImage& image = ChooseImage(dis->itemState);
    if (!image.IsNull())
        image.Draw(&memory, client);
    DrawCaption(&memory, client);
}
