/*
 * Builds a volume control from nested windows. A button panel holds a normal and a muted button. A
 * layered back pop-up shows the volume picture, a white-keyed slider dialog is kept over the back,
 * and a draggable thumb button sits on the slider. A button click creates the pop-up on first use
 * above the button, then shows it and sends either the last volume or zero. Each thumb move turns
 * its position into a value from 0 to 1, sends it scaled to the playback or pane window, and
 * stores it in the settings. Focus moving outside the back's own and registered windows hides the
 * pop-up.
 */
#include "classroom/volume/VolumeControls.h"

#include "runtime/Registry.h"
#include "runtime/StringUtil.h"
#include "services/storage/TSysConfig.h"
#include "ui/core/Kit.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr int kPopupWidth = 51;
constexpr int kPopupHeight = 134;

void FillWhite(CWnd* window, CDC* dc)
{
    CRect client;
    window->GetClientRect(&client);
    dc->FillSolidRect(client, kWhite);
}

// Adds WS_EX_LAYERED with white as the colour key.
void KeyOutWhite(CWnd* window)
{
    window->ModifyStyleEx(0, WS_EX_LAYERED);
    window->SetLayeredWindowAttributes(kWhite, 0, LWA_COLORKEY);
}

} // namespace

// ---- VolumeSeams ----

std::wstring VolumeSeams::SkinFolder() const
{
    // An empty skinFolder falls back to "Skin/" under the program directory, converted from UTF-8.
    return skinFolder.empty() ? melno::ui::FromUtf8(GetAppDirectory() + "Skin/") : skinFolder;
}

// Playback goes to the window registered under kPlaybackWindowName, looked up anew on each call.
// Other kinds go to whatever paneWindow returns, or nowhere when that callback is unset.
HWND VolumeSeams::TargetFor(int kind) const
{
    if (kind == kVolumePlayback) {
        HWND found = nullptr;
        NamedObjectRegistry::Instance().Use<CWnd>(kPlaybackWindowName, [&](CWnd& window) { found = window.m_hWnd; });
        return found;
    }
    return paneWindow ? paneWindow() : nullptr;
}

// Every kind other than microphone and speaker maps to the playback message.
UINT VolumeSeams::MessageFor(int kind)
{
    switch (kind) {
    case kVolumeMicrophone: return WM_SET_MIC_VOLUME;
    case kVolumeSpeaker: return WM_SET_SPEAKER_VOLUME;
    default: return WM_SET_PLAYBACK_VOLUME;
    }
}

// Stored volumes are percentages, so 75 reads back as 0.75. Only the microphone has its own
// setting; every other kind reads the loudspeaker volume.
double VolumeSeams::ReadStoredVolume(int kind) const
{
    TSysConfig config(settings);
    return (kind == kVolumeMicrophone ? config.GetMicVol() : config.GetLoudVol()) / 100.0;
}

void VolumeSeams::StoreVolume(int kind, double value) const
{
    TSysConfig config(settings);
    // Truncated, not rounded: 0.756 is stored as 75.
    const int volume = static_cast<int>(value * 100);
    if (kind == kVolumeMicrophone)
        config.SetMicVol(volume);
    else
        config.SetLoudVol(volume);
}

// ---- TTransParentMoveableButton ----

BEGIN_MESSAGE_MAP(TTransParentMoveableButton, CButton)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_KILLFOCUS()
ON_WM_ERASEBKGND()
ON_WM_MOVE()
END_MESSAGE_MAP()

TTransParentMoveableButton::TTransParentMoveableButton(int kind, TVolumeControlDialog* slider, VolumeSeams seams)
    : m_slider(slider), m_kind(kind), m_seams(std::move(seams))
{
}

// Places the thumb for value v, with 1 at the track top and 0 at its bottom. Example: a 134-high
// slider and a 22-high thumb give track 13..116, and v = 0.5 gives y = int(81 × 0.5 + 13) = 53.
void TTransParentMoveableButton::SetPosition(double v)
{
    // Margins and track ends are set before MoveWindow because the move reaches OnMove, which runs
    // UpdateValue using them.
    m_topMargin = 13;
    m_bottomMargin = 18;
    CRect parent, thumb;
    m_slider->GetClientRect(&parent);
    GetClientRect(&thumb);
    m_trackTop = parent.top + m_topMargin;
    m_trackBottom = parent.bottom - m_bottomMargin;
    const int y = static_cast<int>((m_trackBottom - m_trackTop - thumb.Height()) * (1 - v) + m_topMargin);
    m_currentValue = v;
    MoveWindow(0, y, thumb.Width(), thumb.Height());
}

