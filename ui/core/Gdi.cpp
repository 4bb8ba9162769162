/*
 * Maps a Windows-style drawing API onto cairo and Pango. CDC holds a cairo context over a surface
 * it does not own: a window surface passed to AttachSurface, or the surface of a CBitmap selected
 * into a memory DC. ApplyMatrix rebuilds the clip and translation whenever the surface, origin or
 * window origin changes. Every text call converts its wide string with ToUtf8, lays it out in
 * MakeLayout with the selected CFont's Pango description, and measures or paints the layout.
 * CBitmap and CImage own their cairo image surfaces; CImage fills its surface from the picture
 * decoder.
 */
#include "ui/core/Gdi.h"

#include "ui/core/Pictures.h"

#include <cairo.h>
#include <cmath>
#include <codecvt>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <pango/pangocairo.h>

namespace melno::ui {

std::string ToUtf8(const std::wstring& text)
{
    std::string out;
    // One byte per character covers the ASCII case; longer encodings grow the string.
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        // Each wchar_t is taken as one code point, so values past U+10FFFF and every surrogate
        // value become U+FFFD; a UTF-16 surrogate pair yields two U+FFFD.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        // E.g. U+00E9 takes the two-byte branch: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring FromUtf8(const std::string& text)
{
    std::wstring out;
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        // extra is the number of continuation bytes the lead announces: 110xxxxx gives 1, 1110xxxx
        // gives 2, 11110xxx gives 3. A stray continuation byte or a byte of 0xF8 and up gives -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        // A multi-byte sequence needs its last byte below size; the added 1 keeps this test from
        // ever firing for ASCII. E.g. size 3, lead at i = 2, extra 1: 3 >= 3, so one U+FFFD is
        // written and the next byte follows.
        if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) {
            out += L'\xFFFD';
            ++i;
            continue;
        }
        // 0x3F >> extra keeps the lead's payload bits: 5 bits for a two-byte, 4 for a three-byte
        // and 3 for a four-byte sequence.
        std::uint32_t c = extra == 0 ? b : (b & (0x3F >> extra));
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            auto n = static_cast<unsigned char>(text[i + k]);
            if ((n & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (n & 0x3F);
        }
        out += ok ? static_cast<wchar_t>(c) : L'\xFFFD';
        // On a bad continuation byte only the lead is consumed, so that byte is examined again as
        // a possible lead.
        i += ok ? extra + 1 : 1;
    }
    return out;
}

std::string MapFontFamily(const std::wstring& face)
{
    // The listed face names and an empty face map to one of two fixed families. Any other face is
    // kept first, followed by a comma and a fallback family, which Pango reads as a family list.
    if (face == L"宋体" || face == L"SimSun" || face == L"新宋体")
        return "Noto Serif CJK SC";
    if (face.empty() || face == L"微软雅黑" || face == L"Microsoft YaHei" || face == L"黑体")
        return "Noto Sans CJK SC";
    return ToUtf8(face) + ",Noto Sans CJK SC";
}

} // namespace melno::ui

using melno::ui::ToUtf8;

// Returns a fixed colour for each listed index and black for any other.
COLORREF GetSysColor(int index)
{
    switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    default: return RGB(0, 0, 0);
    }
}

