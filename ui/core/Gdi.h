#pragma once
// Drawing for the window kit: device contexts over cairo surfaces, bitmaps, fonts and images.
// A CDC draws in logical coordinates that the kit maps onto a surface (a top-level window's back
// buffer, or a memory bitmap). UI thread only, like the windows that own the surfaces.
#include "ui/core/WinDefs.h"

#include <cstddef>
#include <memory>
#include <string>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoLayout PangoLayout;

namespace melno::ui {
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);
// The Chinese font names the windows ask for map to the CJK fonts installed with the program.
std::string MapFontFamily(const std::wstring& face);
}

// An off-screen picture selected into a memory DC. Owns an ARGB32 cairo surface.
class CBitmap {
public:
    CBitmap() = default;
    ~CBitmap();
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;
    BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
    void DeleteObject();
    bool IsNull() const { return m_surface == nullptr; }
    cairo_surface_t* Surface() const { return m_surface; }
    CSize GetSize() const { return m_size; }

private:
    cairo_surface_t* m_surface = nullptr;
    CSize m_size;
};

// A font described by its height, weight, underline and face (the fields the windows set).
struct LOGFONT {
    int lfHeight = 0; // pixels; 0 for the default height
    int lfWeight = 0; // 0 or 400 normal, 700 bold
    BYTE lfUnderline = 0;
    wchar_t lfFaceName[32]{};
};

class CFont {
public:
    CFont() = default;
    ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;
    // Height in pixels (negative values are taken as their magnitude), weight 400 normal, 700 bold.
    BOOL CreateFont(int height, int weight, const std::wstring& face);
    BOOL CreatePointFont(int pointTenths, const std::wstring& face);
    void DeleteObject();
    bool IsNull() const { return m_description == nullptr; }
    PangoFontDescription* Description() const { return m_description; }
    // Fonts from a description; an underlined font underlines every text drawn with it.
    BOOL CreateFontIndirect(const LOGFONT* font);
    int GetLogFont(LOGFONT* font) const;
    bool IsUnderline() const { return m_logFont.lfUnderline != 0; }

private:
    PangoFontDescription* m_description = nullptr;
    LOGFONT m_logFont;
};

class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // A DC drawing on `surface`, logical (0,0) at device `origin`, limited to `clip` (device).
    void AttachSurface(cairo_surface_t* surface, CPoint origin, CRect clip);
    // A memory DC: it draws into the bitmap selected into it.
    BOOL CreateCompatibleDC(CDC* other);
    BOOL DeleteDC();
    bool IsValid() const { return m_cr != nullptr; }
    cairo_t* Cairo() const { return m_cr; }
    cairo_surface_t* Surface() const { return m_surface; }

    CBitmap* SelectObject(CBitmap* bitmap);
    CFont* SelectObject(CFont* font);
    CFont* GetCurrentFont() const { return m_font; }

    // The visible part of the DC, in logical coordinates.
    int GetClipBox(RECT* rect) const;
    CPoint SetWindowOrg(int x, int y);
    CPoint GetWindowOrg() const { return m_windowOrg; }
    bool IsPrinting() const { return false; }

    COLORREF SetTextColor(COLORREF colour);
    COLORREF GetTextColor() const { return m_textColour; }
    COLORREF SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const { return m_bkColour; }
    int SetBkMode(int mode);

    void FillSolidRect(const RECT& rect, COLORREF colour);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF colour);
    void Draw3dRect(const RECT& rect, COLORREF topLeft, COLORREF bottomRight);
    void FrameRect(const RECT& rect, COLORREF colour) { Draw3dRect(rect, colour, colour); }
    void DrawFocusRect(const RECT& rect);
    CPoint MoveTo(int x, int y);
    BOOL LineTo(int x, int y, COLORREF colour = 0);
    // Copies pixels from `source` (logical sx, sy there) to (x, y) here, replacing what was there.
    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop = SRCCOPY);
    // Composites a premultiplied ARGB32 (or RGB24) surface stretched over `dest`.
    void DrawSurface(cairo_surface_t* surface, const RECT& dest, bool opaque);
    // Reads one pixel as 0xAARRGGBB (premultiplied), logical coordinates.
    std::uint32_t GetPixelArgb(int x, int y) const;

    CSize GetTextExtent(const std::wstring& text);
    int DrawText(const std::wstring& text, RECT* rect, UINT format);
    BOOL TextOut(int x, int y, const std::wstring& text);
    // The disabled (embossed) look of a caption: a highlight copy one pixel down-right, then shadow.
    BOOL DrawDisabledText(int x, int y, const std::wstring& text);

protected:
    void Reset();
    void ApplyMatrix();
    CPoint DeviceOrigin() const { return {m_origin.x - m_windowOrg.x, m_origin.y - m_windowOrg.y}; }

    cairo_t* m_cr = nullptr;
    cairo_surface_t* m_surface = nullptr; // not owned
    CPoint m_origin;
    CPoint m_windowOrg;
    CRect m_clip; // device
    bool m_memory = false;
    CBitmap* m_bitmap = nullptr;
    CFont* m_font = nullptr;
    COLORREF m_textColour = 0;
    COLORREF m_bkColour = 0xFFFFFF;
    int m_bkMode = OPAQUE;
    CPoint m_penPosition;

private:
    // Paints a laid-out text at (x, y) in the text colour, over a box of the background colour in
    // OPAQUE mode. The caller saves and restores the cairo state.
    void PaintLayout(PangoLayout* layout, int x, int y);
};

// The picture type the skin code holds: a pixel buffer with its bit depth. 32-bit pictures keep the
// bytes they were loaded with (colour unpremultiplied until someone premultiplies them, as the
// drawing expects); 24-bit pictures draw opaque. Pixels are B, G, R, A in memory.
class CImage {
public:
    CImage() = default;
    virtual ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Pictures above this many pixels are refused from their header.
    static constexpr long long kMaxPixels = 40'000'000;
    // Loads a PNG, JPEG, BMP, GIF (its first frame) or ICO picture, its type told by its first
    // bytes (others are refused), as 32 bits per pixel when it has alpha and 24 otherwise, bytes
    // B, G, R, A not premultiplied. Returns 0 on success, a negative code otherwise (the image stays
    // empty): for a file that cannot be read, a refused type, a picture above kMaxPixels or data
    // cut short.
    long Load(const std::wstring& path);
    long LoadFromMemory(const void* data, std::size_t size);
    BOOL Create(int width, int height, int bitsPerPixel);
    void Destroy();
    bool IsNull() const { return m_surface == nullptr; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetBPP() const { return m_bitsPerPixel; }
    int GetPitch() const;
    void* GetBits();
    void* GetPixelAddress(int x, int y);
    // Draws the picture stretched over `dest` (per-pixel alpha for 32-bit pictures).
    BOOL Draw(CDC* dc, const RECT& dest) const;
    BOOL Draw(CDC* dc, int x, int y) const { return Draw(dc, CRect(x, y, x + m_width, y + m_height)); }
    cairo_surface_t* Surface() const { return m_surface; }

private:
    cairo_surface_t* m_surface = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_bitsPerPixel = 0;
};

// Premultiplies every pixel of a 32-bit picture in place: each colour byte c becomes c * a / 255
// (integer division). Pictures of other depths, empty pictures and zero-width ones are left alone.
void PremultiplyAlpha(CImage* image);
