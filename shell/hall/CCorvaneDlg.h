#pragma once
// The main dialog: a frameless 1012 by 656 top-level window in the taskbar whose whole client area
// is the hall. Its modal loop is the program's loop; it ends on WM_SYSCOMMAND SC_CLOSE (the hall's
// close button or tray menu, or a second instance's own hall). It starts the live-stream playback
// library before the hall exists and closes it before the hall is destroyed.
//
// UI thread.
#include "shell/hall/THallDialog.h"

#include <functional>

struct MainDialogOptions {
    HallOptions hall;
    // The live-stream playback library's start and end (initffmpeg, closeffmepg unless replaced).
    std::function<void()> startPlayback;
    std::function<void()> stopPlayback;
};

class CCorvaneDlg : public CDialogEx {
public:
    static constexpr int kWidth = 1012;
    static constexpr int kHeight = 656;

    explicit CCorvaneDlg(MainDialogOptions options = {});

    BOOL OnInitDialog() override;
    // Esc and Enter do not end the program: it ends by the hall's close button or a close request.
    BOOL PreTranslateMessage(MSG* msg) override;

    THallDialog m_hall;
    HICON m_icon = nullptr;

protected:
    void OnSize(UINT type, int cx, int cy);
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    // Moves the hall over the client area and shows it, unless minimised.
    void FitHall();

    MainDialogOptions m_options;
};
