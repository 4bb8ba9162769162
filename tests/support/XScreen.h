// X helpers for tests that judge windows as a person sees them under Xvfb: screen pixels and
// screenshots, pointer and key input through XTest, and top-level windows found by class and title
// (ui/x11 FindTopLevel) or as the one that appeared after a given moment. Every wait is bounded.
//
// One thread at a time. Xlib's headers are not included here: their macros clash with other names.
#pragma once

#include "tests/support/Pictures.h"
#include "ui/x11/X11Windows.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace melno::test {

class XScreen {
public:
    // Polls a condition up to a bound; a test whose windows live in its own process passes one
    // that runs its UI loop meanwhile (ui::Kit::RunUntil).
    using Waiter = std::function<bool(const std::function<bool()>& done, std::chrono::milliseconds bound)>;

    // Opens a connection of its own to `displayName` ("" for $DISPLAY).
    explicit XScreen(const std::string& displayName = {}, Waiter waiter = {});
    // Uses an open Xlib Display* (the toolkit's own connection), which it does not close.
    explicit XScreen(void* display, Waiter waiter = {});
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool Ok() const { return m_display != nullptr; }

    // 0xRRGGBB of a screen pixel; 0xFFFFFFFF when it cannot be read.
    std::uint32_t Pixel(int x, int y);
    // Waits until the pixel has the colour.
    bool WaitForPixel(int x, int y, std::uint32_t rgb, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Where a window is on the screen and its size; nullopt when it is gone.
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::optional<Area> WindowArea(ui::x11::WindowId window);
    // Saves the window's area of the screen (the whole screen for 0) as a binary PPM picture.
    bool SaveScreenshot(const std::filesystem::path& file, ui::x11::WindowId window = 0);
    // The whole screen now, read at once, in screen coordinates; empty when it cannot be read.
    Picture Grab();

    // Pointer and keys, as a person uses them (XTest), at screen coordinates.
    void MoveTo(int x, int y);
    void Press(int x, int y, unsigned button = 1);
    void Release(unsigned button = 1);
    void Click(int x, int y, unsigned button = 1);
    // Clicks at (x, y) of the window's own area; false when the window is gone.
    bool ClickIn(ui::x11::WindowId window, int x, int y, unsigned button = 1);
    // Presses and releases `keysym` (an X keysym), with `modifier` (a keysym too) held when given.
    void Key(unsigned long keysym, unsigned long modifier = 0);
    // Waits until the keyboard is with the top-level window at (x, y), as a press there gives it
    // (or keys follow the pointer and it is there).
    // A program answering a later request of its own is no sign of that: the server may route a
    // key sent meanwhile before the program's own focus request.
    bool WaitForKeyboardAt(int x, int y, std::chrono::milliseconds bound = std::chrono::seconds(10));

    // The top-level window a press at (x, y) would reach now (the topmost mapped one there), or 0.
    // What the screen shows there may still be an earlier window's picture left on the one below.
    ui::x11::WindowId TopLevelAt(int x, int y);

    // The mapped top-level windows now (the root's children; Xvfb runs no window manager).
    std::set<ui::x11::WindowId> TopLevels();
    // The mapped top-level windows now with their areas, override-redirect ones too (pop-up menus,
    // tips and the toolkit's own helpers, which no window manager would frame).
    struct TopLevel {
        ui::x11::WindowId window = 0;
        Area area;
        bool overrideRedirect = false;
    };
    std::vector<TopLevel> MappedTopLevels();
    // Every top-level window, mapped or not, a line each: id, map state, area and title (what a
    // failed wait for a window prints).
    std::string DescribeTopLevels();
    // Waits for a top-level window matching the query (WM_CLASS, title, program folder).
    ui::x11::WindowId WaitForTopLevel(const ui::x11::TopLevelQuery& query,
                                      std::chrono::milliseconds bound = std::chrono::seconds(20));
    // Waits for a mapped top-level window that is not in `before` (TopLevels() taken earlier): a
    // dialog whose caption tells nothing.
    ui::x11::WindowId WaitForNewTopLevel(const std::set<ui::x11::WindowId>& before,
                                         std::chrono::milliseconds bound = std::chrono::seconds(20));

private:
    bool Wait(const std::function<bool()>& done, std::chrono::milliseconds bound);

    void* m_display = nullptr;
    bool m_owned = false;
    Waiter m_waiter;
    std::unique_ptr<ui::x11::Connection> m_windows;
    std::string m_displayName;
};

} // namespace melno::test
