#pragma once
// Windowless controls of a skinned window, laid out from the skin's XML: plain controls, fixed or
// filling vertical and horizontal layouts, labels and texts, buttons with per-state pictures,
// sliders and a control that places a kit child window. A control paints only inside its own
// rectangle (window client coordinates). UI thread.
#include "ui/core/Gdi.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace melno::skin {

class WindowImplBase;
class CControlUI;

// A notification from a control to its window: "windowinit", "click", "valuechanged".
struct TNotifyUI {
    std::wstring sType;
    CControlUI* pSender = nullptr;
};

// A picture attribute: "name.png", or "file='name.png' dest='l,t,r,b' source='l,t,r,b'" (dest
// relative to the control; source within the picture). Unknown keys are ignored.
struct ImageSpec {
    std::string file;
    std::optional<CRect> dest;
    std::optional<CRect> source;
};
std::optional<ImageSpec> ParseImageString(const std::wstring& text);
// "#AARRGGBB" (or "#RRGGBB") as alpha and COLORREF.
struct SkinColour {
    BYTE alpha = 255;
    COLORREF colour = 0;
};
std::optional<SkinColour> ParseColour(const std::wstring& text);

// Mouse events a window hands to the control under the pointer (or the one holding the press).
enum class UIEventType { MouseEnter, MouseLeave, ButtonDown, MouseMove, ButtonUp };
struct TEventUI {
    UIEventType type = UIEventType::MouseMove;
    CPoint point; // window client coordinates
};

class CControlUI {
public:
    CControlUI() = default;
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    virtual std::wstring GetClass() const { return L"Control"; }
    const std::wstring& GetName() const { return m_name; }
    void SetName(const std::wstring& name) { m_name = name; }
    WindowImplBase* GetManager() const { return m_manager; }
    CControlUI* GetParent() const { return m_parent; }
    virtual void SetManager(WindowImplBase* manager, CControlUI* parent);

    // Placement: the rectangle in window client coordinates, given by the parent's layout.
    const CRect& GetPos() const { return m_rect; }
    virtual void SetPos(const CRect& rect);
    int GetFixedWidth() const { return m_fixedWidth; }
    int GetFixedHeight() const { return m_fixedHeight; }
    void SetFixedWidth(int width) { m_fixedWidth = width; }
    void SetFixedHeight(int height) { m_fixedHeight = height; }
    const CRect& GetPadding() const { return m_padding; }
    bool IsFloat() const { return m_float; }
    const CRect& GetFloatPos() const { return m_floatPos; }

    // Visible: the control's own flag and its parents' (SetInternVisible).
    bool IsVisible() const { return m_visible && m_internVisible; }
    virtual void SetVisible(bool visible = true);
    virtual void SetInternVisible(bool visible = true);
    bool IsEnabled() const { return m_enabled; }
    virtual void SetEnabled(bool enabled = true);

    const std::wstring& GetText() const { return m_text; }
    virtual void SetText(const std::wstring& text);
    const std::wstring& GetToolTip() const { return m_tooltip; }
    void SetToolTip(const std::wstring& text) { m_tooltip = text; }
    const std::wstring& GetBkImage() const { return m_bkImage; }
    void SetBkImage(const std::wstring& image);

    virtual void SetAttribute(const std::wstring& name, const std::wstring& value);

    // Painting: the control's rectangle is the clip; background colour, background picture,
    // status pictures, text, then (for containers) the children.
    void Paint(CDC& dc);
    virtual void DoPaint(CDC& dc);
    virtual void PaintBkColor(CDC& dc);
    virtual void PaintBkImage(CDC& dc);
    virtual void PaintStatusImage(CDC& dc) { (void)dc; }
    virtual void PaintText(CDC& dc) { (void)dc; }
    // Draws a picture attribute inside the control; `modify` overrides its keys ("dest='…'").
    // False when the picture is missing.
    bool DrawImage(CDC& dc, const std::wstring& image, const std::wstring& modify = {});
    void Invalidate();

    // Input: the control that takes the pointer at a point (null for none); events.
    virtual CControlUI* FindControlAt(CPoint point);
    virtual bool TakesMouse() const { return false; }
    virtual void DoEvent(const TEventUI& event) { (void)event; }
    virtual CControlUI* FindControl(const std::wstring& name);

protected:
    WindowImplBase* m_manager = nullptr;
    CControlUI* m_parent = nullptr;
    std::wstring m_name;
    CRect m_rect;
    int m_fixedWidth = 0;
    int m_fixedHeight = 0;
    CRect m_padding;
    bool m_float = false;
    CRect m_floatPos;
    bool m_visible = true;
    bool m_internVisible = true;
    bool m_enabled = true;
    std::wstring m_text;
    std::wstring m_tooltip;
    std::optional<SkinColour> m_bkColour;
    std::wstring m_bkImage;
    SkinColour m_textColour;
    UINT m_textFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
};

