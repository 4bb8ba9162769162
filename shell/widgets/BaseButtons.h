#pragma once
// Image buttons over the parent's background: one of four pictures (normal, pressed, hover,
// disabled) drawn over a copy of the parent's pixels under the button, so that pictures with
// transparent parts sit on the parent's own background. UI thread.
#include "shell/widgets/TImage.h"
#include "ui/core/Controls.h"

#include <array>
#include <string>

enum BroltImage { kBroltNormal = 0, kBroltPressed = 1, kBroltHover = 2, kBroltDisabled = 3 };

class TBroltButtonCommon : public CButton {
public:
    std::array<CImage, 4> m_images; // normal, pressed, hover, disabled
    bool m_tracking = false;
    bool m_hovered = false;
    CDC m_copyDc;
    CBitmap m_copyBitmap;
    bool m_hasCopy = false;
    bool m_captionFlag = false;
    COLORREF m_captionColour = 0;
    UINT m_captionFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

    void PreSubclassWindow() override;
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseHover(UINT flags, CPoint point);

protected:
    // The picture for an item state (ODS_*): pressed, hover, disabled or normal; may hold none.
    const CImage& ChooseImage(UINT itemState) const;
    // Copies the parent's pixels under the button into the copy DC.
    void TakeBackgroundCopy();
    void ReleaseBackgroundCopy();
    void DrawCaption(CDC* dc, const CRect& client);
    DECLARE_MESSAGE_MAP()
};

class BroltNewBaseButton : public TBroltButtonCommon {
public:
    // Owners set it on buttons whose copy is to be taken afresh at every paint.
    bool m_refreshAlways = false;
    bool m_dropCopy = false;
    CRect m_lastParentRect;

    // False when the first path is empty or a given picture fails to load; empty second to fourth
    // paths leave those states without a picture. Loaded 32-bit pictures are premultiplied.
    bool LoadImages(std::wstring normal, std::wstring pressed, std::wstring hover, std::wstring disabled);
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    void OnMouseLeave();
    // Tests: forgets the process-wide paint alternation, as at program start.
    static void ResetPaintAlternation();

protected:
    DECLARE_MESSAGE_MAP()
};

class BroltBaseButton : public TBroltButtonCommon {
public:
    BroltBaseButton() { m_captionFormat = 37; }
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    void OnMouseLeave();
    void OnSysColorChange();

protected:
    DECLARE_MESSAGE_MAP()
};