// Maps the thumb's screen position back to a value. The centre is first clamped into the track,
// then made slider-relative, then mapped linearly, giving 1 at or above the track top and 0 at or
// below its bottom. Example: track 13..116, half-height 11, centre 64 gives (116 − 11 − 64) / 81 ≈
// 0.51.
void TTransParentMoveableButton::UpdateValue()
{
    CRect parent, thumb;
    m_slider->GetWindowRect(&parent);
    GetWindowRect(&thumb);
    const int halfHeight = (thumb.bottom - thumb.top) / 2;
    const int centre0 = (thumb.top + thumb.bottom) / 2;
    int centre = centre0;
    if (centre0 < parent.top + m_topMargin)
        centre = halfHeight + m_topMargin + parent.top;
    if (centre0 + halfHeight > parent.bottom - m_bottomMargin)
        centre = parent.bottom - m_bottomMargin - halfHeight;
    // Made slider-relative to compare with m_trackTop and m_trackBottom, which SetPosition took
    // from the client rectangle.
    centre -= parent.top;

    double v;
    if (centre - halfHeight <= m_trackTop)
        v = 1.0;
    else if (centre + halfHeight >= m_trackBottom)
        v = 0.0;
    else
        v = double(m_trackBottom - halfHeight - centre) / double(m_trackBottom - m_trackTop - thumb.Height());

    m_currentValue = v;
    // Only a change in the whole percentage is sent, so moving from 0.501 to 0.509 sends nothing.
    if (static_cast<int>(v * 100) == static_cast<int>(m_lastSentValue * 100))
        return;
    m_lastSentValue = v;
    // While muted, one zero goes out and later moves send nothing until SendVolume clears
    // m_muteSent; m_lastSentValue still follows the thumb.
    if (m_muteSent)
        return;
    // m_scale sets the message's range, and Send also passes it as lParam.
    WPARAM wParam = static_cast<WPARAM>(m_scale * v);
    if (m_muted) {
        m_muteSent = true;
        wParam = 0;
    }
    Send(wParam);
    // A muted move is not saved, so the stored volume keeps the last unmuted value.
    if (!m_muted)
        SaveVolume();
}

void TTransParentMoveableButton::SaveVolume() { m_seams.StoreVolume(m_kind, m_currentValue); }

// Resends the last value, or 0 when muted, and re-arms the single-zero rule of UpdateValue.
void TTransParentMoveableButton::SendVolume(bool muted)
{
    m_muted = muted;
    m_muteSent = false;
    Send(muted ? 0 : static_cast<WPARAM>(m_scale * m_lastSentValue));
}

void TTransParentMoveableButton::Send(WPARAM wParam)
{
    // The handle is read first; the message goes out after the lookup has returned.
    if (HWND target = m_seams.TargetFor(m_kind))
        ::SendMessage(target, VolumeSeams::MessageFor(m_kind), wParam, static_cast<LPARAM>(m_scale));
}

void TTransParentMoveableButton::SetPicture(const std::wstring& path)
{
    m_picture = std::make_unique<TImage>();
    m_picture->Load(path);
    if (m_hWnd)
        SendMessage(WM_SETREDRAW, TRUE);
}

// With m_drawSavedBackground, the copy taken at the first erase is blitted, and nothing is drawn
// under the picture until that copy exists. Without it, the button face colour fills the item.
void TTransParentMoveableButton::DrawItem(LPDRAWITEMSTRUCT dis)
{
    CDC* dc = dis->pDC;
    CRect client = dis->rcItem;
    if (m_drawSavedBackground && m_backgroundSaved)
        dc->BitBlt(0, 0, client.Width(), client.Height(), &m_backgroundDc, 0, 0, SRCCOPY);
    else if (!m_drawSavedBackground)
        dc->FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
    if (m_picture && !m_picture->IsNull())
        m_picture->Draw(dc, client);
}

