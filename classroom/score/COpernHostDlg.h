#pragma once
// The score viewer's host: a frameless, half-transparent window under the viewer that carries its
// background, follows the viewer's maximise and restore, is dragged by a press outside the page
// and hands the wheel to the viewer. One per process (ProcessScoreViewer), made on first use.
// UI thread.
#include "classroom/score/COpernShowDlg.h"
#include "shell/external/ScoreViewer.h"

namespace melno::score {

class COpernHostDlg : public CDialogEx {
public:
    COpernHostDlg();
    ~COpernHostDlg() override;

    // Appends the pages to the viewer's list, in order.
    void AddPages(const std::vector<std::wstring>& pages);
    // Creates the host window (and with it the viewer) the first time.
    void CreateOnce();
    bool Created() const { return m_created; }
    // Shows the host and the viewer when both windows exist; the score buttons follow the flags.
    void ShowWindows();
    // Destroys both windows and lets the workers go (each waited for within `bound`). Before the
    // window kit shuts down.
    void DestroyWindows(std::chrono::milliseconds bound);

    COpernShowDlg m_viewer;
    CImage m_background;

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT OnCreateMessage(WPARAM, LPARAM);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnMove(int x, int y);
    void OnSize(UINT type, int cx, int cy);
    void OnLButtonDown(UINT flags, CPoint point);
    LRESULT OnWheelMessage(WPARAM wParam, LPARAM lParam);
    void OnClose();
    DECLARE_MESSAGE_MAP()

private:
    // Lays the viewer over the host's client area.
    void PlaceViewer();
    bool m_created = false;
};

// The score viewer behind the seam the pages' score method drives.
class COpernScoreViewer : public IScoreViewer {
public:
    void ClearPages() override;
    void SetScore(const ScoreFlags& flags) override;
    void AddPages(const std::vector<std::string>& pages) override;
    void CreateHostOnce() override;
    int LoadCurrentPage() override;
    void ResetView() override;
    void ShowWindows() override;

    COpernHostDlg& Host() { return m_host; }
    COpernShowDlg& Viewer() { return m_host.m_viewer; }

private:
    COpernHostDlg m_host;
};

// The process's viewer, made on first use.
COpernScoreViewer& ProcessScoreViewer();
// Makes the process's viewer the one the pages' score method drives (SetScoreViewerSource).
void InstallScoreViewer();
// Closes the process's viewer, when it was made, as its close button does (no pages, both windows
// hidden): a live room that ends takes the score opened from its exchange page with it.
void CloseScoreViewer();
// Destroys the process's viewer windows, when it was made, and lets its workers go. Call it when
// the main window goes, before the window kit shuts down.
void ShutdownScoreViewer();

} // namespace melno::score
