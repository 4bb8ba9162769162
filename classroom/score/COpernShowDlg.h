#pragma once
// The score viewer: shows the pages of one score (local picture files or web addresses) one at a
// time over its host window, zoomed by the wheel and dragged by the mouse, with a page counter,
// maximise and restore buttons and, for a logged-in user, buttons that add the score to the
// collection or praise it and take either back.
//
// Threads: the UI thread runs the window. A web page is downloaded by a worker thread into the
// folder "曲谱" of the program folder; the four collection and praise requests each run on a thread
// of their own and post their result back (kOpernCollectResult ... kOpernUnpraiseResult, wParam the
// status, lParam 1 when the body holds "Y"). What the workers touch lives in a shared state, so a
// worker that outlives the viewer uses nothing freed.
#include "services/http/myCInternet.h"
#include "shell/widgets/BaseButtons.h"
#include "shell/widgets/SkinItems.h"

#include "platform/Thread.h"
#include "runtime/RecursiveLock.h"
#include "ui/core/Dialog.h"

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace melno::score {

// Results of the four requests, posted to the viewer.
constexpr UINT kOpernCollectResult = 1524;
constexpr UINT kOpernPraiseResult = 1525;
constexpr UINT kOpernUncollectResult = 1526;
constexpr UINT kOpernUnpraiseResult = 1527;

// The colour painted where the host shows through (the viewer's colour key), and the counter's.
constexpr COLORREF kOpernKeyColour = 0x42301E;
constexpr COLORREF kOpernCounterColour = 0xFDFFFF;
constexpr int kOpernWidth = 665;
constexpr int kOpernHeight = 465;

// A collection or praise request with its listener. The listener runs on the request's thread.
struct OpernRequest {
    myCInternet request;
    UINT resultMessage = 0;
    std::atomic<HWND> target{nullptr};
    std::atomic<bool> answered{false};
    void OnResult(void* reply);
};

// What the viewer shares with its workers. The page list, the current index, the pending address,
// the page picture and the view (zoom, placed, recentre) are guarded by `lock`.
struct OpernState {
    RecursiveLock lock;
    std::vector<std::wstring> pages;
    int index = 0;
    std::wstring pending;
    // Changed whenever the list is replaced or emptied: a download for an older list is dropped.
    std::uint64_t generation = 0;
    std::unique_ptr<CImage> page; // null when no page is loaded
    float zoom = 1.0f;
    bool recentre = false;
    bool placed = false;
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> closing{false};
    std::atomic<int> pageBusy{0};
    std::atomic<int> requestBusy{0};
    OpernRequest requests[4]; // collection add, praise add, collection remove, praise remove
};

class COpernShowDlg : public CDialogEx {
public:
    COpernShowDlg();
    ~COpernShowDlg() override;

    // Page list (any thread; under the lock).
    void ClearPages();
    void AddPage(const std::wstring& page);
    // Releases the current picture and loads the current entry: a web address is downloaded by a
    // worker (true); a local file is loaded now ("打开曲谱失败" when it cannot be). UI thread.
    bool LoadCurrentPage();
    // Zoom 1.0 and the page fitted again at the next paint; the viewer repainted now.
    void ResetView();
    // Shows or hides the four collection and praise buttons by the score's flags.
    void ApplyScoreButtons(bool shown);
    // Ends the workers' use of the window and waits for them, each within `bound`; a worker still
    // running then goes on alone with the shared state. UI thread, before the window is destroyed.
    void StopWorkers(std::chrono::milliseconds bound);

    // Set by the caller before the page is loaded.
    int m_scoreId = 0;
    int m_praised = 0;
    int m_collected = 0;
    int m_ownScore = 0;
    int m_loggedIn = 0;
    // The host window, which the viewer sizes, maximises, restores and drags.
    HWND m_host = nullptr;
    // The pictures' folder (with a trailing "/"): "Skin/" of the program folder.
    std::wstring m_skinFolder;

    // What the view shows now (UI thread; for the owner and tests).
    int PageCount();
    int CurrentIndex();
    std::wstring PageEntry(int index);
    float Zoom();
    bool HasPage();
    // The page's rectangle in client coordinates (empty without a page).
    CRect PageRect();
    // Page downloads still running.
    int DownloadsInFlight();
    bool PageBusy() const { return m_state->pageBusy.load() != 0; }
    bool RequestBusy() const { return m_state->requestBusy.load() != 0; }
    static std::wstring CounterText(int index, int count);

    TSkinButtonItem m_close;
    TSkinButtonItem m_previous;
    TSkinButtonItem m_next;
    BroltNewBaseButton m_collect;
    BroltNewBaseButton m_praise;
    BroltNewBaseButton m_collectedButton;
    BroltNewBaseButton m_praisedButton;
    BroltNewBaseButton m_maximise;
    BroltNewBaseButton m_restore;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    LRESULT OnWheelMessage(WPARAM wParam, LPARAM lParam);
    void OnSize(UINT type, int cx, int cy);
    void OnShowWindow(BOOL show, UINT status);
    void OnCloseCommand();
    void OnPreviousCommand();
    void OnNextCommand();
    void OnCollect();
    void OnPraise();
    void OnUncollect();
    void OnUnpraise();
    void OnMaximise();
    void OnRestoreHost();
    LRESULT OnCollectResult(WPARAM status, LPARAM yes) { return HandleResult(0, status, yes), 0; }
    LRESULT OnPraiseResult(WPARAM status, LPARAM yes) { return HandleResult(1, status, yes), 0; }
    LRESULT OnUncollectResult(WPARAM status, LPARAM yes) { return HandleResult(2, status, yes), 0; }
    LRESULT OnUnpraiseResult(WPARAM status, LPARAM yes) { return HandleResult(3, status, yes), 0; }
    DECLARE_MESSAGE_MAP()

private:
    void LayOut();
    void ChangePage(int step);
    void StartRequest(int which);
    void HandleResult(int which, WPARAM status, LPARAM yes);
    void OnCloseClicked(void*) { OnCloseCommand(); }
    void OnPreviousClicked(void*) { OnPreviousCommand(); }
    void OnNextClicked(void*) { OnNextCommand(); }
    void StartDownload(const std::wstring& address, std::uint64_t generation, int index);
    void ReapDownloads();
    std::wstring Picture(const wchar_t* name) const { return m_skinFolder + name; }

    std::shared_ptr<OpernState> m_state;
    CImage m_emptyView;
    CFont m_counterFont;
    CPoint m_lastMouse;
    CPoint m_centre;
    CPoint m_origin;
    bool m_layoutReady = false;
    bool m_dragging = false;
    std::list<platform::Thread> m_downloads;
    platform::Thread m_requestThread;
};

} // namespace melno::score