LRESULT TTransParentMoveableButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_MOVING from the caption drag has its proposed rectangle clamped in place. Returning TRUE
    // reports that the rectangle was changed.
    if (message == WM_MOVING) {
        ClampToTrack(reinterpret_cast<RECT*>(lParam));
        return TRUE;
    }
    return CButton::WindowProc(message, wParam, lParam);
}

// Keeps the thumb within the slider's width and between the two margins vertically, and keeps the
// proposed size. Example: a 134-high slider with a 22-high thumb limits y to 13..94.
void TTransParentMoveableButton::ClampToTrack(RECT* proposed)
{
    if (!proposed)
        return;
    CRect parent, thumb;
    m_slider->GetClientRect(&parent);
    GetClientRect(&thumb);
    const int width = proposed->right - proposed->left, height = proposed->bottom - proposed->top;
    int x = std::max(proposed->left, parent.left);
    x = std::min(x, parent.right - thumb.Width());
    int y = std::max<int>(proposed->top, parent.top + m_topMargin);
    y = std::min<int>(y, parent.bottom - m_bottomMargin - thumb.Height());
    *proposed = CRect(x, y, x + width, y + height);
}

// Records the press and sets the flag that OnMouseMove turns into a caption drag.
void TTransParentMoveableButton::OnLButtonDown(UINT, CPoint point)
{
    m_pressX = point.x;
    m_pressY = point.y;
    m_dragging = true;
    Default();
}

void TTransParentMoveableButton::OnLButtonUp(UINT, CPoint)
{
    m_dragging = false;
    Default();
}

void TTransParentMoveableButton::OnMouseMove(UINT, CPoint point)
{
    if (m_dragging) {
        // The kit then drags the thumb as a window while the button is held.
        ReleaseCapture();
        PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    }
    Default();
}

// Reports where focus went to the back, which hides the pop-up unless the new focus is one of its
// windows.
void TTransParentMoveableButton::OnKillFocus(CWnd* newFocus)
{
    Default();
    if (m_slider && m_slider->m_back)
        m_slider->m_back->FocusMovedTo(newFocus ? newFocus->m_hWnd : nullptr);
}

// The background under the thumb is copied once, at the first erase, for DrawItem to restore;
// later erases paint nothing.
BOOL TTransParentMoveableButton::OnEraseBkgnd(CDC* dc)
{
    if (!m_backgroundSaved && dc) {
        CRect client;
        GetClientRect(&client);
        m_backgroundSaved = CopyBackground(dc, client, m_backgroundDc, m_backgroundBitmap);
    }
    return TRUE;
}

// Every move, whether from a drag or from SetPosition, recomputes and possibly sends the value.
void TTransParentMoveableButton::OnMove(int, int)
{
    Default();
    UpdateValue();
}

// ---- TVolumeControlDialog ----

BEGIN_MESSAGE_MAP(TVolumeControlDialog, CDialog)
ON_WM_KILLFOCUS()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

TVolumeControlDialog::TVolumeControlDialog(UINT templateId, TVolumeControlBackDialog* back, int kind, VolumeSeams seams)
    : CDialog(templateId, back), m_back(back), m_kind(kind), m_seams(std::move(seams))
{
}

// The thumb is destroyed before this dialog's own window.
TVolumeControlDialog::~TVolumeControlDialog()
{
    m_thumb.reset();
    if (m_hWnd)
        DestroyWindow();
}

BOOL TVolumeControlDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_skinFolder = m_seams.SkinFolder();
    // White becomes transparent, so the white fill in OnEraseBkgnd lets the back show through.
    KeyOutWhite(this);
    MoveWindow(0, 0, kPopupWidth, kPopupHeight);
    // Created after the resize so the thumb's starting rectangle uses the final client size.
    CreateThumb(m_kind);
    return TRUE;
}

void TVolumeControlDialog::CreateThumb(int kind)
{
    m_thumb = std::make_unique<TTransParentMoveableButton>(kind, this, m_seams);
    CRect client;
    GetClientRect(&client);
    // The thumb starts as a full-width band from 32 to 10 pixels above the bottom. A failed Create
    // leaves no thumb.
    if (!m_thumb->Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
                         CRect(client.left, client.bottom - 32, client.right, client.bottom - 10), this,
                         TTransParentMoveableButton::kControlId)) {
        m_thumb.reset();
        return;
    }
    m_thumb->SetPicture(m_skinFolder + L"VolunmAdjustControl.png");
    m_thumb->m_drawSavedBackground = true;
    m_thumb->Invalidate();
    // The thumb takes the picture's size before SetPosition reads its height.
    if (!m_thumb->m_picture->IsNull())
        m_thumb->SetWindowPos(nullptr, 0, 0, m_thumb->m_picture->GetWidth(), m_thumb->m_picture->GetHeight(),
                              SWP_NOMOVE | SWP_NOZORDER);
    m_thumb->SetPosition(m_seams.ReadStoredVolume(kind));
    m_thumb->ShowWindow(SW_SHOW);
}

