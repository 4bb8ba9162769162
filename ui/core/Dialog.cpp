/*
 * Holds dialog templates in a process-wide table keyed by the resource module and id, and builds
 * CDialog windows from them. CreateFromTemplate creates the dialog hidden, adds one control per
 * template item, calls OnInitDialog, then shows the dialog if its style asks. DoModal disables the
 * owner, builds and centres the dialog and spins the UI thread's main context in RunModalLoop
 * until EndDialog sets the end flag and wakes the context. Enter, Esc, the close box and OK or
 * Cancel button clicks all reach OnOK or OnCancel, which call EndDialog.
 */
#include "ui/core/Dialog.h"

#include "ui/core/Controls.h"
#include "ui/core/Edit.h"
#include "ui/core/Slider.h"
#include "ui/core/KitPrivate.h"
#include "ui/core/Resources.h"

#include <glib.h>
#include <map>
#include <mutex>

namespace melno::ui {

namespace {
// Guards the template map, since Register may run on any thread.
std::mutex s_templatesLock;
// Keyed by (resource module, id).
std::map<std::pair<std::string, UINT>, DialogTemplate>& Templates()
{
    // A function-local static, built on first use whatever the order of static initialisation.
    static std::map<std::pair<std::string, UINT>, DialogTemplate> templates;
    return templates;
}
} // namespace

void DialogTemplates::Register(DialogTemplate dialogTemplate)
{
    auto key = std::make_pair(ResourceModule::Current(), dialogTemplate.id);
    std::lock_guard lock(s_templatesLock);
    // Assignment replaces an earlier template with the same module and id.
    Templates()[key] = std::move(dialogTemplate);
}

std::optional<DialogTemplate> DialogTemplates::Find(UINT id)
{
    auto key = std::make_pair(ResourceModule::Current(), id);
    std::lock_guard lock(s_templatesLock);
    auto it = Templates().find(key);
    if (it == Templates().end())
        return std::nullopt;
    // Returns a copy, which later Register calls cannot change under the caller.
    return it->second;
}

// Integer division truncates: 200 by 100 units gives 200*6/4 = 300 by 100*13/8 = 162 pixels.
CSize DialogUnitsToPixels(CSize units) { return {units.cx * kDialogBaseX / 4, units.cy * kDialogBaseY / 8}; }

CRect DialogUnitsToPixels(const CRect& units)
{
    return CRect(units.left * kDialogBaseX / 4, units.top * kDialogBaseY / 8, units.right * kDialogBaseX / 4,
                 units.bottom * kDialogBaseY / 8);
}

} // namespace melno::ui

using namespace melno::ui;

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog()
{
    if (m_hWnd)
        DestroyWindow();
}