static void SetSource(cairo_t* cr, COLORREF c)
{
    // Scales each COLORREF byte to cairo's 0..1 channel range.
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// ---- CBitmap ----

CBitmap::~CBitmap() { DeleteObject(); }

BOOL CBitmap::CreateCompatibleBitmap(CDC*, int width, int height)
{
    DeleteObject();
    // A side outside 1..16384 is refused; the bitmap stays empty after the DeleteObject above.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return FALSE;
    m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // On failure cairo returns an error surface rather than null, so the status is checked and
    // that surface is released.
    if (cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(m_surface);
        m_surface = nullptr;
        return FALSE;
    }
    m_size = {width, height};
    return TRUE;
}

void CBitmap::DeleteObject()
{
    if (m_surface)
        cairo_surface_destroy(m_surface);
    m_surface = nullptr;
    m_size = {};
}

// ---- CFont ----

CFont::~CFont() { DeleteObject(); }

BOOL CFont::CreateFont(int height, int weight, const std::wstring& face)
{
    DeleteObject();
    m_logFont = LOGFONT{};
    m_logFont.lfHeight = height;
    m_logFont.lfWeight = weight;
    // Copies at most 31 characters; the last slot, zeroed just above, stays the terminator.
    face.copy(m_logFont.lfFaceName, std::size(m_logFont.lfFaceName) - 1);
    m_description = pango_font_description_new();
    pango_font_description_set_family(m_description, melno::ui::MapFontFamily(face).c_str());
    // Height 0 means 12 pixels, a negative height takes its magnitude, and the result is at least
    // 1, scaled to Pango units. E.g. -16 gives 16 * PANGO_SCALE.
    pango_font_description_set_absolute_size(m_description, std::max(1, std::abs(height ? height : 12)) * PANGO_SCALE);
    // Weights of 600 and up map to bold; all others map to normal.
    pango_font_description_set_weight(m_description, weight >= 600 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    return TRUE;
}

// E.g. 90 tenths of a point gives 90 * 4 / 30 = 12 pixels at weight 400; tiny sizes floor at 1
// pixel.
BOOL CFont::CreatePointFont(int pointTenths, const std::wstring& face)
{
    // 96 pixels per inch: a point is 4/3 pixel.
    return CreateFont(std::max(1, pointTenths * 4 / 30), 400, face);
}

BOOL CFont::CreateFontIndirect(const LOGFONT* font)
{
    if (!font)
        return FALSE;
    // The face may fill all 32 slots with no terminator, so its length is bounded by the array
    // size.
    std::wstring face(font->lfFaceName, wcsnlen(font->lfFaceName, std::size(font->lfFaceName)));
    // A zero weight becomes normal. The underline flag is copied after CreateFont because
    // CreateFont zeroes m_logFont.
    CreateFont(font->lfHeight, font->lfWeight ? font->lfWeight : 400, face);
    m_logFont.lfUnderline = font->lfUnderline;
    return TRUE;
}

int CFont::GetLogFont(LOGFONT* font) const
{
    // A font never created, or already deleted, returns 0 and leaves *font untouched.
    if (!font || !m_description)
        return 0;
    *font = m_logFont;
    return sizeof(LOGFONT);
}

void CFont::DeleteObject()
{
    m_logFont = LOGFONT{};
    if (m_description)
        pango_font_description_free(m_description);
    m_description = nullptr;
}

// ---- CDC ----

CDC::~CDC() { Reset(); }

void CDC::Reset()
{
    // Only the context is owned; the surface and bitmap pointers are just forgotten.
    if (m_cr)
        cairo_destroy(m_cr);
    m_cr = nullptr;
    m_surface = nullptr;
    m_bitmap = nullptr;
}

void CDC::AttachSurface(cairo_surface_t* surface, CPoint origin, CRect clip)
{
    Reset();
    m_memory = false;
    m_surface = surface;
    m_origin = origin;
    m_windowOrg = {};
    m_clip = clip;
    m_cr = cairo_create(surface);
    ApplyMatrix();
}

void CDC::ApplyMatrix()
{
    if (!m_cr)
        return;
    // The clip and matrix are rebuilt from scratch. The clip is set under the identity matrix, so
    // it stays in device pixels. The translation to DeviceOrigin comes after the clip, e.g. origin
    // (10,20) with window origin (0,5) puts logical (0,0) at device (10,15).
    cairo_reset_clip(m_cr);
    cairo_identity_matrix(m_cr);
    if (!m_clip.IsRectEmpty()) {
        cairo_rectangle(m_cr, m_clip.left, m_clip.top, m_clip.Width(), m_clip.Height());
        cairo_clip(m_cr);
    } else if (!m_memory) {
        // A window DC with an empty clip draws nothing; a memory DC with an empty clip stays
        // unclipped.
        cairo_rectangle(m_cr, 0, 0, 0, 0);
        cairo_clip(m_cr);
    }
    CPoint d = DeviceOrigin();
    cairo_translate(m_cr, d.x, d.y);
}

BOOL CDC::CreateCompatibleDC(CDC*)
{
    // No context exists until a bitmap is selected, so until then the drawing calls return early.
    Reset();
    m_memory = true;
    m_origin = {};
    m_windowOrg = {};
    m_clip = {};
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    Reset();
    return TRUE;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    CBitmap* old = m_bitmap;
    // The old context drew onto the previous bitmap's surface, so it is destroyed. A null or empty
    // bitmap leaves the DC without a context. A valid bitmap sets the clip to the whole bitmap.
    if (m_cr)
        cairo_destroy(m_cr);
    m_cr = nullptr;
    m_surface = nullptr;
    m_bitmap = bitmap;
    if (bitmap && bitmap->Surface()) {
        m_surface = bitmap->Surface();
        m_cr = cairo_create(m_surface);
        m_clip = CRect(0, 0, bitmap->GetSize().cx, bitmap->GetSize().cy);
        ApplyMatrix();
    }
    return old;
}

CFont* CDC::SelectObject(CFont* font)
{
    CFont* old = m_font;
    // Only the pointer is kept; the font must outlive its use in this DC.
    m_font = font;
    return old;
}

int CDC::GetClipBox(RECT* rect) const
{
    // The device clip shifted back by DeviceOrigin gives logical coordinates. The result is 1 for
    // an empty box and 2 for a rectangle, as Win32's NULLREGION and SIMPLEREGION.
    CPoint d = DeviceOrigin();
    CRect r = m_clip;
    r.OffsetRect(-d.x, -d.y);
    *rect = r;
    return r.IsRectEmpty() ? 1 : 2;
}

CPoint CDC::SetWindowOrg(int x, int y)
{
    CPoint old = m_windowOrg;
    m_windowOrg = {x, y};
    ApplyMatrix();
    return old;
}

COLORREF CDC::SetTextColor(COLORREF colour) { return std::exchange(m_textColour, colour); }
COLORREF CDC::SetBkColor(COLORREF colour) { return std::exchange(m_bkColour, colour); }
int CDC::SetBkMode(int mode) { return std::exchange(m_bkMode, mode); }

void CDC::FillSolidRect(const RECT& r, COLORREF colour)
{
    if (!m_cr)
        return;
    cairo_save(m_cr);
    // SOURCE replaces the pixels, alpha included, instead of blending over them.
    cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    SetSource(m_cr, colour);
    cairo_rectangle(m_cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(m_cr);
    cairo_restore(m_cr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour)
{
    FillSolidRect(CRect(x, y, x + cx, y + cy), colour);
}

void CDC::Draw3dRect(const RECT& r, COLORREF topLeft, COLORREF bottomRight)
{
    int w = r.right - r.left, h = r.bottom - r.top;
    // The top and left edges stop one pixel short, so the bottom-right colour owns the top-right
    // and bottom-left corners. E.g. a 10x5 rect gets a 9-wide top row, a 4-high left column, and a
    // full right column and bottom row.
    FillSolidRect(r.left, r.top, w - 1, 1, topLeft);
    FillSolidRect(r.left, r.top, 1, h - 1, topLeft);
    FillSolidRect(r.right - 1, r.top, 1, h, bottomRight);
    FillSolidRect(r.left, r.bottom - 1, w, 1, bottomRight);
}

void CDC::DrawFocusRect(const RECT& r)
{
    if (!m_cr)
        return;
    cairo_save(m_cr);
    double dash = 1.0;
    cairo_set_dash(m_cr, &dash, 1, 0);
    cairo_set_line_width(m_cr, 1);
    SetSource(m_cr, 0);
    // Half-pixel offsets put the one-pixel stroke on pixel centres over the rect's outermost
    // pixels; the dash of 1 alternates single pixels in black.
    cairo_rectangle(m_cr, r.left + 0.5, r.top + 0.5, r.right - r.left - 1, r.bottom - r.top - 1);
    cairo_stroke(m_cr);
    cairo_restore(m_cr);
}

CPoint CDC::MoveTo(int x, int y) { return std::exchange(m_penPosition, CPoint(x, y)); }

BOOL CDC::LineTo(int x, int y, COLORREF colour)
{
    if (!m_cr)
        return FALSE;
    // Axis-aligned lines are the only ones the windows draw: fill the pixels between the points,
    // the end point excluded.
    CPoint from = m_penPosition;
    m_penPosition = {x, y};
    // E.g. (2,3) to (6,3) fills row 3 at x 2..5.
    if (from.x == x)
        FillSolidRect(x, std::min(from.y, y), 1, std::abs(y - from.y), colour);
    else if (from.y == y)
        FillSolidRect(std::min(from.x, x), y, std::abs(x - from.x), 1, colour);
    else {
        // Other lines are stroked one pixel wide through the pixel centres of both points.
        cairo_save(m_cr);
        SetSource(m_cr, colour);
        cairo_set_line_width(m_cr, 1);
        cairo_move_to(m_cr, from.x + 0.5, from.y + 0.5);
        cairo_line_to(m_cr, x + 0.5, y + 0.5);
        cairo_stroke(m_cr);
        cairo_restore(m_cr);
    }
    return TRUE;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD)
{
    if (!m_cr || !source || !source->m_surface || width <= 0 || height <= 0)
        return FALSE;
    CPoint sd = source->DeviceOrigin();
    cairo_surface_t* from = source->m_surface;
    cairo_surface_t* copy = nullptr;
    // The source point becomes device pixels of the source surface through the source DC's own
    // DeviceOrigin.
    int fromX = sx + sd.x, fromY = sy + sd.y;
    // The aside copy holds the width x height block starting at the source point, so overlapping
    // source and destination read the pixels as they were before the paint.
    if (from == m_surface) {
        // Copying within one surface: take the source pixels aside first.
        copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* c = cairo_create(copy);
        cairo_set_source_surface(c, from, -fromX, -fromY);
        cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
        cairo_paint(c);
        cairo_destroy(c);
        from = copy;
        fromX = fromY = 0;
    }
    cairo_save(m_cr);
    cairo_rectangle(m_cr, x, y, width, height);
    cairo_clip(m_cr);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    // Offsetting the source by x - fromX lines the source point up with (x, y); the clip limits
    // the paint to the destination block.
    cairo_set_source_surface(m_cr, from, x - fromX, y - fromY);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
    if (copy)
        cairo_surface_destroy(copy);
    return TRUE;
}

void CDC::DrawSurface(cairo_surface_t* surface, const RECT& d, bool opaque)
{
    if (!m_cr || !surface)
        return;
    int sw = cairo_image_surface_get_width(surface), sh = cairo_image_surface_get_height(surface);
    int dw = d.right - d.left, dh = d.bottom - d.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    // Marking the surface dirty tells cairo its pixels may have been written directly, as GetBits
    // allows.
    cairo_surface_mark_dirty(surface);
    cairo_save(m_cr);
    cairo_rectangle(m_cr, d.left, d.top, dw, dh);
    cairo_clip(m_cr);
    cairo_translate(m_cr, d.left, d.top);
    // The whole surface is scaled onto dest, e.g. 16x16 into 32x24 scales by 2 and 1.5.
    cairo_scale(m_cr, double(dw) / sw, double(dh) / sh);
    cairo_set_source_surface(m_cr, surface, 0, 0);
    // Equal sizes use nearest sampling, so pixels copy exactly; other sizes interpolate. PAD
    // repeats the edge pixels so the borders do not fade into transparency.
    cairo_pattern_set_filter(cairo_get_source(m_cr), (sw == dw && sh == dh) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(m_cr), CAIRO_EXTEND_PAD);
    // Opaque pictures replace the destination; the others blend with their alpha.
    cairo_set_operator(m_cr, opaque ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
}

std::uint32_t CDC::GetPixelArgb(int x, int y) const
{
    // Only image surfaces expose pixel memory; other surfaces, and points outside the surface,
    // read as 0.
    if (!m_surface || cairo_surface_get_type(m_surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return 0;
    CPoint d = DeviceOrigin();
    int px = x + d.x, py = y + d.y;
    // Flushing makes pending drawing reach memory before the read.
    cairo_surface_flush(m_surface);
    int w = cairo_image_surface_get_width(m_surface), h = cairo_image_surface_get_height(m_surface);
    if (px < 0 || py < 0 || px >= w || py >= h)
        return 0;
    auto* row = cairo_image_surface_get_data(m_surface) + py * cairo_image_surface_get_stride(m_surface);
    // Cairo stores ARGB32 pixels as native-endian 32-bit words, so one uint32 read gives
    // 0xAARRGGBB.
    return reinterpret_cast<const std::uint32_t*>(row)[px];
}

static PangoLayout* MakeLayout(cairo_t* cr, CFont* font, const std::wstring& text)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // The default description is built once and kept for the program's life. It is used whenever
    // no font, or an uncreated font, is selected.
    static PangoFontDescription* s_default = pango_font_description_from_string("Noto Sans CJK SC 9");
    pango_layout_set_font_description(layout, font && font->Description() ? font->Description() : s_default);
    // The layout takes its own reference to the attribute list, so the local reference is released
    // right away.
    if (font && font->Description() && font->IsUnderline()) {
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
    }
    std::string utf8 = ToUtf8(text);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    return layout;
}

CSize CDC::GetTextExtent(const std::wstring& text)
{
    cairo_t* cr = m_cr;
    cairo_surface_t* scratch = nullptr;
    // A DC with no context measures on a 1x1 scratch surface, freed afterwards. The result is the
    // whole layout's pixel size, height included.
    if (!cr) {
        scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cr = cairo_create(scratch);
    }
    PangoLayout* layout = MakeLayout(cr, m_font, text);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    if (scratch) {
        cairo_destroy(cr);
        cairo_surface_destroy(scratch);
    }
    return {w, h};
}

void CDC::PaintLayout(PangoLayout* layout, int x, int y)
{
    if (m_bkMode == OPAQUE) {
        int tw = 0, th = 0;
        pango_layout_get_pixel_size(layout, &tw, &th);
        SetSource(m_cr, m_bkColour);
        cairo_rectangle(m_cr, x, y, tw, th);
        cairo_fill(m_cr);
    }
    SetSource(m_cr, m_textColour);
    // move_to sets the layout's top-left corner.
    cairo_move_to(m_cr, x, y);
    pango_cairo_show_layout(m_cr, layout);
}

int CDC::DrawText(const std::wstring& text, RECT* rect, UINT format)
{
    if (!m_cr || !rect)
        return 0;
    PangoLayout* layout = MakeLayout(m_cr, m_font, text);
    int width = rect->right - rect->left, height = rect->bottom - rect->top;
    // Only multi-line word-break text wraps, at the rect's width; other text is laid out at its
    // natural width.
    if (!(format & DT_SINGLELINE) && (format & DT_WORDBREAK)) {
        pango_layout_set_width(layout, width * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    int x = rect->left, y = rect->top;
    // E.g. a 100-wide rect and 40-wide text: centred x = left + 30, right-aligned x = right - 40.
    // Text wider than the rect gets a negative offset and is clipped by the rect.
    if (format & DT_CENTER)
        x = rect->left + (width - tw) / 2;
    else if (format & DT_RIGHT)
        x = rect->right - tw;
    // Vertical centring and bottom alignment apply only to single-line text; other text starts at
    // the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (height - th) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - th;
    }
    cairo_save(m_cr);
    cairo_rectangle(m_cr, rect->left, rect->top, width, height);
    cairo_clip(m_cr);
    PaintLayout(layout, x, y);
    cairo_restore(m_cr);
    g_object_unref(layout);
    // Returns the laid-out text height in pixels.
    return th;
}

BOOL CDC::TextOut(int x, int y, const std::wstring& text)
{
    if (!m_cr)
        return FALSE;
    PangoLayout* layout = MakeLayout(m_cr, m_font, text);
    cairo_save(m_cr);
    PaintLayout(layout, x, y);
    cairo_restore(m_cr);
    g_object_unref(layout);
    return TRUE;
}

BOOL CDC::DrawDisabledText(int x, int y, const std::wstring& text)
{
    COLORREF old = m_textColour;
    // Transparent mode keeps the second pass from painting a box over the first; the colour and
    // mode are restored afterwards.
    int oldMode = SetBkMode(TRANSPARENT);
    m_textColour = GetSysColor(COLOR_BTNHIGHLIGHT);
    TextOut(x + 1, y + 1, text);
    m_textColour = GetSysColor(COLOR_BTNSHADOW);
    TextOut(x, y, text);
    m_textColour = old;
    SetBkMode(oldMode);
    return TRUE;
}

// ---- CImage ----

CImage::~CImage() { Destroy(); }

void CImage::Destroy()
{
    if (m_surface)
        cairo_surface_destroy(m_surface);
    m_surface = nullptr;
    m_width = m_height = m_bitsPerPixel = 0;
}

BOOL CImage::Create(int width, int height, int bitsPerPixel)
{
    Destroy();
    // Only 24 and 32 bits per pixel are accepted, and a side above 16384 is refused.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || (bitsPerPixel != 24 && bitsPerPixel != 32))
        return FALSE;
    // RGB24 still uses four bytes a pixel with the top byte unused, so both depths share one
    // layout.
    m_surface = cairo_image_surface_create(bitsPerPixel == 32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(m_surface);
        m_surface = nullptr;
        return FALSE;
    }
    m_width = width;
    m_height = height;
    m_bitsPerPixel = bitsPerPixel;
    return TRUE;
}

long CImage::Load(const std::wstring& path)
{
    Destroy();
    // Four bytes a pixel at the most, and what compression leaves: more is no picture we take.
    constexpr std::size_t kMaxFileBytes = static_cast<std::size_t>(kMaxPixels) * 4;
    // An empty optional returns -1, leaving the image empty after Destroy.
    std::optional<std::vector<std::uint8_t>> bytes = melno::ui::ReadFileBytes(ToUtf8(path), kMaxFileBytes);
    if (!bytes)
        return -1;
    return LoadFromMemory(bytes->data(), bytes->size());
}

long CImage::LoadFromMemory(const void* data, std::size_t size)
{
    // Ties the class limit to the decoder's limit at compile time.
    static_assert(kMaxPixels == melno::ui::kMaxPicturePixels);
    Destroy();
    std::optional<melno::ui::DecodedPicture> picture =
        melno::ui::DecodePicture(static_cast<const std::uint8_t*>(data), size);
    // A decoder or surface failure returns -1. The picture's alpha flag chooses 32 or 24 bits.
    if (!picture || !Create(picture->width, picture->height, picture->alpha ? 32 : 24))
        return -1;
    cairo_surface_flush(m_surface);
    auto* rows = cairo_image_surface_get_data(m_surface);
    const int stride = cairo_image_surface_get_stride(m_surface);
    // Decoded rows are packed width * 4 bytes apart, while the surface stride may be wider, so the
    // rows are copied one at a time. E.g. width 3 copies 12 bytes to each stride-spaced row.
    const std::size_t rowBytes = static_cast<std::size_t>(m_width) * 4;
    for (int y = 0; y < m_height; ++y)
        std::memcpy(rows + static_cast<std::size_t>(y) * stride, picture->bgra.data() + y * rowBytes, rowBytes);
    cairo_surface_mark_dirty(m_surface);
    return 0;
}

int CImage::GetPitch() const { return m_surface ? cairo_image_surface_get_stride(m_surface) : 0; }

void* CImage::GetBits()
{
    if (!m_surface)
        return nullptr;
    // Flushing puts pending cairo drawing into memory before the caller touches the bytes.
    cairo_surface_flush(m_surface);
    return cairo_image_surface_get_data(m_surface);
}

void* CImage::GetPixelAddress(int x, int y)
{
    if (!m_surface || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return nullptr;
    // Both depths use four bytes a pixel, e.g. (2,1) with pitch 16 is 16 + 8 bytes into the bits.
    // Points outside the picture give null.
    return static_cast<unsigned char*>(GetBits()) + y * GetPitch() + x * 4;
}

void PremultiplyAlpha(CImage* image)
{
    if (!image || image->IsNull() || image->GetBPP() != 32 || image->GetWidth() <= 0)
        return;
    for (int x = 0; x < image->GetWidth(); ++x) {
        for (int y = 0; y < image->GetHeight(); ++y) {
            auto* pixel = static_cast<std::uint8_t*>(image->GetPixelAddress(x, y));
            unsigned alpha = pixel[3];
            // E.g. blue 200 at alpha 128 becomes 200 * 128 / 255 = 100; the alpha byte itself is
            // unchanged.
            pixel[0] = static_cast<std::uint8_t>(pixel[0] * alpha / 255);
            pixel[1] = static_cast<std::uint8_t>(pixel[1] * alpha / 255);
            pixel[2] = static_cast<std::uint8_t>(pixel[2] * alpha / 255);
        }
    }
}

BOOL CImage::Draw(CDC* dc, const RECT& dest) const
{
    if (!m_surface || !dc || !dc->IsValid())
        return FALSE;
    // 24-bit pictures replace the destination pixels; 32-bit pictures composite with their alpha.
    dc->DrawSurface(m_surface, dest, m_bitsPerPixel != 32);
    return TRUE;
}
