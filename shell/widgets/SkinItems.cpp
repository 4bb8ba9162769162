/*
 * Window-less button and check items. The button keeps a three-value state (normal, hover,
 * pressed) that pointer moves and clicks drive, and it repaints only its own rectangle in the
 * owner. The check item flips a flag on a click in its box or label and reports its identifier.
 * Every repaint first checks that the owner window still exists.
 */
#include "shell/widgets/SkinItems.h"

#include "shell/widgets/TImage.h"
#include "ui/core/Kit.h"

#include <cstdint>

// The three pictures are released here, when the item goes away.
TSkinButtonItem::~TSkinButtonItem()
{
    m_normal.Destroy();
    m_hover.Destroy();
    m_pressed.Destroy();
}

// A picture whose Load fails stays null, and StateImage may then return a null picture that Draw
// skips.
void TSkinButtonItem::LoadImages(const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed)
{
    std::pair<const wchar_t*, CImage*> items[] = {{normal, &m_normal}, {hover, &m_hover}, {pressed, &m_pressed}};
    for (auto& [path, image] : items) {
        if (!path)
            continue;
        // Load returns 0 on success; only 32-bit pictures have an alpha channel to premultiply.
        if (image->Load(path) == 0 && image->GetBPP() == 32)
            PremultiplyAlpha(image);
    }
}

void TSkinButtonItem::OnMouseMove(CPoint point)
{
    if (!m_visible || !m_enabled)
        return;
    if (m_rect.PtInRect(point)) {
        // Invalidates only on the normal-to-hover change; a pressed item stays pressed while the
        // pointer moves inside it.
        if (m_state == 0) {
            m_state = 1;
            Invalidate();
        }
        // Fires on every move inside the rectangle, in any state, so the pressed item keeps
        // reporting hover.
        m_hoverEvent.Fire(&point);
    } else if (m_state != 0) {
        m_state = 0;
        Invalidate();
    }
}

bool TSkinButtonItem::OnClick(CPoint point)
{
    if (!m_visible || !m_enabled || !m_rect.PtInRect(point))
        return false;
    // Repaints only when the state changes, but the click event fires on every accepted click.
    if (m_state != 2) {
        m_state = 2;
        Invalidate();
    }
    m_clickEvent.Fire(&point);
    return true;
}

void TSkinButtonItem::Invalidate()
{
    // The owner may already be destroyed; IsWindow keeps InvalidateRect away from a dead handle.
    if (IsWindow(m_owner))
        InvalidateRect(m_owner, &m_rect, FALSE);
}

CImage& TSkinButtonItem::StateImage() { return m_state == 2 ? m_pressed : m_state == 1 ? m_hover : m_normal; }

void TSkinButtonItem::Draw(CImage& image, CDC* dc)
{
    if (!m_visible || !m_owner || image.IsNull())
        return;
    // A picture that fails to draw is destroyed, so later calls stop at the IsNull test.
    if (!image.Draw(dc, m_rect))
        image.Destroy();
}

bool TSkinCheckItem::OnClick(CPoint point)
{
    // Unlike the button, visibility and enablement are not checked: any click in either rectangle
    // toggles.
    if (!m_boxRect.PtInRect(point) && !m_labelRect.PtInRect(point))
        return false;
    m_checked = !m_checked;
    // The identifier travels as a pointer-sized integer, not as a pointer to it, so receivers cast
    // the argument back to an integer.
    m_toggleEvent.Fire(reinterpret_cast<void*>(static_cast<std::intptr_t>(m_id)));
    // Only the box is repainted, because the label does not change with the check.
    if (IsWindow(m_owner))
        InvalidateRect(m_owner, &m_boxRect, FALSE);
    return true;
}
