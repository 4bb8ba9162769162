#pragma once
// A test fixture on a real X server: one Xvfb and the GTK display per process, screen pixels read
// back from the server, pointer input sent with XTest.
#include "tests/support/Stack.h"
#include "tests/support/XScreen.h"
#include "ui/core/Kit.h"
#include "ui/gtk/GtkDisplay.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>
// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace melno::test {

class DisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (s_xvfb)
            return;
        try {
            s_xvfb = std::make_unique<Xvfb>();
        } catch (const std::exception& e) {
            FAIL() << "Xvfb did not start: " << e.what();
        }
        setenv("DISPLAY", s_xvfb->Display().c_str(), 1);
        ASSERT_TRUE(ui::gtk::Initialize(nullptr, nullptr));
    }
    ::Display* X() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

    // Screen pixels and XTest input over the toolkit's own X connection; waits run the UI loop.
    XScreen& Screen()
    {
        static XScreen screen(static_cast<void*>(X()),
                              [](const std::function<bool()>& done, std::chrono::milliseconds bound) {
                                  return ui::Kit::RunUntil(done, bound);
                              });
        return screen;
    }
    // 0xRRGGBB of a screen pixel, read from the X server.
    std::uint32_t ScreenPixel(int x, int y) { return Screen().Pixel(x, y); }
    bool WaitForScreen(int x, int y, std::uint32_t rgb) { return Screen().WaitForPixel(x, y, rgb, std::chrono::seconds(10)); }
    bool WaitForScreen(CPoint p, std::uint32_t rgb) { return WaitForScreen(p.x, p.y, rgb); }
    void MoveTo(CPoint screen) { Screen().MoveTo(screen.x, screen.y); }
    void ClickAt(CPoint screen) { Screen().Click(screen.x, screen.y); }
    static CPoint Centre(const CRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    // Waits until the X server has the top-level window where the kit put it (the display's moves
    // may reach the server later): pointer input sent after this finds the window there.
    bool WaitForPlace(HWND top)
    {
        return ui::Kit::RunUntil(
            [&] {
                CRect rect;
                GtkWindow* window = ui::gtk::WindowFor(top);
                GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
                if (!gdk || !GetWindowRect(top, &rect))
                    return false;
                ::Window child = 0;
                int x = 0, y = 0;
                XTranslateCoordinates(X(), GDK_WINDOW_XID(gdk), DefaultRootWindow(X()), 0, 0, &x, &y, &child);
                return CPoint(x, y) == rect.TopLeft();
            },
            std::chrono::seconds(10));
    }

    static constexpr std::uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

    // One X server for the whole process (GTK opens its display once), stopped at exit.
    inline static std::unique_ptr<Xvfb> s_xvfb;
};

} // namespace melno::test