void TVolumeControlDialog::OnKillFocus(CWnd* newFocus)
{
    Default();
    if (m_back)
        m_back->FocusMovedTo(newFocus ? newFocus->m_hWnd : nullptr);
}

BOOL TVolumeControlDialog::OnEraseBkgnd(CDC* dc)
{
    // The white brush: white is the key, so the back's picture shows around the thumb.
    FillWhite(this, dc);
    return TRUE;
}

// ---- TVolumeControlBackDialog ----

BEGIN_MESSAGE_MAP(TVolumeControlBackDialog, CDialog)
ON_WM_MOVE()
ON_WM_PAINT()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

TVolumeControlBackDialog::TVolumeControlBackDialog(UINT templateId, UINT sliderTemplateId, int kind, CWnd* owner,
                                                   VolumeSeams seams)
    : CDialog(templateId, owner), m_kind(kind), m_sliderTemplate(sliderTemplateId), m_seams(std::move(seams))
{
}

TVolumeControlBackDialog::~TVolumeControlBackDialog()
{
    m_slider.reset();
    if (m_hWnd)
        DestroyWindow();
}

// The slider is created right after the back handles WM_CREATE, so it exists before OnInitDialog
// runs. If its Create fails, the back runs without a slider.
LRESULT TVolumeControlBackDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        LRESULT result = CDialog::WindowProc(message, wParam, lParam);
        m_slider = std::make_unique<TVolumeControlDialog>(m_sliderTemplate, this, m_kind, m_seams);
        if (m_slider->Create(m_sliderTemplate, this))
            m_slider->ShowWindow(SW_SHOW);
        else
            m_slider.reset();
        return result;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

BOOL TVolumeControlBackDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_skinFolder = m_seams.SkinFolder();
    const bool layered = (GetExStyle() & WS_EX_LAYERED) != 0;
    ModifyStyleEx(layered ? WS_EX_LAYERED : 0, layered ? 0 : WS_EX_LAYERED);
    CClientDC windowDc(this);
    m_memoryDc.CreateCompatibleDC(&windowDc);
    // Only the pop-up-sized top-left part of this 500 by 500 bitmap is drawn and pushed to the
    // screen.
    if (m_memoryBitmap.CreateCompatibleBitmap(&windowDc, 500, 500))
        m_memoryDc.SelectObject(&m_memoryBitmap);
    m_picture.Load(m_skinFolder + L"VolunmAdjust.png");
    if (!m_picture.IsNull())
        m_picture.Draw(&m_memoryDc, CRect(0, 0, kPopupWidth, kPopupHeight));
    CRect window;
    GetWindowRect(&window);
    POINT position{window.left, window.top};
    SIZE size{kPopupWidth, kPopupHeight};
    POINT source{0, 0};
    ::UpdateLayeredWindow(m_hWnd, &position, &size, &m_memoryDc, &source, 0, &m_blend, ULW_ALPHA);
    return TRUE;
}

// Covers the back's whole window rectangle with the slider. It is skipped while minimised or with
// no slider window, and called on move, paint and SetRect so the two stay stacked.
void TVolumeControlBackDialog::KeepSliderOver()
{
    if (!m_slider || !m_slider->m_hWnd || IsIconic())
        return;
    CRect window;
    GetWindowRect(&window);
    m_slider->MoveWindow(window);
    m_slider->ShowWindow(SW_SHOW);
}

void TVolumeControlBackDialog::OnMove(int, int)
{
    Default();
    KeepSliderOver();
}

void TVolumeControlBackDialog::OnPaint()
{
    Default();
    KeepSliderOver();
}

void TVolumeControlBackDialog::OnKillFocus(CWnd* newFocus)
{
    Default();
    FocusMovedTo(newFocus ? newFocus->m_hWnd : nullptr);
}

