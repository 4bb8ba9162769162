#pragma once
// A hyperlink on a static control: coloured text with a hand cursor and a tooltip, underlined
// always, never or while the pointer is over it. A click opens the address (OpenTarget) and, when
// that succeeds, leaves the link in its visited colour. TMelnoVerEx is the hall's version link: its
// click calls the page function "versionClick4Vc" in the hall's browser and opens nothing. UI thread.
#include "ui/core/Controls.h"

#include <string>

class CHyperLink : public CStatic {
public:
    CHyperLink();
    ~CHyperLink() override;

    static constexpr UINT_PTR kHoverTimer = 100;
    static constexpr UINT kHoverTimerMs = 100;
    // Underline modes.
    static constexpr int kUnderlineHover = -1;
    static constexpr int kUnderlineNever = 0;
    static constexpr int kUnderlineAlways = 1;

    // Stores the address; with a window, the tooltip shows it.
    void SetAddress(const std::wstring& address);
    std::wstring GetAddress() const { return m_address; }
    void SetColours(COLORREF link, COLORREF visited, COLORREF hover);
    // With a window, applies the font the mode asks for and repaints.
    void SetUnderline(int mode);
    int GetUnderline() const { return m_underline; }
    void SetLinkCursor(HCURSOR cursor) { m_cursor = cursor; }
    HCURSOR GetLinkCursor() const { return m_cursor; }
    void SetToolTipText(const std::wstring& text);
    // Makes both fonts again from a description: the normal one, then the same underlined.
    void CreateFonts(const LOGFONT& description);
    void SetVisited(bool visited);
    bool IsVisited() const { return m_visited; }
    bool IsOverControl() const { return m_overControl; }
    // The colour the text is drawn in now.
    COLORREF TextColour() const;

    // Opens `address`; a result above 32 is a success.
    virtual std::intptr_t OpenTarget(const std::wstring& address, int showCommand);

    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    COLORREF m_linkColour = RGB(0, 0, 238);
    COLORREF m_visitedColour = RGB(85, 26, 139);
    COLORREF m_hoverColour = RGB(255, 0, 0);
    bool m_overControl = false;
    bool m_visited = false;
    int m_underline = kUnderlineHover;
    std::wstring m_address;
    CFont m_underlineFont;
    CFont m_normalFont;
    CToolTipCtrl m_toolTip;
    HCURSOR m_cursor = nullptr;
    UINT_PTR m_timerId = kHoverTimer;

protected:
    void PreSubclassWindow() override;
    void OnClicked();
    void OnMouseMoved();
    void OnHoverTimer();
    // The font the current state asks for.
    void ApplyFont(bool underlined);
};

// What the version link needs of the hall: its browser (null while it has none).
class CExplorer1;
class IVersionLinkOwner {
public:
    virtual ~IVersionLinkOwner() = default;
    virtual CExplorer1* HallBrowser() = 0;
};

class TMelnoVerEx : public CHyperLink {
public:
    // Calls "versionClick4Vc" in the owner's browser when there is an owner; returns 34 always, so
    // the link counts as visited and no address is opened.
    std::intptr_t OpenTarget(const std::wstring& address, int showCommand) override;

    // The hall's set-up: placeholder address, always underlined, "微软雅黑" fonts, the link colours
    // with the system highlight colour for hovering, the tooltip "点击查看详情", the hand cursor and
    // the owner.
    void SetUpForHall(IVersionLinkOwner* owner);
    // The page's version text: shown from then on (the link stays hidden until it has one).
    void ShowVersion(const std::wstring& text);

    static constexpr COLORREF kLinkColour = RGB(110, 152, 188);
    static constexpr COLORREF kVisitedColour = RGB(85, 26, 139);

    IVersionLinkOwner* m_owner = nullptr;
};
