#pragma once
// A stand-in for the live room's display area in tests: a top-level window that opens the student's
// card on WM_OPEN_STUDENT_CARD, closes it on WM_CLOSE_STUDENT_CARD, and places a plate over its
// bottom-right corner. UI thread.
#include "classroom/answercard/AnswerCardController.h"
#include "classroom/answercard/AnswerCardDialogs.h"
#include "ui/core/Kit.h"

namespace answercard::testing {

class FakeDisplay : public CWnd {
public:
    int opens = 0;
    int closes = 0;
    AnswerCardController* controller = nullptr;

    // Creates the window at `rect` (screen coordinates) as `owner`'s display window.
    bool Open(AnswerCardController& owner, const CRect& rect)
    {
        controller = &owner;
        if (!Create(L"display", WS_POPUP | WS_VISIBLE, rect, nullptr))
            return false;
        owner.SetDisplayWindow(m_hWnd);
        return true;
    }

    // The plate's card covers the display's bottom-right corner, shown.
    void Place(TransBackDialog* plate)
    {
        if (!plate)
            return;
        CRect w;
        GetWindowRect(&w);
        plate->MoveTo(CRect(w.right - kCardWidth, w.bottom - kCardHeight, w.right, w.bottom));
        plate->ShowWindow(SW_SHOW);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_OPEN_STUDENT_CARD) {
            ++opens;
            Place(reinterpret_cast<ProcessAnswerCardMessage*>(wParam)->Controller().OpenStudentCard(this));
            return 0;
        }
        if (message == WM_CLOSE_STUDENT_CARD) {
            ++closes;
            controller->DestroyStudentCard();
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

} // namespace answercard::testing