BOOL CDialog::CreateFromTemplate(HWND owner)
{
    std::optional<DialogTemplate> found = DialogTemplates::Find(m_templateId);
    if (!found)
        return FALSE;
    const DialogTemplate& copy = *found;
    CSize size = DialogUnitsToPixels(copy.size);
    CRect rect(0, 0, size.cx, size.cy);
    // A modeless dialog whose template says WS_CHILD lies in its parent's client area; every other
    // dialog is a top-level window.
    const bool child = (copy.style & WS_CHILD) && !m_modal && m_pParentWnd && m_pParentWnd->m_hWnd;
    // WS_VISIBLE is held back so the dialog shows only after its controls and OnInitDialog;
    // WS_CHILD stays only for a child dialog.
    DWORD style = copy.style & ~WS_VISIBLE & ~WS_CHILD;
    if (child)
        style = (style & ~WS_POPUP) | WS_CHILD;
    // A child dialog's parent is m_pParentWnd; a top-level one is owned by owner, which may be
    // null.
    if (!CWnd::Create(copy.caption, style, rect, child ? m_pParentWnd : CWnd::FromHandle(owner), 0))
        return FALSE;
    HWND self = m_hWnd;
    if (Window* w = KitAccess::Get(self))
        w->classStyle |= CS_DBLCLKS;
    for (const auto& item : copy.items) {
        std::unique_ptr<CWnd> control;
        switch (item.kind) {
        case DialogItemKind::Button: control = std::make_unique<CButton>(); break;
        case DialogItemKind::Static: control = std::make_unique<CStatic>(); break;
        case DialogItemKind::Window: control = std::make_unique<CWnd>(); break;
        case DialogItemKind::Edit: control = std::make_unique<CEdit>(); break;
        case DialogItemKind::Slider: control = std::make_unique<CSliderCtrl>(); break;
        }
        // Each control is created hidden with WS_CHILD forced; one that fails is skipped and the
        // rest are still built.
        if (!control->Create(item.text, (item.style | WS_CHILD) & ~WS_VISIBLE, DialogUnitsToPixels(item.rect), this,
                             item.id))
            continue;
        HWND hwnd = control->m_hWnd;
        if (Window* w = KitAccess::Get(hwnd)) {
            if (item.kind == DialogItemKind::Button)
                w->classStyle |= CS_DBLCLKS;
            // The window's entry takes ownership of the control object; buttons also receive
            // double clicks.
            w->defaultObject = std::move(control);
        }
        // Controls show one by one as they are built, when their item has WS_VISIBLE.
        if (item.style & WS_VISIBLE)
            ::ShowWindow(hwnd, SW_SHOW);
    }
    // Building a control or OnInitDialog may destroy the dialog, so the saved handle is checked.
    if (!IsWindow(self))
        return FALSE;
    OnInitDialog();
    if (!IsWindow(self))
        return FALSE;
    if (copy.style & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    m_templateId = templateId;
    m_pParentWnd = parent;
    m_modal = false;
    // Owned by the parent's top-level window, even when the parent is a child control.
    HWND owner = parent ? Kit::TopLevelOf(parent->m_hWnd) : nullptr;
    return CreateFromTemplate(owner);
}

INT_PTR CDialog::DoModal()
{
    HWND owner = m_pParentWnd ? Kit::TopLevelOf(m_pParentWnd->m_hWnd) : Kit::MainWindow();
    // A stale owner handle is dropped rather than disabled.
    if (owner && !IsWindow(owner))
        owner = nullptr;
    bool disabledOwner = false;
    // Only an owner that was enabled is disabled, and only that one is enabled again, so one
    // disabled by an outer dialog stays disabled.
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        disabledOwner = true;
    }
    // Showing the dialog brings its owner's windows to the front, over any other window that lay
    // above them; that window comes back in front when the dialog ends and left the owner there.
    HWND front = Kit::Display() && owner ? Kit::Display()->FrontTopLevel() : nullptr;
    m_modal = true;
    m_endRequested = false;
    // Stays -1 when the window is destroyed without EndDialog.
    m_modalResult = -1;
    if (!CreateFromTemplate(owner)) {
        if (disabledOwner && IsWindow(owner))
            ::EnableWindow(owner, TRUE);
        m_modal = false;
        return -1;
    }
    // OnInitDialog may already have called EndDialog; then the dialog is never shown and is
    // destroyed at once.
    if (!m_endRequested) {
        CenterWindow();
        ShowWindow(SW_SHOW);
        RunModalLoop();
    }
    if (disabledOwner && IsWindow(owner))
        ::EnableWindow(owner, TRUE);
    if (m_hWnd)
        DestroyWindow();
    // The earlier front window returns only if it still exists and is visible and the owner is now
    // in front; SWP_NOACTIVATE leaves activation alone.
    if (front && front != owner && ::IsWindow(front) && ::IsWindowVisible(front) && Kit::Display() &&
        Kit::Display()->FrontTopLevel() == owner)
        ::SetWindowPos(front, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    m_modal = false;
    return m_modalResult;
}

int CDialog::RunModalLoop()
{
    HWND self = m_hWnd;
    auto thread = UiThread::Current();
    // Each iteration blocks until there is something to do; EndDialog wakes the context so the
    // condition is checked again, and window destruction or the thread's quit flag also end the
    // loop.
    while (!m_endRequested && IsWindow(self) && !thread->quit)
        g_main_context_iteration(thread->context, TRUE);
    return m_modalResult;
}

void CDialog::EndDialog(int result)
{
    m_modalResult = result;
    m_endRequested = true;
    if (m_modal) {
        // The modal dialog is only hidden here; DoModal destroys it after the loop returns.
        if (m_hWnd)
            ShowWindow(SW_HIDE);
        auto thread = UiThread::Current();
        g_main_context_wakeup(thread->context);
    } else if (m_hWnd) {
        // A modeless dialog ended by its OK or Cancel (Esc, Enter, the close box) only hides: its
        // owner shows it again or destroys it.
        ShowWindow(SW_HIDE);
    }
}

BOOL CDialog::OnInitDialog() { return TRUE; }
void CDialog::OnOK() { EndDialog(IDOK); }
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CDialog::IsEndKey(const MSG& msg)
{
    // Only presses count; releases and characters pass on.
    return msg.message == WM_KEYDOWN && (msg.wParam == VK_ESCAPE || msg.wParam == VK_RETURN);
}

BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    if (IsEndKey(*msg)) {
        // lParam 0 marks the command as coming from a key, which DefWindowProc turns into OnOK or
        // OnCancel.
        SendMessage(WM_COMMAND, MAKEWPARAM(msg->wParam == VK_ESCAPE ? IDCANCEL : IDOK, 0), 0);
        return TRUE;
    }
    return CWnd::PreTranslateMessage(msg);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && lParam == 0) {
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            return 0;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            return 0;
        }
    }
    // From a control, only BN_CLICKED from id IDOK or IDCANCEL ends the dialog; other notices from
    // those ids fall through.
    if (message == WM_COMMAND && lParam != 0 && HIWORD(wParam) == BN_CLICKED &&
        (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        LOWORD(wParam) == IDOK ? OnOK() : OnCancel();
        return 0;
    }
    if (message == WM_CLOSE) {
        OnCancel();
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

LRESULT CDialogEx::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Until SetBackgroundColor runs, erasing falls to CDialog.
    if (message == WM_ERASEBKGND && m_hasBackground) {
        auto* dc = reinterpret_cast<CDC*>(wParam);
        CRect client;
        GetClientRect(&client);
        dc->FillSolidRect(client, m_background);
        return 1;
    }
    return CDialog::DefWindowProc(message, wParam, lParam);
}
