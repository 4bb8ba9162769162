#pragma once
// The live room's volume panels and their pop-up sliders.
//
// A panel (TVolumeButtonDialog) shows a normal and a muted button over its whole area. A click opens
// a pop-up above the button: a picture back (TVolumeControlBackDialog, per-pixel alpha) with a
// white-keyed slider window over it (TVolumeControlDialog) that holds the draggable thumb
// (TTransParentMoveableButton). Moving the thumb sends the volume to the media pane as a window
// message (wParam / lParam is the volume from 0 to 1) and stores it in the settings; a second click
// mutes (0 is sent once, moves send and store nothing) and a click on the muted button unmutes (the
// last value is sent again). The pop-up hides when the focus goes anywhere but its own windows and
// the panel's.
//
// Everything here runs on the UI thread. The volume messages are sent (SendMessage), so the pane
// handles them before the thumb goes on.
#include "classroom/ClassroomMessages.h"
#include "shell/widgets/ClassroomInterfaces.h"
#include "shell/widgets/StateButtons.h"
#include "shell/widgets/TImage.h"
#include "ui/core/Controls.h"
#include "ui/core/Dialog.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CConfigDB;


// What a thumb sets: the microphone's capture volume, the played streams' volume, or a playback
// window's volume.
enum VolumeKind { kVolumeMicrophone = 0, kVolumeSpeaker = 1, kVolumePlayback = 2 };

// The name a playback window would register under (as a CWnd) to receive WM_SET_PLAYBACK_VOLUME.
inline constexpr const char* kPlaybackWindowName = "TBackPlayerFFmpegDialog";

// What the volume windows need of the room around them.
struct VolumeSeams {
    // The media pane's window, which receives the microphone and speaker messages; null (or an empty
    // function) when no pane is open. Called on the UI thread each time a volume is sent.
    std::function<HWND()> paneWindow;
    // The settings the volumes are read from and stored in; the process-wide database when null.
    CConfigDB* settings = nullptr;
    // The folder of the skin pictures, ending in "/"; the program folder's "Skin/" when empty.
    std::wstring skinFolder;

    std::wstring SkinFolder() const;
    // The window a thumb of `kind` sends to: the pane for the microphone and the speaker, the
    // registered playback window for a playback thumb; null when there is none.
    HWND TargetFor(int kind) const;
    // The message a thumb of `kind` sends.
    static UINT MessageFor(int kind);
    // The stored volume of `kind` (the microphone's for kind 0, the speaker's otherwise) / 100.
    double ReadStoredVolume(int kind) const;
    // Stores trunc(value x 100) as the microphone's (kind 0) or the speaker's volume.
    void StoreVolume(int kind, double value) const;
};

class TVolumeControlDialog;
class TVolumeControlBackDialog;

// The pop-up's thumb: a picture dragged up and down the slider window.
class TTransParentMoveableButton : public CButton {
public:
    static constexpr UINT kControlId = 4100;
    TTransParentMoveableButton(int kind, TVolumeControlDialog* slider, VolumeSeams seams);

    // Moves the thumb to value v (1 at the top of the track, 0 at the bottom) without sending.
    void SetPosition(double v);
    // Reads the value from where the thumb is; sends and stores it when its hundredth changed.
    void UpdateValue();
    void SaveVolume();
    // Sends 0 (muted) or the last value sent, and remembers the mute; stores nothing.
    void SendVolume(bool muted);
    void SetPicture(const std::wstring& path);

    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnKillFocus(CWnd* newFocus);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnMove(int x, int y);

    bool m_dragging = false;
    CDC m_backgroundDc;
    CBitmap m_backgroundBitmap;
    bool m_backgroundSaved = false;
    int m_pressX = 0;
    int m_pressY = 0;
    std::unique_ptr<TImage> m_picture;
    TVolumeControlDialog* m_slider;
    int m_topMargin = 13;
    int m_bottomMargin = 18;
    int m_trackTop = 0;
    int m_trackBottom = 0;
    int m_kind;
    double m_currentValue = 0;
    double m_lastSentValue = 0;
    bool m_drawSavedBackground = true;
    bool m_muted = false;
    bool m_muteSent = false;
    int m_scale = 10'000'000;

private:
    // WM_MOVING: the proposed rectangle (parent's client coordinates) kept on the track.
    void ClampToTrack(RECT* proposed);
    void Send(WPARAM wParam);
    VolumeSeams m_seams;
    DECLARE_MESSAGE_MAP()
};

// The pop-up's slider window: white (the colour key, so the back shows through), holding the thumb.
class TVolumeControlDialog : public CDialog {
public:
    TVolumeControlDialog(UINT templateId, TVolumeControlBackDialog* back, int kind, VolumeSeams seams);
    ~TVolumeControlDialog() override;

