#pragma once
// The standard controls the dialogs are built from: push buttons (plain or owner-drawn), static
// text, tooltips and pop-up menus. UI thread only.
#include "ui/core/Wnd.h"

#include <memory>
#include <string>
#include <vector>

// A push button. It captures the mouse while pressed and tells its parent BN_CLICKED
// (WM_COMMAND, control id and code, the button's handle) when released over itself. With
// BS_OWNERDRAW it paints through DrawItem with the ODS_* states.
class CButton : public CWnd {
public:
    CButton();
    BOOL Create(const std::wstring& text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    using CWnd::Create;
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Whether the button shows pressed (ODS_SELECTED).
    bool IsPushed() const { return m_pushed; }

protected:
    void PaintButton();
    void Click();
    bool m_pushed = false;
    bool m_tracking = false;
};

// Static text on its parent's background (nothing is erased under it), in the control's font
// (WM_SETFONT). With SS_NOTIFY a left press tells the parent STN_CLICKED (WM_COMMAND).
class CStatic : public CWnd {
public:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    COLORREF m_textColour = RGB(0, 0, 0);
};

// A tooltip: a pop-up window with text shown while the pointer rests over one of its tools. Its
// owner relays mouse messages to it (RelayEvent) from PreTranslateMessage. A tracking tool
// (TTF_TRACK) shows instead while tracking is on (TTM_TRACKACTIVATE), at the screen point given by
// TTM_TRACKPOSITION. A tool's text may come by callback (LPSTR_TEXTCALLBACK): the tool's window
// is asked with WM_NOTIFY TTN_GETDISPINFO each time the tip shows or moves.
class CToolTipCtrl : public CWnd {
public:
    BOOL Create(CWnd* parent, DWORD style = 0);
    using CWnd::Create;
    BOOL AddTool(CWnd* tool, const std::wstring& text);
    void UpdateTipText(const std::wstring& text, CWnd* tool);
    void RelayEvent(MSG* msg);
    void Activate(BOOL active) { m_active = active != 0; }
    // The tool whose tip shows now, or null.
    HWND ShownTool() const { return m_shownFor; }
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    static constexpr UINT kShowDelayMs = 400;

private:
    struct Tool {
        HWND hwnd;              // the window the pointer rests over (TTF_IDISHWND), else the owner
        std::wstring text;
        HWND notify = nullptr;  // TOOLINFO.hwnd: asked for callback texts
        UINT_PTR id = 0;        // TOOLINFO.uId
        UINT flags = 0;
        bool callback = false;
    };
    void Show(HWND tool);
    void Hide();
    Tool* FindTool(const TOOLINFO* info);
    std::wstring TextOf(const Tool& tool);
    void PlaceAt(const std::wstring& text, CPoint screenPoint);
    void ShowTracked();
    LRESULT HandleToolMessage(UINT message, WPARAM wParam, LPARAM lParam);
    std::vector<Tool> m_tools;
    HWND m_pendingFor = nullptr;
    HWND m_shownFor = nullptr;
    bool m_active = true;
    std::vector<Tool>::size_type m_tracked = 0; // index + 1 of the tracking tool shown, 0 for none
    CPoint m_trackPoint;
};

constexpr UINT MF_STRING = 0x0, MF_GRAYED = 0x1, MF_POPUP = 0x10, MF_SEPARATOR = 0x800;
constexpr UINT TPM_LEFTALIGN = 0x0, TPM_RIGHTBUTTON = 0x2, TPM_RETURNCMD = 0x100;

namespace melno::ui {
struct MenuTemplateItem;
}

// A pop-up menu. TrackPopupMenu shows it at a point and reports the chosen command to its owner
// (WM_COMMAND) or, with TPM_RETURNCMD, returns it; 0 when nothing was chosen.
class CMenu {
public:
    struct Item {
        UINT flags;
        UINT id;
        std::wstring text;
    };
    BOOL CreatePopupMenu();
    BOOL AppendMenu(UINT flags, UINT id = 0, const std::wstring& text = {});
    UINT TrackPopupMenu(UINT flags, int x, int y, CWnd* owner);
    const std::vector<Item>& Items() const { return m_items; }

    // Menus from the resources (Resources.h): LoadMenu builds the menu `id` of the current resource
    // module (FALSE when it has none); GetSubMenu gives the sub-menu at a position (null for a plain
    // item or a position past the end); DestroyMenu empties the menu.
    BOOL LoadMenu(UINT id);
    CMenu* GetSubMenu(int position) const;
    BOOL DestroyMenu();

private:
    void AppendItems(const std::vector<melno::ui::MenuTemplateItem>& items);

    std::vector<Item> m_items;
    std::vector<std::shared_ptr<CMenu>> m_subMenus; // by position, null for plain items
};
