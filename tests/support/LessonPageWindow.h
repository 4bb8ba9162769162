#pragma once
// What the tests of the lesson stack's pages share: the stack and the teacher's instance started
// for a test suite, a kit window holding the browser control, and the bounded wait, running the UI,
// for a page's autopilot report. Header only: link melno_ui_web and melno_test_stack.
#include "tests/support/Stack.h"
#include "ui/core/Kit.h"
#include "ui/web/CExplorer1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace melno::test {

// Starts the lesson stack and the teacher's instance for a test suite and takes the instance's
// environment into this process: every key, or only `keys`. False, with the reason added as a test
// failure, when a peer does not start.
inline bool StartTeacherStack(LessonStack*& stack, Instance*& teacher, const std::vector<std::string>& keys = {})
{
    try {
        stack = new LessonStack;
        teacher = new Instance(*stack, "teacher");
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return false;
    }
    if (keys.empty()) {
        for (const auto& [key, value] : teacher->Environment())
            setenv(key.c_str(), value.c_str(), 1);
    } else {
        for (const std::string& key : keys)
            setenv(key.c_str(), teacher->Environment().at(key).c_str(), 1);
    }
    return true;
}

inline void StopTeacherStack(LessonStack*& stack, Instance*& teacher)
{
    delete teacher;
    delete stack;
    teacher = nullptr;
    stack = nullptr;
}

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
    ui::Kit::RunUntil([&] { return !(found = stack.FindReport(account, kind, after, parts)).empty(); }, bound);
    return found;
}

} // namespace melno::test
