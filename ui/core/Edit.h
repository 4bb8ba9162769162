#pragma once
// A one-line edit control: typed characters (WM_CHAR) go in at the caret; Left, Right, Home, End,
// Backspace and Delete edit; Ctrl+V pastes the clipboard's first line. The text scrolls sideways to
// keep the caret in view. WS_BORDER draws a frame. GetWindowText reads what was typed. UI thread.
#include "ui/core/Wnd.h"

class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    using CWnd::Create;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The caret's place: a character index into the text.
    int CaretIndex() const { return m_caret; }
    // How far the text is scrolled to the left, in pixels.
    int ScrollOffset() const { return m_scroll; }

    static constexpr int kMargin = 2;

private:
    void Replace(int from, int to, const std::wstring& with);
    void MoveCaret(int index);
    int TextWidth(const std::wstring& text);
    int IndexAt(int x);
    void Paint();
    CRect TextArea();
    int m_caret = 0;
    int m_scroll = 0;
};
