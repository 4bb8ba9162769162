#pragma once
// Test helper: the courseware display hosted in a plain top-level window, with a window standing
// in for the tool bar that counts the ready messages it hears. UI thread.
#include "classroom/courseware/TCourseDisplayDialog.h"
#include "ui/core/Kit.h"

#include <filesystem>

namespace melno::test {

class ToolBarProbe : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == TCourseDisplayDialog::kCoursewareReadyMessage)
            ++readyMessages;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    int readyMessages = 0;
};

struct HostedDisplay {
    // The host at (left, top) of the screen, the display filling its client area.
    HostedDisplay(const std::filesystem::path& slideFolder, CSize size, CPoint at = {0, 0})
    {
        host.Create(L"courseware", WS_POPUP | WS_VISIBLE, CRect(at, size), nullptr);
        toolBar.Create(L"", WS_CHILD, CRect(0, 0, 1, 1), &host);
        display.m_slideFolder = slideFolder;
        display.SetToolBarWindow(toolBar.m_hWnd);
    }
    // Creates the display (which starts a download when the session holds an address) and shows it.
    bool Create()
    {
        if (!display.Create(&host, CRect(CPoint(0, 0), Size())))
            return false;
        display.ShowWindow(SW_SHOW);
        melno::ui::Kit::ProcessPendingMessages();
        return true;
    }
    CSize Size() const
    {
        CRect client;
        host.GetClientRect(&client);
        return client.Size();
    }

    CWnd host;
    ToolBarProbe toolBar;
    TCourseDisplayDialog display;
};

} // namespace melno::test