void TVolumeControlBackDialog::OnButtonKillFocus(HWND newFocus) { FocusMovedTo(newFocus); }

void TVolumeControlBackDialog::SetRect(const RECT& rect)
{
    MoveWindow(rect);
    KeepSliderOver();
}

void TVolumeControlBackDialog::HidePopup()
{
    if (m_slider && m_slider->m_thumb)
        m_slider->m_thumb->ShowWindow(SW_HIDE);
    if (m_slider)
        m_slider->ShowWindow(SW_HIDE);
    ShowWindow(SW_HIDE);
}

// The back, slider, thumb and every registered window count as part of the pop-up; a null window
// never does.
bool TVolumeControlBackDialog::IsPopupWindow(HWND window) const
{
    if (!window)
        return false;
    if (window == m_hWnd || (m_slider && window == m_slider->m_hWnd) ||
        (m_slider && m_slider->m_thumb && window == m_slider->m_thumb->m_hWnd))
        return true;
    for (CWnd* registered : m_registered)
        if (registered && registered->m_hWnd == window)
            return true;
    return false;
}

// Focus going anywhere else, including to no window, hides the thumb, slider and back.
void TVolumeControlBackDialog::FocusMovedTo(HWND newFocus)
{
    if (!IsPopupWindow(newFocus))
        HidePopup();
}

// ---- VolumeContorl ----

bool VolumeContorl::CreatePopup(UINT backTemplate, UINT sliderTemplate, int kind, CWnd* panel,
                                const VolumeSeams& seams)
{
    // Ownership passes to m_back only after Create succeeds. On failure the unique_ptr deletes the
    // dialog and m_back is left as it was.
    auto back = std::make_unique<TVolumeControlBackDialog>(backTemplate, sliderTemplate, kind, panel, seams);
    if (!back->Create(sliderTemplate, panel))
        return false;
    back->ShowWindow(SW_SHOW);
    m_back = back.release();
    return true;
}

// ---- TVolumeButtonDialog ----

BEGIN_MESSAGE_MAP(TVolumeButtonDialog, CDialog)
ON_WM_MOVE()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

TVolumeButtonDialog::TVolumeButtonDialog(UINT templateId, UINT normalButtonId, UINT mutedButtonId,
                                         std::wstring normalPicture, std::wstring normalHoverPicture,
                                         std::wstring mutedPicture, std::wstring mutedHoverPicture,
                                         UINT backTemplate, UINT sliderTemplate, int kind, CWnd* parent,
                                         VolumeSeams seams)
    : CDialog(templateId, parent), m_normalPicture(std::move(normalPicture)),
      m_normalHoverPicture(std::move(normalHoverPicture)), m_mutedPicture(std::move(mutedPicture)),
      m_mutedHoverPicture(std::move(mutedHoverPicture)), m_normalButtonId(normalButtonId),
      m_mutedButtonId(mutedButtonId), m_backTemplate(backTemplate), m_sliderTemplate(sliderTemplate), m_kind(kind),
      m_seams(std::move(seams))
{
}

TVolumeButtonDialog::~TVolumeButtonDialog()
{
    // The buttons must not tell a deleted back about focus changes.
    m_normalButton.m_focusReceiver = nullptr;
    m_mutedButton.m_focusReceiver = nullptr;
    // The panel deletes the back that CreatePopup left in m_back, then the wrapper.
    if (m_popup) {
        delete m_popup->m_back;
        m_popup.reset();
    }
}

BOOL TVolumeButtonDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_normalButton.m_volumePanel = this;
    m_mutedButton.m_volumePanel = this;
    m_skinFolder = m_seams.SkinFolder();
    KeyOutWhite(this);
    m_normalButton.SubclassDlgItem(m_normalButtonId, this);
    m_mutedButton.SubclassDlgItem(m_mutedButtonId, this);
    // Both buttons get the same setup, each from its own plain and hover pictures.
    for (auto [button, picture, hover] :
         {std::tuple{&m_normalButton, &m_normalPicture, &m_normalHoverPicture},
          std::tuple{&m_mutedButton, &m_mutedPicture, &m_mutedHoverPicture}}) {
        button->SetWindowText(L"");
        button->m_textColours[kStateDisabled] = RGB(34, 58, 82);
        button->SetBitmaps(m_skinFolder + *picture, m_skinFolder + *hover, m_skinFolder + *hover,
                           m_skinFolder + *picture);
    }
    FillClient(m_normalButton);
    FillClient(m_mutedButton);
    m_normalButton.ShowWindow(SW_SHOW);
    m_mutedButton.ShowWindow(SW_HIDE);
    return TRUE;
}

