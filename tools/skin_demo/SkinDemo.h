#pragma once
// A demo of the skin layer: the player window's and the play bar's skins from the player library's
// skin zip, with the play bar hosted in the player window. Clicks are recorded, the caption drags
// the window, and the play bar shows a tracking tooltip at a screen point on request.
#include "ui/core/Controls.h"
#include "ui/skin/WindowImplBase.h"

#include <memory>
#include <string>
#include <vector>

namespace melno::demo {

class DemoPlayBar : public skin::WindowImplBase {
public:
    std::wstring GetWindowClassName() const override { return L"PlayBar"; }
    std::wstring GetSkinFile() const override { return L"PlayBarSkin.xml"; }
    UINT GetResourceID() const override { return 131; }
    skin::CControlUI* CreateControl(const std::wstring& className) override;
    void Notify(skin::TNotifyUI& msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Shows a tracking tooltip reading `value` with its top-left corner at a screen point.
    bool TrackTip(CPoint screen, int value);
    HWND TipWindow() const { return m_tip ? m_tip->m_hWnd : nullptr; }

    std::vector<std::wstring> notes;

private:
    std::unique_ptr<CToolTipCtrl> m_tip;
    int m_tipValue = 0;
};

class DemoPlayer : public skin::WindowImplBase {
public:
    std::wstring GetWindowClassName() const override { return L"PlayClass"; }
    std::wstring GetSkinFile() const override { return L"MediaDlg.xml"; }
    UINT GetResourceID() const override { return 131; }
    skin::CControlUI* CreateControl(const std::wstring& className) override;
    void Notify(skin::TNotifyUI& msg) override;

    // Creates the window at a screen point with the player library's skin, shown.
    bool Open(CPoint at);
    DemoPlayBar& Bar() { return m_bar; }

private:
    DemoPlayBar m_bar;
};

} // namespace melno::demo