class CContainerUI : public CControlUI {
public:
    std::wstring GetClass() const override { return L"Container"; }
    void Add(std::unique_ptr<CControlUI> child);
    int GetCount() const { return static_cast<int>(m_items.size()); }
    CControlUI* GetItemAt(int index) const;
    void SetManager(WindowImplBase* manager, CControlUI* parent) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void SetPos(const CRect& rect) override;
    void DoPaint(CDC& dc) override;
    CControlUI* FindControlAt(CPoint point) override;
    CControlUI* FindControl(const std::wstring& name) override;

protected:
    // Places the children inside `inner` (the rectangle less nothing: layouts override).
    virtual void LayoutChildren(const CRect& inner);
    void PlaceFloat(CControlUI* child, const CRect& inner);
    // One child after another, down (vertical) or across.
    void LayoutAlong(const CRect& inner, bool vertical);
    std::vector<std::unique_ptr<CControlUI>> m_items;
};

// Children one under another: fixed heights as given, the rest shared by the others.
class CVerticalLayoutUI : public CContainerUI {
public:
    std::wstring GetClass() const override { return L"VerticalLayout"; }

protected:
    void LayoutChildren(const CRect& inner) override;
};

// Children side by side: fixed widths as given, the rest shared by the others.
class CHorizontalLayoutUI : public CContainerUI {
public:
    std::wstring GetClass() const override { return L"HorizontalLayout"; }

protected:
    void LayoutChildren(const CRect& inner) override;
};

class CLabelUI : public CControlUI {
public:
    std::wstring GetClass() const override { return L"Label"; }
    void PaintText(CDC& dc) override;
};

class CTextUI : public CLabelUI {
public:
    std::wstring GetClass() const override { return L"Text"; }
};

// A button: pictures for normal, hot (pointer over it), pushed and disabled; "click" when a
// press is released over it.
class CButtonUI : public CLabelUI {
public:
    std::wstring GetClass() const override { return L"Button"; }
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void SetNormalImage(const std::wstring& image) { m_normalImage = image, Invalidate(); }
    void SetHotImage(const std::wstring& image) { m_hotImage = image, Invalidate(); }
    void SetPushedImage(const std::wstring& image) { m_pushedImage = image, Invalidate(); }
    void SetDisabledImage(const std::wstring& image) { m_disabledImage = image, Invalidate(); }
    const std::wstring& GetNormalImage() const { return m_normalImage; }
    const std::wstring& GetHotImage() const { return m_hotImage; }
    const std::wstring& GetPushedImage() const { return m_pushedImage; }
    bool IsHot() const { return m_hot; }
    bool IsPushed() const { return m_pushed; }
    bool TakesMouse() const override { return true; }
    void DoEvent(const TEventUI& event) override;
    void SetEnabled(bool enabled = true) override;
    void PaintStatusImage(CDC& dc) override;

protected:
    std::wstring m_normalImage, m_hotImage, m_pushedImage, m_disabledImage;
    bool m_hot = false;
    bool m_pushed = false;
};

// A slider: groove (background picture), the played part up to the value (fore picture) and the
// thumb. A press moves the value to the point and a drag follows it; "valuechanged" on release.
class CSliderUI : public CControlUI {
public:
    std::wstring GetClass() const override { return L"Slider"; }
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    int GetMinValue() const { return m_min; }
    int GetMaxValue() const { return m_max; }
    void SetMinValue(int value) { m_min = value, Invalidate(); }
    void SetMaxValue(int value) { m_max = value, Invalidate(); }
    int GetValue() const { return m_value; }
    void SetValue(int value);
    int GetChangeStep() const { return m_step; }
    void SetChangeStep(int step) { m_step = step; }
    CSize GetThumbSize() const { return m_thumbSize; }
    // The thumb's rectangle in window client coordinates.
    CRect GetThumbRect() const;
    // The value a point stands for: the minimum up to half a thumb from the left, the maximum from
    // half a thumb before the right, linear between (the minimum for a zero span).
    int ValueFromPoint(CPoint point) const;
    bool TakesMouse() const override { return true; }
    void DoEvent(const TEventUI& event) override;
    void PaintStatusImage(CDC& dc) override;

protected:
    int m_min = 0;
    int m_max = 100;
    int m_value = 0;
    int m_step = 1;
    CSize m_thumbSize{10, 10};
    std::wstring m_foreImage, m_thumbImage, m_thumbHotImage;
    bool m_dragging = false;
};

// Places a kit child window of the skinned window at the control's rectangle and shows or hides it
// with the control.
class CWindowHostUI : public CControlUI {
public:
    std::wstring GetClass() const override { return L"WindowHost"; }
    void SetHostedWindow(HWND hwnd);
    HWND GetHostedWindow() const { return m_hosted; }
    void SetPos(const CRect& rect) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;

protected:
    void ApplyToHosted();
    HWND m_hosted = nullptr;
};

} // namespace melno::skin
