#pragma once
// Owner-drawn buttons that draw themselves from per-state skin pictures (normal, hover, pressed,
// disabled) with per-state fill and text colours, track the pointer for the hover state and can be
// dragged inside their parent. UI thread.
#include "shell/widgets/ClassroomInterfaces.h"
#include "shell/widgets/TImage.h"
#include "ui/core/Controls.h"

#include <array>
#include <memory>
#include <string>

enum ButtonState { kStateNormal = 0, kStateHover = 1, kStatePressed = 2, kStateDisabled = 3 };

// The pointer tracking, dragging and tooltip relay the four buttons share.
class TStateButtonBase : public CButton {
public:
    std::array<COLORREF, 4> m_fillColours{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    std::array<COLORREF, 4> m_textColours{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    bool m_tracking = false;
    bool m_hovered = false;
    CToolTipCtrl m_toolTip; // created by the owner when wanted
    // A left-button press starts dragging the button inside its parent.
    bool m_moveFlag = true;
    int m_fixedWidth = 0;
    int m_fixedHeight = 0;
    int m_offsetX = 0;
    int m_offsetY = 0;

    void PreSubclassWindow() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseHover(UINT flags, CPoint point);
    void OnMouseLeave();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMove(int x, int y);

protected:
    // The state to draw: disabled, else pressed, else hover, else normal.
    int PickState(bool disabled, bool pressed) const;
    void DrawCaption(CDC* dc, const CRect& client, int state);
    DECLARE_MESSAGE_MAP()
};

class TButton : public TStateButtonBase {
public:
    TButton() = default;
    TImage m_background;
    std::array<TImage, 4> m_images;
    // Paint the fill colour for a state without a picture, and never erase the background.
    bool m_fillFlag = true;

    void SetBitmaps(std::wstring normal, std::wstring hover, std::wstring pressed, std::wstring disabled);
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    BOOL OnEraseBkgnd(CDC* dc);
    void OnSysColorChange();

protected:
    CDC m_memoryDc;
    CBitmap m_memoryBitmap;
    DECLARE_MESSAGE_MAP()
};

class TImageButton : public TStateButtonBase {
public:
    TImageButton() = default;
    ~TImageButton() override;
    std::array<TImage*, 4> m_images{};
    bool m_transparent = true;
    bool m_backgroundCaptured = false;
    bool m_enabled = true;
    bool m_pressed = false;
    bool m_ownsImages = false;

    // Loads four pictures the button owns (each premultiplied once, by TImage::Load).
    void LoadImages(std::wstring normal, std::wstring hover, std::wstring pressed, std::wstring disabled);
    // Shows pictures that stay their giver's; they are not premultiplied again.
    void SetImages(TImage* normal, TImage* hover, TImage* pressed, TImage* disabled);
    void PremultiplyImage(int index);
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    void DrawButton(CDC* dc);
    BOOL OnEraseBkgnd(CDC* dc);

protected:
    void DestroyOwnedImages();
    CDC m_backgroundDc;
    CBitmap m_backgroundBitmap;
    DECLARE_MESSAGE_MAP()
};

class TKillFocusButton : public TButton {
public:
    TKillFoucusButtonItem* m_focusReceiver = nullptr;
    TVolumeButtonDialogBackBase* m_volumePanel = nullptr;
    void OnKillFocus(CWnd* newFocus);
    void OnLButtonUp(UINT flags, CPoint point);

protected:
    DECLARE_MESSAGE_MAP()
};

class TImageCheckButton : public TImageButton {
public:
    explicit TImageCheckButton(CAnswerCardDlg* owner) : m_owner(owner) {}
    // 0 unchecked, 1 checked, 2 locked (clicks do not toggle).
    int m_checkedState = 0;
    std::array<TImage, 4> m_uncheckedImages;
    std::array<TImage, 4> m_checkedImages;
    int m_value = 0;

    void LoadUncheckedImages(std::wstring normal, std::wstring hover, std::wstring pressed, std::wstring disabled);
    void LoadCheckedImages(std::wstring normal, std::wstring hover, std::wstring pressed, std::wstring disabled);
    // The owner sets an option back without being told: unchecked, unchecked set shown, redrawn.
    void SetUnchecked();
    void OnLButtonUp(UINT flags, CPoint point);

protected:
    void ShowSet(std::array<TImage, 4>& set);
    void RedrawNow();
    CAnswerCardDlg* m_owner;
    DECLARE_MESSAGE_MAP()
};
