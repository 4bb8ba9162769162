#pragma once
// Dialogs built from templates held as code tables, modal (DoModal, a nested loop ended by
// EndDialog) or modeless (Create). UI thread only.
#include "ui/core/Wnd.h"

#include <optional>
#include <string>
#include <vector>

namespace melno::ui {

enum class DialogItemKind { Button, Static, Window, Edit, Slider };

// Rectangles and sizes of templates are in dialog units.
struct DialogItem {
    DialogItemKind kind = DialogItemKind::Button;
    UINT id = 0;
    std::wstring text;
    CRect rect;
    DWORD style = WS_CHILD | WS_VISIBLE;
};

struct DialogTemplate {
    UINT id = 0;
    CSize size;
    std::wstring caption;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    std::vector<DialogItem> items;
};

class DialogTemplates {
public:
    // Adds or replaces the template with its id in the current resource module (Resources.h).
    // Any thread.
    static void Register(DialogTemplate dialogTemplate);
    // The template `id` of the current resource module.
    static std::optional<DialogTemplate> Find(UINT id);
};

// Dialog units to pixels with a fixed base of 6 by 13 pixels (a unit is a quarter of the base width
// and an eighth of the base height).
constexpr int kDialogBaseX = 6;
constexpr int kDialogBaseY = 13;
CRect DialogUnitsToPixels(const CRect& units);
CSize DialogUnitsToPixels(CSize units);

} // namespace melno::ui

using INT_PTR = std::intptr_t;

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog modally: its owner (the parent's top-level window, or else the application's
    // main window) is disabled while it runs. Returns the EndDialog code, -1 when it cannot start.
    virtual INT_PTR DoModal();
    // Creates the dialog modeless: a child of `parent` when the template's style has WS_CHILD, else
    // a top-level window owned by the parent's top-level window.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    using CWnd::Create;
    // Ends a modal dialog's loop with `result`; hides a modeless dialog, which stays until its owner
    // destroys it.
    void EndDialog(int result);
    // Runs a nested loop until EndDialog or the window is destroyed; returns the result.
    int RunModalLoop();
    bool IsModal() const { return m_modal; }
    // Whether EndDialog ran: a modal dialog's loop ends on it; a modeless one was hidden by it (its
    // OK or Cancel), even when its owner has shown it again since.
    bool EndRequested() const { return m_endRequested; }
    // A modal dialog whose loop was asked to end (EndDialog) and has not returned yet: a nested
    // wait inside that loop should give up, so that the loop can end.
    bool IsEnding() const { return m_modal && m_endRequested; }

    // Whether the message is a press of Esc or Enter, the keys a dialog turns into Cancel and OK.
    static bool IsEndKey(const MSG& msg);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    UINT m_templateId = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    BOOL CreateFromTemplate(HWND owner);

    int m_modalResult = -1;
    bool m_modal = false;
    bool m_endRequested = false;
};

// The extended dialog: the same with a background colour.
class CDialogEx : public CDialog {
public:
    explicit CDialogEx(UINT templateId = 0, CWnd* parent = nullptr) : CDialog(templateId, parent) {}
    void SetBackgroundColor(COLORREF colour) { m_background = colour, m_hasBackground = true; }
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    COLORREF m_background = 0;
    bool m_hasBackground = false;
};
