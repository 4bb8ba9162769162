/*
 * Builds the demo's two skinned windows. While the player window's skin makes a WndPlayBar
 * control, the player window creates the play bar as its child window and hosts it in that
 * control. Each window's Notify handles its own pair of buttons before passing every message on to
 * the base class. The play bar's tracking tooltip gets its text through a callback that its
 * WindowProc answers.
 */
#include "tools/skin_demo/SkinDemo.h"

#include "ui/core/Resources.h"

#include <cstdio>

namespace melno::demo {

using namespace melno::skin;

CControlUI* DemoPlayBar::CreateControl(const std::wstring& className)
{
    return className == L"SliderEx" ? new CSliderUI() : nullptr;
}

void DemoPlayBar::Notify(TNotifyUI& msg)
{
    // Each notification is recorded as type:name, with an empty name when there is no sender; a
    // click on PlayBtn gives click:PlayBtn.
    notes.push_back(msg.sType + L":" + (msg.pSender ? msg.pSender->GetName() : L""));
    if (msg.sType == L"click" && msg.pSender) {
        const std::wstring& name = msg.pSender->GetName();
        if (name == L"PlayBtn" || name == L"BtnPause") {
            // Clicking PlayBtn hides it and shows BtnPause, and clicking BtnPause does the
            // reverse, so after either click exactly one of the pair is visible.
            FindControl(L"PlayBtn")->SetVisible(name != L"PlayBtn");
            FindControl(L"BtnPause")->SetVisible(name == L"PlayBtn");
        }
    }
    WindowImplBase::Notify(msg);
}

LRESULT DemoPlayBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY) {
        // The tool was added with LPSTR_TEXTCALLBACK, so its text is asked for here, and the
        // answer is the last value passed to TrackTip.
        auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
        if (info && info->hdr.code == TTN_GETDISPINFO) {
            std::swprintf(info->szText, std::size(info->szText), L"%d", m_tipValue);
            return 0;
        }
    }
    return WindowImplBase::WindowProc(message, wParam, lParam);
}

bool DemoPlayBar::TrackTip(CPoint screen, int value)
{
    TOOLINFO tool;
    tool.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
    tool.hwnd = m_hWnd;
    tool.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
    tool.lpszText = LPSTR_TEXTCALLBACK;
    // The tooltip and its one tool are made only on the first call; a failed creation drops the
    // control so that the next call tries again.
    if (!m_tip) {
        m_tip = std::make_unique<CToolTipCtrl>();
        if (!m_tip->Create(this, TTS_ALWAYSTIP | TTS_NOPREFIX)) {
            m_tip.reset();
            return false;
        }
        m_tip->SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool));
    }
    // The value is stored before activation so that the text callback in WindowProc reads the new
    // value.
    m_tipValue = value;
    m_tip->SendMessage(TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x, screen.y));
    m_tip->SendMessage(TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    return true;
}

CControlUI* DemoPlayer::CreateControl(const std::wstring& className)
{
    if (className == L"WndMediaDisplay")
        return new CWindowHostUI();
    if (className == L"WndPlayBar") {
        auto* host = new CWindowHostUI();
        // The play bar is created as a child of the player window, so m_hWnd must already be
        // valid. If creation fails, the host is returned with nothing hosted in it.
        if (m_bar.Create(m_hWnd, L"WndPlayBar", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0))
            host->SetHostedWindow(m_bar.m_hWnd);
        return host;
    }
    return nullptr;
}

void DemoPlayer::Notify(TNotifyUI& msg)
{
    if (msg.sType == L"click" && msg.pSender) {
        const std::wstring& name = msg.pSender->GetName();
        if (name == L"maxbtn" || name == L"restorebtn") {
            FindControl(L"maxbtn")->SetVisible(name == L"restorebtn");
            FindControl(L"restorebtn")->SetVisible(name == L"maxbtn");
        }
    }
    WindowImplBase::Notify(msg);
}

bool DemoPlayer::Open(CPoint at)
{
    // The skins are the player library's: its module is current while the windows are made.
    ui::ScopedResourceModule module("MelnoMediaUI");
    if (!Create(nullptr, L"视频播放器", WS_POPUP, 0))
        return false;
    // SWP_NOSIZE keeps the size the skin gave the window and only moves it to the requested point.
    SetWindowPos(nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(SW_SHOW);
    return true;
}

} // namespace melno::demo
