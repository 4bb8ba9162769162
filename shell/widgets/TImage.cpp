/*
 * Loads skin pictures premultiplied and buffers drawing off screen. TMemoryDC draws into a bitmap
 * that covers the target's clip box and copies it back once. CopyBackground keeps a snapshot of a
 * DC's pixels for later redraws.
 */
#include "shell/widgets/TImage.h"

#include <cstdint>

long TImage::Load(std::wstring path)
{
    if (path.empty())
        return 0;
    long result = CImage::Load(path);
    // Only a successful 32-bit load is premultiplied; a 24-bit picture has no alpha to apply.
    if (result == 0 && GetBPP() == 32)
        PremultiplyAlpha(this);
    return result;
}

TMemoryDC::TMemoryDC(CDC* target) : m_target(target)
{
    if (!target || !target->IsValid())
        return;
    target->GetClipBox(&m_clipBox);
    CreateCompatibleDC(target);
    if (!m_bitmap.CreateCompatibleBitmap(target, m_clipBox.Width(), m_clipBox.Height()))
        return;
    m_oldBitmap = SelectObject(&m_bitmap);
    // Shifts the origin so that a point drawn at the clip box's top-left corner lands on the
    // bitmap's first pixel.
    SetWindowOrg(m_clipBox.left, m_clipBox.top);
}

TMemoryDC::~TMemoryDC() { Flush(); }

void TMemoryDC::Flush()
{
    if (m_flushed || !m_target || m_bitmap.IsNull())
        return;
    // This is set before copying, so the destructor's Flush after an explicit Flush copies nothing
    // a second time.
    m_flushed = true;
    m_target->BitBlt(m_clipBox.left, m_clipBox.top, m_clipBox.Width(), m_clipBox.Height(), this, m_clipBox.left,
                     m_clipBox.top, SRCCOPY);
    SelectObject(m_oldBitmap);
}

bool CopyBackground(CDC* source, const CRect& client, CDC& copy, CBitmap& bitmap)
{
    copy.CreateCompatibleDC(source);
    if (!bitmap.CreateCompatibleBitmap(source, client.Width(), client.Height()))
        return false;
    copy.SelectObject(&bitmap);
    copy.BitBlt(0, 0, client.Width(), client.Height(), source, 0, 0, SRCCOPY);
    return true;
}