    BOOL OnInitDialog() override;
    // Esc and Enter after a click on the thumb leave the pop-up whole: only a focus leaving its
    // windows, the tool bar or the panel hides it.
    void OnOK() override {}
    void OnCancel() override {}
    void CreateThumb(int kind);
    void OnKillFocus(CWnd* newFocus);
    BOOL OnEraseBkgnd(CDC* dc);

    std::wstring m_skinFolder;
    TVolumeControlBackDialog* m_back;
    std::unique_ptr<TTransParentMoveableButton> m_thumb;
    int m_kind;

private:
    VolumeSeams m_seams;
    DECLARE_MESSAGE_MAP()
};

// The pop-up's back: the slider's picture with per-pixel alpha. It creates the slider window, keeps
// it over itself, and hides the pop-up when the focus leaves the pop-up's and the panel's windows.
class TVolumeControlBackDialog : public CDialog, public TKillFoucusButtonItem {
public:
    TVolumeControlBackDialog(UINT templateId, UINT sliderTemplateId, int kind, CWnd* owner, VolumeSeams seams);
    ~TVolumeControlBackDialog() override;

    BOOL OnInitDialog() override;
    // Esc and Enter after a click on the pop-up's picture leave it whole, as the slider window's do.
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnMove(int x, int y);
    void OnPaint();
    void OnKillFocus(CWnd* newFocus);

    void SetRect(const RECT& rect);
    void HidePopup();
    // Whether the window is the back, the slider window, the thumb or one of the registered windows.
    bool IsPopupWindow(HWND window) const;
    // Hides the pop-up unless the focus went to one of its windows.
    void FocusMovedTo(HWND newFocus);
    void OnButtonKillFocus(HWND newFocus) override;
    void RegisterWindow(CWnd* window) { m_registered.push_back(window); }

    std::vector<CWnd*> m_registered;
    BLENDFUNCTION m_blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    CDC m_memoryDc;
    CBitmap m_memoryBitmap;
    std::unique_ptr<TVolumeControlDialog> m_slider;
    TImage m_picture;
    std::wstring m_skinFolder;
    int m_kind;
    UINT m_sliderTemplate;

private:
    // The slider window over the back's rectangle, shown, unless the back is minimised.
    void KeepSliderOver();
    VolumeSeams m_seams;
    DECLARE_MESSAGE_MAP()
};

// Holder of a panel's pop-up back (deleting the holder does not delete the back).
class VolumeContorl {
public:
    // Constructs the back and creates it on the slider template with the panel as parent, shown.
    bool CreatePopup(UINT backTemplate, UINT sliderTemplate, int kind, CWnd* panel, const VolumeSeams& seams);
    TVolumeControlBackDialog* m_back = nullptr;
};

// A volume panel: the normal and the muted button over its whole client area.
class TVolumeButtonDialog : public CDialog, public TVolumeButtonDialogBackBase {
public:
    // Pictures are file names in the skin folder.
    TVolumeButtonDialog(UINT templateId, UINT normalButtonId, UINT mutedButtonId, std::wstring normalPicture,
                        std::wstring normalHoverPicture, std::wstring mutedPicture, std::wstring mutedHoverPicture,
                        UINT backTemplate, UINT sliderTemplate, int kind, CWnd* parent, VolumeSeams seams);
    ~TVolumeButtonDialog() override;

    BOOL OnInitDialog() override;
    // Esc and Enter after a click on the panel's button leave it shown: nothing would show it again
    // for the rest of the lesson.
    void OnOK() override {}
    void OnCancel() override {}
    void OnMove(int x, int y);
    BOOL OnEraseBkgnd(CDC* dc);

    HWND NormalButtonWindow() const override { return m_normalButton.m_hWnd; }
    void OnNormalButtonClick() override;
    void OnMutedButtonClick() override;
    // Opens (or re-shows) the pop-up above the normal button; the thumb sends 0 when muted, else its
    // last value.
    void ShowPopup(bool muted);
    // Hides the pop-up when it exists.
    void HidePopup();
    bool IsPopupVisible() const;
    TVolumeControlBackDialog* Popup() const { return m_popup ? m_popup->m_back : nullptr; }

    std::wstring m_normalPicture, m_normalHoverPicture, m_mutedPicture, m_mutedHoverPicture;
    UINT m_normalButtonId, m_mutedButtonId;
    UINT m_backTemplate, m_sliderTemplate;
    int m_kind;
    std::wstring m_skinFolder;
    TKillFocusButton m_normalButton;
    TKillFocusButton m_mutedButton;
    bool m_normalShown = true;
    std::unique_ptr<VolumeContorl> m_popup;

private:
    void FillClient(TKillFocusButton& button);
    // Shows the normal button (else the muted one), then the pop-up muted when the muted one shows.
    void ShowButtonsAndPopup(bool normal);
    VolumeSeams m_seams;
    DECLARE_MESSAGE_MAP()
};
