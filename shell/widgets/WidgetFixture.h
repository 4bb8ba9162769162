/*
 * Gives widget tests a 200x120 popup parent whose erase fills it with a known colour and which
 * logs each WM_COMMAND it receives. Helpers inject left-button mouse input and drain pending
 * messages after each step, so pixel reads see the result.
 */
#pragma once
// A parent window in one colour for pixel checks of the widgets, driven headless.
#include "shell/widgets/TestImages.h"
#include "ui/core/Kit.h"

#include <functional>
#include <gtest/gtest.h>

namespace melno::test {

class ColourParent : public CWnd {
public:
    COLORREF colour = RGB(0, 0, 255);
    std::vector<std::pair<UINT, UINT>> commands; // (id, code)
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Handling the erase here and returning 1 fills the whole client with `colour`, so pixels
        // not covered by a widget read as that colour.
        if (message == WM_ERASEBKGND) {
            CRect r;
            GetClientRect(&r);
            reinterpret_cast<CDC*>(wParam)->FillSolidRect(r, colour);
            return 1;
        }
        // Commands are recorded and still passed on to the default handling.
        if (message == WM_COMMAND)
            commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.Create(L"parent", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 120), nullptr));
    }
    void Pump() { melno::ui::Kit::ProcessPendingMessages(); }
    std::uint32_t Pixel(int x, int y) { return melno::ui::Kit::PixelAt(parent.m_hWnd, x, y); }
    void Mouse(melno::ui::MouseAction action, CPoint at)
    {
        melno::ui::Kit::InjectMouse(parent.m_hWnd, {action, melno::ui::MouseButton::Left, at});
        Pump();
    }
    // Moves over a point and waits for the hover report the widgets ask for.
    void Hover(CPoint at, const std::function<bool()>& hovered)
    {
        Mouse(melno::ui::MouseAction::Move, at);
        ASSERT_TRUE(melno::ui::Kit::RunUntil(hovered, std::chrono::seconds(5)));
        Pump();
    }
    // Press and release land at the same point, and each is followed by a pump.
    void Click(CPoint at)
    {
        Mouse(melno::ui::MouseAction::Press, at);
        Mouse(melno::ui::MouseAction::Release, at);
    }

    TempFolder folder;
    ColourParent parent;
};

} // namespace melno::test
