#pragma once
// Window-less button and check items: rectangles in an owner window that draw themselves in the
// owner's paint handler and report through events. The owner forwards pointer movements and
// clicks. UI thread.
#include "runtime/KBroltEvent.h"
#include "ui/core/Gdi.h"

class TSkinButtonItem {
public:
    TSkinButtonItem() = default;
    ~TSkinButtonItem();
    TSkinButtonItem(const TSkinButtonItem&) = delete;
    TSkinButtonItem& operator=(const TSkinButtonItem&) = delete;

    KBroltEvent m_clickEvent; // fired with a pointer to the click point (CPoint*)
    KBroltEvent m_hoverEvent; // fired with a pointer to the pointer position (CPoint*)
    CImage m_normal;
    CImage m_hover;
    CImage m_pressed;
    int m_state = 0; // 0 normal, 1 hover, 2 pressed
    CRect m_rect;    // owner client coordinates
    HWND m_owner = nullptr;
    bool m_visible = true;
    bool m_enabled = true;

    // A null path skips that picture; loaded 32-bit pictures are premultiplied.
    void LoadImages(const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed);
    void OnMouseMove(CPoint point);
    // The owner's left-button-up: inside a visible, enabled item the state becomes pressed and the
    // click event fires. True when the item took the click.
    bool OnClick(CPoint point);
    void Invalidate();
    // Draws `image` stretched over the rectangle (the owner picks it from the state).
    void Draw(CImage& image, CDC* dc);
    // The picture for the current state.
    CImage& StateImage();
};

class TSkinCheckItem {
public:
    TSkinCheckItem() = default;
    TSkinCheckItem(const TSkinCheckItem&) = delete;
    TSkinCheckItem& operator=(const TSkinCheckItem&) = delete;

    KBroltEvent m_toggleEvent; // fired with the identifier itself as the argument
    std::int32_t m_id = -1;
    bool m_checked = false;
    CImage m_image;
    CRect m_boxRect;
    CRect m_labelRect;
    HWND m_owner = nullptr;

    // A click in the box or the label toggles the item. True when it did.
    bool OnClick(CPoint point);
};