void TVolumeButtonDialog::FillClient(TKillFocusButton& button)
{
    CRect client;
    GetClientRect(&client);
    button.MoveWindow(client);
}

// After every move both buttons are stretched to the client again and the normal button is shown,
// whichever was shown before.
void TVolumeButtonDialog::OnMove(int, int)
{
    Default();
    if (!m_normalButton.m_hWnd || !m_mutedButton.m_hWnd || IsIconic())
        return;
    FillClient(m_normalButton);
    FillClient(m_mutedButton);
    m_normalButton.ShowWindow(SW_SHOW);
    m_mutedButton.ShowWindow(SW_HIDE);
}

BOOL TVolumeButtonDialog::OnEraseBkgnd(CDC* dc)
{
    FillWhite(this, dc);
    return TRUE;
}

bool TVolumeButtonDialog::IsPopupVisible() const
{
    TVolumeControlBackDialog* back = Popup();
    return back && back->m_hWnd && back->IsWindowVisible();
}

// Shows one button and opens the pop-up. The thumb sends 0 when the muted button is the one shown,
// and the last volume otherwise.
void TVolumeButtonDialog::ShowButtonsAndPopup(bool normal)
{
    m_normalShown = normal;
    (normal ? m_mutedButton : m_normalButton).ShowWindow(SW_HIDE);
    (normal ? m_normalButton : m_mutedButton).ShowWindow(SW_SHOW);
    ShowPopup(!normal);
    (normal ? m_normalButton : m_mutedButton).Invalidate();
}

// With the pop-up open a click mutes; otherwise it opens the pop-up unmuted.
void TVolumeButtonDialog::OnNormalButtonClick() { ShowButtonsAndPopup(!IsPopupVisible()); }

// With the pop-up open a click unmutes; otherwise it opens the pop-up muted.
void TVolumeButtonDialog::OnMutedButtonClick() { ShowButtonsAndPopup(IsPopupVisible()); }

// Places the pop-up from 9 pixels left of the button to 7 right, and from 140 to 6 pixels above
// its top. Example: a button at (100,500)-(130,530) gives (91,360)-(137,494), which is 46 by 134.
void TVolumeButtonDialog::ShowPopup(bool muted)
{
    CRect button;
    m_normalButton.GetWindowRect(&button);
    const CRect popup(button.left - 9, button.top - 140, button.right + 7, button.top - 6);
    // First use creates the back and registers both buttons and the panel, so focus moving to them
    // keeps the pop-up open. Both buttons then report their focus loss to the back.
    if (!m_popup) {
        m_popup = std::make_unique<VolumeContorl>();
        if (!m_popup->CreatePopup(m_backTemplate, m_sliderTemplate, m_kind, this, m_seams))
            return;
        TVolumeControlBackDialog* back = m_popup->m_back;
        back->SetRect(popup);
        back->RegisterWindow(&m_normalButton);
        back->RegisterWindow(&m_mutedButton);
        back->RegisterWindow(this);
        m_normalButton.m_focusReceiver = back;
        m_mutedButton.m_focusReceiver = back;
    } else {
        if (!m_popup->m_back)
            return;
        m_popup->m_back->SetRect(popup);
    }
    TVolumeControlBackDialog* back = m_popup->m_back;
    TVolumeControlDialog* slider = back->m_slider.get();
    // The volume, or 0, is sent each time the pop-up opens, before its windows are shown.
    if (slider && slider->m_thumb)
        slider->m_thumb->SendVolume(muted);
    back->ShowWindow(SW_SHOW);
    // Slider and thumb are shown only while the back is not minimised, the same condition
    // KeepSliderOver uses.
    if (slider && slider->m_hWnd && !back->IsIconic()) {
        slider->ShowWindow(SW_SHOW);
        if (slider->m_thumb)
            slider->m_thumb->ShowWindow(SW_SHOW);
    }
}

void TVolumeButtonDialog::HidePopup()
{
    if (TVolumeControlBackDialog* back = Popup())
        back->HidePopup();
}
