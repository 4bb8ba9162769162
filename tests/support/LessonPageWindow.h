#pragma once
// What the tests of the lesson stack's pages share: a kit window holding the browser control, and
// the bounded wait, running the UI, for a page's autopilot report. Header only: link melno_ui_web
// and melno_test_stack.
#include "tests/support/Stack.h"
#include "ui/core/Kit.h"
#include "ui/web/CExplorer1.h"

#include <algorithm>
#include <string>
#include <vector>

namespace melno::test {

// An 800 by 600 pop-up with the browser control (id 1093) over all of it, shown.
struct LessonPageWindow {
    CWnd frame;
    CExplorer1 browser;

    LessonPageWindow()
    {
        frame.Create(L"lesson page", WS_POPUP, CRect(0, 0, 800, 600), nullptr);
        browser.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 800, 600), &frame, 1093);
        frame.ShowWindow(SW_SHOW);
    }
    ~LessonPageWindow() { frame.DestroyWindow(); }
};

// Runs the UI until a report of the account's origin ("web" or "sso") after the first `after`
// holds every one of `parts`; that report, or "" after the bound.
inline std::string WaitForLessonReport(const LessonStack& stack, const std::string& account, const std::string& kind,
                                       std::size_t after, const std::vector<std::string>& parts,
                                       std::chrono::milliseconds bound = std::chrono::seconds(20))
{
    std::string found;
    ui::Kit::RunUntil(
        [&] {
            const auto reports = stack.Reports(account, kind);
            for (std::size_t i = after; i < reports.size(); ++i) {
                if (std::all_of(parts.begin(), parts.end(),
                                [&](const std::string& part) { return reports[i].find(part) != std::string::npos; })) {
                    found = reports[i];
                    return true;
                }
            }
            return false;
        },
        bound);
    return found;
}

} // namespace melno::test
