/*
 * Turns skin attribute strings into rectangles, sizes, colours and image specs, and implements the
 * control tree those attributes configure. A CControlUI holds a rectangle, visibility, colours and
 * images; its setters report changed areas to the WindowImplBase manager through Invalidate, and
 * Paint clips to the rectangle before DoPaint draws background colour, background image, state
 * image and text in that order. Containers own their children, hand the manager down and place
 * them again on every SetPos, either stacked over the whole inner area or shared along one axis by
 * the vertical and horizontal layouts. Buttons and sliders turn TEventUI input into state and
 * report "click" or "valuechanged" through the manager, and CWindowHostUI keeps a native window's
 * position and visibility matched to its control.
 */
#include "ui/skin/SkinControls.h"

#include "ui/core/Kit.h"
#include "ui/skin/WindowImplBase.h"

#include <cairo.h>

#include <algorithm>
#include <cwctype>

namespace melno::skin {
namespace {

// All four comma-separated integers must be read, e.g. "1,2,30,40" gives left 1, top 2, right 30,
// bottom 40; anything after the fourth number is ignored.
std::optional<CRect> ParseRect(const std::wstring& text)
{
    int v[4];
    if (std::swscanf(text.c_str(), L"%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]) != 4)
        return std::nullopt;
    return CRect(v[0], v[1], v[2], v[3]);
}

std::optional<CSize> ParseSize(const std::wstring& text)
{
    int w, h;
    if (std::swscanf(text.c_str(), L"%d,%d", &w, &h) != 2)
        return std::nullopt;
    return CSize(w, h);
}

// std::stoi stops at the first non-digit, so "12px" gives 12, while text with no leading number,
// or one out of int range, throws and gives the fallback.
int ParseInt(const std::wstring& text, int fallback)
{
    try {
        return std::stoi(text);
    } catch (...) {
        return fallback;
    }
}

// Only the exact text "true" counts; "True" or "1" is false.
bool ParseBool(const std::wstring& text) { return text == L"true"; }

// Draws `source` of a picture stretched over `dest` (both in their own coordinates).
void DrawPicture(CDC& dc, const CImage& picture, const CRect& dest, const CRect& source)
{
    cairo_t* cr = dc.Cairo();
    if (!cr || !picture.Surface() || dest.IsRectEmpty() || source.IsRectEmpty())
        return;
    // Tells cairo the picture's pixels may have changed outside cairo, so no stale cached copy is
    // drawn.
    cairo_surface_mark_dirty(picture.Surface());
    cairo_save(cr);
    cairo_rectangle(cr, dest.left, dest.top, dest.Width(), dest.Height());
    cairo_clip(cr);
    cairo_translate(cr, dest.left, dest.top);
    // The scale maps source pixels onto dest, e.g. a 10x10 source over a 20x40 dest scales by 2
    // across and 4 down.
    cairo_scale(cr, double(dest.Width()) / source.Width(), double(dest.Height()) / source.Height());
    // Shifting the surface by the source origin makes source.left, source.top land on the dest
    // corner.
    cairo_set_source_surface(cr, picture.Surface(), -source.left, -source.top);
    // Nearest filtering keeps stretched pixels sharp instead of blending neighbours.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace

// Accepts either a bare file name or key='value' pairs such as "file='a.png' source='0,0,10,10'";
// unknown keys are ignored, an unclosed quote gives nullopt, and pairs without a file give
// nullopt.
std::optional<ImageSpec> ParseImageString(const std::wstring& text)
{
    if (text.empty())
        return std::nullopt;
    ImageSpec spec;
    if (text.find(L'=') == std::wstring::npos) {
        spec.file = ui::ToUtf8(text);
        return spec;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::iswspace(text[at]))
            ++at;
        std::size_t eq = text.find(L'=', at);
        // Trailing text with no further '=' ends the parse without failing it.
        if (eq == std::wstring::npos)
            break;
        std::wstring key = text.substr(at, eq - at);
        while (!key.empty() && std::iswspace(key.back()))
            key.pop_back();
        // The quote is searched from the '=', so anything between them is skipped.
        std::size_t open = text.find(L'\'', eq);
        if (open == std::wstring::npos)
            return std::nullopt;
        std::size_t close = text.find(L'\'', open + 1);
        if (close == std::wstring::npos)
            return std::nullopt;
        std::wstring value = text.substr(open + 1, close - open - 1);
        if (key == L"file")
            spec.file = ui::ToUtf8(value);
        else if (key == L"dest")
            spec.dest = ParseRect(value);
        else if (key == L"source")
            spec.source = ParseRect(value);
        at = close + 1;
    }
    if (spec.file.empty())
        return std::nullopt;
    return spec;
}

// Takes "#RRGGBB" (alpha 255) or "#AARRGGBB", e.g. "#80FF0000" gives alpha 0x80 and RGB(255,0,0).
std::optional<SkinColour> ParseColour(const std::wstring& text)
{
    if ((text.size() != 7 && text.size() != 9) || text[0] != L'#')
        return std::nullopt;
    // Every character after '#' must be a hex digit, so signs or spaces that wcstoul would accept
    // are refused.
    if (!std::all_of(text.begin() + 1, text.end(), [](wchar_t c) { return std::iswxdigit(c) != 0; }))
        return std::nullopt;
    const unsigned long value = std::wcstoul(text.c_str() + 1, nullptr, 16);
    SkinColour c;
    c.alpha = text.size() == 9 ? BYTE(value >> 24) : 255;
    c.colour = RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    return c;
}

// ---- CControlUI ----

CControlUI::~CControlUI()
{
    if (m_manager)
        m_manager->ControlRemoved(this);
}

void CControlUI::SetManager(WindowImplBase* manager, CControlUI* parent)
{
    m_manager = manager;
    m_parent = parent;
}

void CControlUI::SetPos(const CRect& rect)
{
    // An unchanged rectangle repaints nothing.
    if (rect == m_rect)
        return;
    // Both the old and the new rectangle are invalidated so the uncovered area and the new one are
    // both redrawn.
    Invalidate();
    m_rect = rect;
    Invalidate();
}

void CControlUI::SetVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    Invalidate();
    // A layout shares its room again when one of its children shows or hides.
    if (m_parent) {
        // Reflows through the parent's own SetPos with its unchanged rectangle;
        // CContainerUI::SetPos lays children out again even when the rectangle stays the same.
        m_parent->SetPos(m_parent->GetPos());
        m_parent->Invalidate();
    }
}

void CControlUI::SetInternVisible(bool visible)
{
    // Records visibility inherited from an ancestor; with no early return, every call repaints.
    m_internVisible = visible;
    Invalidate();
}

void CControlUI::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    Invalidate();
}

void CControlUI::SetText(const std::wstring& text)
{
    if (m_text == text)
        return;
    m_text = text;
    Invalidate();
}

void CControlUI::SetBkImage(const std::wstring& image)
{
    m_bkImage = image;
    Invalidate();
}

// Attributes are stored without repainting, and unknown names are ignored; an unreadable width or
// height gives 0, which layouts treat as having no fixed size.
void CControlUI::SetAttribute(const std::wstring& name, const std::wstring& value)
{
    if (name == L"name")
        m_name = value;
    else if (name == L"width")
        m_fixedWidth = ParseInt(value, 0);
    else if (name == L"height")
        m_fixedHeight = ParseInt(value, 0);
    else if (name == L"padding") {
        if (auto r = ParseRect(value))
            m_padding = *r;
    } else if (name == L"float")
        m_float = ParseBool(value);
    else if (name == L"pos") {
        if (auto r = ParseRect(value))
            m_floatPos = *r;
    } else if (name == L"visible")
        m_visible = ParseBool(value);
    else if (name == L"enabled")
        m_enabled = ParseBool(value);
    else if (name == L"text")
        m_text = value;
    else if (name == L"tooltip")
        m_tooltip = value;
    else if (name == L"bkcolor")
        m_bkColour = ParseColour(value);
    else if (name == L"bkimage")
        m_bkImage = value;
    else if (name == L"textcolor") {
        if (auto c = ParseColour(value))
            m_textColour = *c;
    } else if (name == L"align") {
        // Every alignment is single-line and vertically centred; any value other than "center" or
        // "right" gives left.
        m_textFormat = DT_VCENTER | DT_SINGLELINE |
                       (value == L"center" ? DT_CENTER : value == L"right" ? DT_RIGHT : DT_LEFT);
    }
}

void CControlUI::Paint(CDC& dc)
{
    if (!IsVisible() || m_rect.IsRectEmpty() || !dc.Cairo())
        return;
    // Whatever a control draws stays inside its rectangle (and its parents').
    cairo_t* cr = dc.Cairo();
    // Clips nest through save and restore, so a child's drawing is cut to its own rectangle
    // intersected with its parents'.
    cairo_save(cr);
    cairo_rectangle(cr, m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height());
    cairo_clip(cr);
    DoPaint(dc);
    cairo_restore(cr);
}

void CControlUI::DoPaint(CDC& dc)
{
    // Each step draws over the one before, so text ends up above every image.
    PaintBkColor(dc);
    PaintBkImage(dc);
    PaintStatusImage(dc);
    PaintText(dc);
}

void CControlUI::PaintBkColor(CDC& dc)
{
    // Only a fully transparent colour is skipped; otherwise the RGB part fills the rectangle.
    if (m_bkColour && m_bkColour->alpha)
        dc.FillSolidRect(m_rect, m_bkColour->colour);
}

void CControlUI::PaintBkImage(CDC& dc)
{
    if (!m_bkImage.empty())
        DrawImage(dc, m_bkImage);
}

// Returns false when the spec is unreadable, there is no manager or the picture cannot be had,
// which lets callers fall back to another image.
bool CControlUI::DrawImage(CDC& dc, const std::wstring& image, const std::wstring& modify)
{
    auto spec = ParseImageString(image);
    if (!spec || !m_manager)
        return false;
    if (!modify.empty()) {
        // The prefix gives the modifier a file key so it parses; only its dest and source are
        // used, and they override the image's own.
        if (auto more = ParseImageString(L"file='x' " + modify)) {
            if (more->dest)
                spec->dest = more->dest;
            if (more->source)
                spec->source = more->source;
        }
    }
    auto picture = m_manager->GetImage(spec->file);
    if (!picture)
        return false;
    // Without a source the whole picture is used; right and bottom are cut to the picture, e.g.
    // source '0,0,200,10' on a 100x10 picture becomes 0,0,100,10.
    CRect source = spec->source.value_or(CRect(0, 0, picture->GetWidth(), picture->GetHeight()));
    source.right = std::min<int>(source.right, picture->GetWidth());
    source.bottom = std::min<int>(source.bottom, picture->GetHeight());
    CRect dest = m_rect;
    if (spec->dest) {
        dest = *spec->dest;
        // dest is relative to the control's top-left, e.g. a control at (50,20) with dest
        // '0,0,40,8' draws at 50,20,90,28; without dest the picture stretches over the whole
        // control.
        dest.OffsetRect(m_rect.left, m_rect.top);
    }
    DrawPicture(dc, *picture, dest, source);
    return true;
}

void CControlUI::Invalidate()
{
    // A control with an empty rectangle reports nothing to repaint.
    if (m_manager && !m_rect.IsRectEmpty())
        m_manager->InvalidateControl(m_rect);
}

CControlUI* CControlUI::FindControlAt(CPoint point)
{
    if (!IsVisible() || !m_rect.PtInRect(point))
        return nullptr;
    return this;
}

CControlUI* CControlUI::FindControl(const std::wstring& name) { return m_name == name ? this : nullptr; }

// ---- Containers ----

void CContainerUI::Add(std::unique_ptr<CControlUI> child)
{
    // The container takes ownership and gives the child its manager; a child added to a hidden
    // container starts hidden internally.
    child->SetManager(m_manager, this);
    if (!IsVisible())
        child->SetInternVisible(false);
    m_items.push_back(std::move(child));
}

CControlUI* CContainerUI::GetItemAt(int index) const
{
    return index >= 0 && index < GetCount() ? m_items[static_cast<std::size_t>(index)].get() : nullptr;
}

void CContainerUI::SetManager(WindowImplBase* manager, CControlUI* parent)
{
    // The manager is passed down the whole subtree, each child getting this container as parent.
    CControlUI::SetManager(manager, parent);
    for (auto& item : m_items)
        item->SetManager(manager, this);
}

void CContainerUI::SetVisible(bool visible)
{
    // Repeated here so children are not told again when nothing changes.
    if (m_visible == visible)
        return;
    CControlUI::SetVisible(visible);
    for (auto& item : m_items)
        item->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool visible)
{
    CControlUI::SetInternVisible(visible);
    for (auto& item : m_items)
        item->SetInternVisible(IsVisible());
}

void CContainerUI::SetPos(const CRect& rect)
{
    CControlUI::SetPos(rect);
    // Layout runs even when the base SetPos returned early on an unchanged rectangle.
    LayoutChildren(rect);
}

void CContainerUI::PlaceFloat(CControlUI* child, const CRect& inner)
{
    // The float position is relative to the inner area, e.g. inner at (10,10) and pos '5,5,25,15'
    // give 15,15,35,25.
    CRect r = child->GetFloatPos();
    r.OffsetRect(inner.left, inner.top);
    child->SetPos(r);
}

// Each non-floating child gets the whole inner area minus its padding, cut to its fixed width or
// height from the top-left, so children overlap; e.g. inner 0,0,100,50, padding 2 on all sides and
// width 30 give 2,2,32,48.
void CContainerUI::LayoutChildren(const CRect& inner)
{
    for (auto& item : m_items) {
        if (item->IsFloat()) {
            PlaceFloat(item.get(), inner);
            continue;
        }
        CRect r = inner;
        const CRect& pad = item->GetPadding();
        r = CRect(r.left + pad.left, r.top + pad.top, r.right - pad.right, r.bottom - pad.bottom);
        if (item->GetFixedWidth())
            r.right = r.left + item->GetFixedWidth();
        if (item->GetFixedHeight())
            r.bottom = r.top + item->GetFixedHeight();
        item->SetPos(r);
    }
}

void CContainerUI::DoPaint(CDC& dc)
{
    CControlUI::DoPaint(dc);
    // Children paint after the container's own background in the order added, so later children
    // lie on top.
    for (auto& item : m_items)
        item->Paint(dc);
}

CControlUI* CContainerUI::FindControlAt(CPoint point)
{
    if (!IsVisible() || !m_rect.PtInRect(point))
        return nullptr;
    // Searched from last to first so the child painted on top wins; a point inside the container
    // but on no child returns the container.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        if (CControlUI* found = (*it)->FindControlAt(point))
            return found;
    return this;
}

CControlUI* CContainerUI::FindControl(const std::wstring& name)
{
    if (m_name == name)
        return this;
    // Depth-first in order added; the first match is returned.
    for (auto& item : m_items)
        if (CControlUI* found = item->FindControl(name))
            return found;
    return nullptr;
}

namespace {

// Lays children out one after another along one axis: fixed sizes (with their padding) as given,
// the rest shared equally among the children without a fixed size. Hidden children take nothing;
// floating ones are placed by the caller.
struct Axis {
    // "Along" is the layout direction and "cross" the other; vertical swaps which CRect sides each
    // accessor reads.
    bool vertical;
    int Fixed(const CControlUI& c) const { return vertical ? c.GetFixedHeight() : c.GetFixedWidth(); }
    int CrossFixed(const CControlUI& c) const { return vertical ? c.GetFixedWidth() : c.GetFixedHeight(); }
    int Before(const CRect& pad) const { return vertical ? pad.top : pad.left; }
    int After(const CRect& pad) const { return vertical ? pad.bottom : pad.right; }
    int CrossBefore(const CRect& pad) const { return vertical ? pad.left : pad.top; }
    int CrossAfter(const CRect& pad) const { return vertical ? pad.right : pad.bottom; }
    int Start(const CRect& r) const { return vertical ? r.top : r.left; }
    int Length(const CRect& r) const { return vertical ? r.Height() : r.Width(); }
    int CrossStart(const CRect& r) const { return vertical ? r.left : r.top; }
    int CrossEnd(const CRect& r) const { return vertical ? r.right : r.bottom; }
    CRect Make(int along, int length, int cross, int crossEnd) const
    {
        // along and length become top and bottom for vertical, left and right otherwise.
        return vertical ? CRect(cross, along, crossEnd, along + length) : CRect(along, cross, along + length, crossEnd);
    }
};

} // namespace

// E.g. horizontal, inner width 100: A fixed 30 with left padding 5, B and C unsized. used is 35,
// rest 65, share 32, extra 1, so A spans 5..35, B 35..68, C 68..100.
void CContainerUI::LayoutAlong(const CRect& inner, bool vertical)
{
    const Axis axis{vertical};
    int used = 0, filling = 0;
    for (const auto& item : m_items) {
        // Hidden and floating children neither use room nor count among the unsized ones.
        if (!item->IsVisible() || item->IsFloat())
            continue;
        used += axis.Before(item->GetPadding()) + axis.After(item->GetPadding()) + axis.Fixed(*item);
        if (!axis.Fixed(*item))
            ++filling;
    }
    // When fixed sizes overflow, rest stays 0 and unsized children get zero length.
    const int rest = std::max(0, axis.Length(inner) - used);
    const int share = filling ? rest / filling : 0;
    // The remainder goes out one pixel each to the first unsized children.
    int extra = filling ? rest % filling : 0;
    int at = axis.Start(inner);
    for (auto& entry : m_items) {
        CControlUI* item = entry.get();
        if (item->IsFloat()) {
            PlaceFloat(item, inner);
            continue;
        }
        if (!item->IsVisible())
            continue;
        const CRect& pad = item->GetPadding();
        // The ternary only decrements extra for unsized children.
        const int length = axis.Fixed(*item) ? axis.Fixed(*item) : share + (extra-- > 0 ? 1 : 0);
        at += axis.Before(pad);
        const int cross = axis.CrossStart(inner) + axis.CrossBefore(pad);
        // A fixed cross size starts after the cross padding; otherwise the child stretches to the
        // inner edge minus its padding.
        const int crossEnd = axis.CrossFixed(*item) ? cross + axis.CrossFixed(*item) : axis.CrossEnd(inner) - axis.CrossAfter(pad);
        item->SetPos(axis.Make(at, length, cross, crossEnd));
        at += length + axis.After(pad);
    }
}

void CVerticalLayoutUI::LayoutChildren(const CRect& inner) { LayoutAlong(inner, true); }

void CHorizontalLayoutUI::LayoutChildren(const CRect& inner) { LayoutAlong(inner, false); }

// ---- Labels ----

void CLabelUI::PaintText(CDC& dc)
{
    if (m_text.empty())
        return;
    CRect r = m_rect;
    // The text colour is restored afterwards so later drawing on the same CDC is unaffected.
    dc.SetBkMode(TRANSPARENT);
    COLORREF old = dc.SetTextColor(m_textColour.colour);
    dc.DrawText(m_text, &r, m_textFormat);
    dc.SetTextColor(old);
}

// ---- Buttons ----

void CButtonUI::SetAttribute(const std::wstring& name, const std::wstring& value)
{
    // Unknown names fall through to the label, so text, colours and layout attributes still apply.
    if (name == L"normalimage")
        m_normalImage = value;
    else if (name == L"hotimage")
        m_hotImage = value;
    else if (name == L"pushedimage")
        m_pushedImage = value;
    else if (name == L"disabledimage")
        m_disabledImage = value;
    else
        CLabelUI::SetAttribute(name, value);
}

void CButtonUI::SetEnabled(bool enabled)
{
    // Clearing hot and pushed keeps a re-enabled button from showing a stale pressed or hovered
    // look.
    if (!enabled)
        m_hot = m_pushed = false;
    CLabelUI::SetEnabled(enabled);
}

void CButtonUI::DoEvent(const TEventUI& event)
{
    // A disabled button ignores all input, so it cannot become hot or pushed.
    if (!IsEnabled())
        return;
    switch (event.type) {
    case UIEventType::MouseEnter:
        m_hot = true;
        Invalidate();
        break;
    case UIEventType::MouseLeave:
        m_hot = false;
        Invalidate();
        break;
    case UIEventType::ButtonDown:
        m_pushed = true;
        Invalidate();
        break;
    case UIEventType::MouseMove:
        break;
    case UIEventType::ButtonUp: {
        // A click needs the press to have started on this button and the release to be inside it:
        // pressing, dragging out and releasing gives no click.
        bool click = m_pushed && m_rect.PtInRect(event.point) && IsVisible();
        // State is reset and repainted before notifying, so nothing touches members after
        // SendNotify.
        m_pushed = false;
        Invalidate();
        if (click && m_manager)
            m_manager->SendNotify(this, L"click"); // may be the last thing done with this control
        break;
    }
    }
}

void CButtonUI::PaintStatusImage(CDC& dc)
{
    // Disabled beats pushed, pushed beats hot; when the state image is empty or cannot be drawn,
    // the normal image is used.
    if (!IsEnabled()) {
        if (!m_disabledImage.empty() && DrawImage(dc, m_disabledImage))
            return;
    } else if (m_pushed) {
        if (!m_pushedImage.empty() && DrawImage(dc, m_pushedImage))
            return;
    } else if (m_hot) {
        if (!m_hotImage.empty() && DrawImage(dc, m_hotImage))
            return;
    }
    if (!m_normalImage.empty())
        DrawImage(dc, m_normalImage);
}

// ---- Sliders ----

void CSliderUI::SetAttribute(const std::wstring& name, const std::wstring& value)
{
    // An unreadable max gives 100 and step 1; the other numbers give 0.
    if (name == L"min")
        m_min = ParseInt(value, 0);
    else if (name == L"max")
        m_max = ParseInt(value, 100);
    else if (name == L"value")
        m_value = ParseInt(value, 0);
    else if (name == L"step")
        m_step = ParseInt(value, 1);
    else if (name == L"thumbsize") {
        if (auto s = ParseSize(value))
            m_thumbSize = *s;
    } else if (name == L"foreimage")
        m_foreImage = value;
    else if (name == L"thumbimage")
        m_thumbImage = value;
    else if (name == L"thumbhotimage")
        m_thumbHotImage = value;
    else
        CControlUI::SetAttribute(name, value);
}

void CSliderUI::SetValue(int value)
{
    // Values are stored unclamped; the thumb and fore image clamp only when drawing.
    if (value == m_value)
        return;
    m_value = value;
    Invalidate();
}

// E.g. width 200, thumb 20, range 0..100, value 50: travel 180, offset 90. Arithmetic is in long
// long so wide ranges do not overflow, and a non-positive span or travel keeps the thumb at the
// left.
CRect CSliderUI::GetThumbRect() const
{
    long long span = static_cast<long long>(m_max) - m_min;
    int travel = m_rect.Width() - m_thumbSize.cx;
    long long clamped = std::clamp<long long>(m_value, std::min(m_min, m_max), std::max(m_min, m_max));
    int offset = span > 0 && travel > 0 ? static_cast<int>((clamped - m_min) * travel / span) : 0;
    // The thumb is centred vertically in the control.
    int top = m_rect.top + (m_rect.Height() - m_thumbSize.cy) / 2;
    return CRect(m_rect.left + offset, top, m_rect.left + offset + m_thumbSize.cx, top + m_thumbSize.cy);
}

// Inverse of GetThumbRect: within half a thumb of either end snaps to min or max; e.g. left 0,
// width 200, thumb 20, range 0..100, x 100 gives (100-10)*100/180 = 50.
int CSliderUI::ValueFromPoint(CPoint point) const
{
    int half = m_thumbSize.cx / 2;
    if (point.x >= m_rect.right - half)
        return m_max;
    if (point.x <= m_rect.left + half)
        return m_min;
    long long travel = static_cast<long long>(m_rect.Width()) - m_thumbSize.cx;
    if (travel <= 0)
        return m_min;
    long long value = (static_cast<long long>(point.x) - m_rect.left - half) *
                          (static_cast<long long>(m_max) - m_min) / travel +
                      m_min;
    return static_cast<int>(value);
}

// The value follows the pointer while dragging, but "valuechanged" is sent only once, on release.
void CSliderUI::DoEvent(const TEventUI& event)
{
    if (!IsEnabled())
        return;
    switch (event.type) {
    case UIEventType::ButtonDown:
        m_dragging = true;
        SetValue(ValueFromPoint(event.point));
        break;
    case UIEventType::MouseMove:
        if (m_dragging)
            SetValue(ValueFromPoint(event.point));
        break;
    case UIEventType::ButtonUp:
        if (m_dragging) {
            m_dragging = false;
            SetValue(ValueFromPoint(event.point));
            if (m_manager)
                m_manager->SendNotify(this, L"valuechanged");
        }
        break;
    default:
        break;
    }
}

void CSliderUI::PaintStatusImage(CDC& dc)
{
    long long span = static_cast<long long>(m_max) - m_min;
    if (!m_foreImage.empty() && span > 0) {
        // span > 0 guarantees min < max here, as std::clamp requires.
        long long clamped = std::clamp<long long>(m_value, m_min, m_max);
        // The fore image fills a share of the full width, e.g. width 200 with value 25 of 0..100
        // gives 50.
        int width = static_cast<int>((clamped - m_min) * m_rect.Width() / span);
        if (width > 0) {
            wchar_t modify[96];
            std::swprintf(modify, std::size(modify), L"dest='0,0,%d,%d'", width, int(m_rect.Height()));
            DrawImage(dc, m_foreImage, modify);
        }
    }
    if (!m_thumbImage.empty()) {
        CRect thumb = GetThumbRect();
        wchar_t modify[96];
        // The thumb rectangle is made control-relative because DrawImage adds the control's origin
        // to dest.
        std::swprintf(modify, std::size(modify), L"dest='%d,%d,%d,%d'", int(thumb.left - m_rect.left),
                      int(thumb.top - m_rect.top), int(thumb.right - m_rect.left), int(thumb.bottom - m_rect.top));
        DrawImage(dc, m_thumbImage, modify);
    }
}

// ---- Hosted windows ----

void CWindowHostUI::SetHostedWindow(HWND hwnd)
{
    m_hosted = hwnd;
    ApplyToHosted();
}

void CWindowHostUI::ApplyToHosted()
{
    // A null handle or one that no longer names a window is left alone.
    if (!m_hosted || !::IsWindow(m_hosted))
        return;
    if (CWnd* window = CWnd::FromHandle(m_hosted)) {
        // A visible control with an empty rectangle leaves the window where it is.
        if (!m_rect.IsRectEmpty() || !IsVisible())
            window->SetWindowPos(nullptr, m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(),
                                 SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ::ShowWindow(m_hosted, IsVisible() ? SW_SHOWNA : SW_HIDE);
}

void CWindowHostUI::SetPos(const CRect& rect)
{
    // Each override updates the control first, then brings the hosted window in line.
    CControlUI::SetPos(rect);
    ApplyToHosted();
}

void CWindowHostUI::SetVisible(bool visible)
{
    CControlUI::SetVisible(visible);
    ApplyToHosted();
}

void CWindowHostUI::SetInternVisible(bool visible)
{
    CControlUI::SetInternVisible(visible);
    ApplyToHosted();
}

} // namespace melno::skin
