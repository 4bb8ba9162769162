// Repaints a skinned dialog (a background picture with cut-out corners, five more pictures, a line
// of text, a colour-keyed child showing one of the pictures, and the window's shape from its colour
// key) and prints the time per repaint as a ratio to a bare cairo paint of the same six pictures
// onto a surface of the same size, in the same run. Target: a ratio of at most 2.
// The pictures are drawn by the bench, written as PNG files and loaded with TImage.
//   melno_ui_skin_paint_bench
#include "shell/widgets/TImage.h"
#include "ui/core/Kit.h"

#include <cairo.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 720, kHeight = 480;
constexpr int kRounds = 20, kRepaints = 100;
constexpr COLORREF kCorner = RGB(255, 0, 255); // the dialog's colour key
constexpr COLORREF kChildKey = RGB(255, 255, 255);

struct Picture {
    const char* name;
    CRect at; // where the dialog draws it
};
// Background, title bar, three buttons and the picture the keyed child shows.
const Picture kPictures[] = {
    {"background.png", CRect(0, 0, kWidth, kHeight)}, {"title.png", CRect(0, 0, kWidth, 48)},
    {"ok.png", CRect(420, 420, 516, 460)},             {"cancel.png", CRect(530, 420, 626, 460)},
    {"close.png", CRect(680, 8, 712, 40)},             {"badge.png", CRect(0, 0, 160, 120)},
};
const CRect kChildRect(40, 120, 200, 240);

// Writes one picture: a gradient with per-pixel alpha, or (the background) an opaque panel whose
// corners are the key colour, or (the badge) a disc on the child's key colour.
void WritePicture(const std::string& path, int index, CSize size)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.cx, size.cy);
    cairo_t* cr = cairo_create(surface);
    if (index == 0) {
        cairo_set_source_rgb(cr, 1, 0, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.93, 0.95, 0.97);
        cairo_rectangle(cr, 12, 0, size.cx - 24, size.cy);
        cairo_rectangle(cr, 0, 12, size.cx, size.cy - 24);
        cairo_fill(cr);
    } else if (index == 5) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.1, 0.5, 0.8);
        cairo_arc(cr, size.cx / 2.0, size.cy / 2.0, size.cy / 2.5, 0, 6.3);
        cairo_fill(cr);
    } else {
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, size.cy);
        cairo_pattern_add_color_stop_rgba(gradient, 0, 0.2, 0.5, 0.9, 0.95);
        cairo_pattern_add_color_stop_rgba(gradient, 1, 0.1, 0.3, 0.7, 0.6);
        cairo_set_source(cr, gradient);
        cairo_paint(cr);
        cairo_pattern_destroy(gradient);
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

class Badge : public CWnd {
public:
    TImage* picture = nullptr;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_ERASEBKGND)
            return 1;
        if (message == WM_PAINT) {
            CPaintDC dc(this);
            picture->Draw(&dc, CRect(0, 0, kChildRect.Width(), kChildRect.Height()));
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class SkinnedDialog : public CWnd {
public:
    std::vector<TImage>* pictures = nullptr;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_ERASEBKGND) {
            (*pictures)[0].Draw(reinterpret_cast<CDC*>(wParam), kPictures[0].at);
            return 1;
        }
        if (message == WM_PAINT) {
            CPaintDC dc(this);
            for (int i = 1; i < 5; ++i)
                (*pictures)[i].Draw(&dc, kPictures[i].at);
            dc.SetBkMode(TRANSPARENT);
            dc.SetTextColor(RGB(255, 255, 255));
            CRect caption(16, 12, 400, 40);
            dc.DrawText(L"课堂设置 · 音频与视频", &caption, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

} // namespace

int main()
{
    auto folder = std::filesystem::temp_directory_path() / ("melno-skin-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::vector<TImage> pictures(std::size(kPictures));
    for (std::size_t i = 0; i < std::size(kPictures); ++i) {
        CSize size = i == 5 ? kChildRect.Size() : kPictures[i].at.Size();
        std::string path = (folder / kPictures[i].name).string();
        WritePicture(path, static_cast<int>(i), size);
        if (pictures[i].Load(melno::ui::FromUtf8(path)) != 0) {
            std::fprintf(stderr, "cannot load %s\n", path.c_str());
            return 1;
        }
    }
    std::filesystem::remove_all(folder);

    SkinnedDialog dialog;
    dialog.pictures = &pictures;
    Badge badge;
    badge.picture = &pictures[5];
    if (!dialog.Create(L"bench", WS_POPUP | WS_VISIBLE, CRect(0, 0, kWidth, kHeight), nullptr, 0, WS_EX_LAYERED) ||
        !badge.Create(L"", WS_CHILD | WS_VISIBLE, kChildRect, &dialog, 1, WS_EX_LAYERED))
        return 1;
    dialog.SetLayeredWindowAttributes(kCorner, 0, LWA_COLORKEY);
    badge.SetLayeredWindowAttributes(kChildKey, 0, LWA_COLORKEY);
    melno::ui::Kit::ProcessPendingMessages();

    // The reference: the same six pictures painted with cairo onto a surface of the dialog's size.
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    auto bare = [&] {
        cairo_t* cr = cairo_create(target);
        for (std::size_t i = 0; i < std::size(kPictures); ++i) {
            CRect at = i == 5 ? kChildRect : kPictures[i].at;
            cairo_set_source_surface(cr, pictures[i].Surface(), at.left, at.top);
            cairo_paint(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(target);
    };
    std::size_t shapeRects = 0;
    auto kit = [&] {
        dialog.Invalidate();
        dialog.UpdateWindow();
        cairo_region_t* shape = melno::ui::Kit::CreateShapeRegion(dialog.m_hWnd);
        shapeRects = shape ? static_cast<std::size_t>(cairo_region_num_rectangles(shape)) : 0;
        cairo_region_destroy(shape);
    };

    double bestBare = 1e9, bestKit = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        for (int i = 0; i < kRepaints; ++i)
            bare();
        bestBare = std::min(bestBare, Seconds(start) / kRepaints);
        start = Clock::now();
        for (int i = 0; i < kRepaints; ++i)
            kit();
        bestKit = std::min(bestKit, Seconds(start) / kRepaints);
    }
    cairo_surface_destroy(target);
    // The repaint must have composed what it claims: the key shows the dialog under the child.
    std::uint32_t underChild = melno::ui::Kit::PixelAt(dialog.m_hWnd, kChildRect.left + 2, kChildRect.top + 2);
    std::printf("bare cairo paint of six pictures: %.1f us\n", bestBare * 1e6);
    std::printf("skinned dialog repaint with keyed child and shape (%zu rectangles): %.1f us\n", shapeRects,
                bestKit * 1e6);
    std::printf("pixel under the keyed child: %08x\n", underChild);
    std::printf("ratio repaint/bare: %.2f (target <= 2)\n", bestKit / bestBare);
    return 0;
}
