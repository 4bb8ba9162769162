#pragma once
// The courseware display: a presentation's slides, one page at a time, with a page counter and two
// arrows drawn on the page. The teacher picks a presentation (OpenPresentation); a worker thread has
// the office program save it as one picture per slide into the courseware folder, and the display
// shows them and tells the tool bar that the courseware is ready.
//
// Any window can host it: Create(parent, rect) makes it a child of `parent`. The host gives the
// window that hears kCoursewareReadyMessage (SetToolBarWindow) and what to do when the pointer
// reaches the bottom edge (SetShowToolBarHandler).
//
// Threads: the window's members belong to its UI thread. The conversion and download workers touch
// none of them: they hand each result to the window's thread (Kit::PostTask, dropped once the
// window is gone) and ask their questions through message boxes shown on the UI thread.
#include "av/office/BroltOffice.h"
#include "classroom/courseware/CourseSlides.h"
#include "platform/Thread.h"
#include "shell/widgets/SkinItems.h"
#include "shell/widgets/StateButtons.h"
#include "ui/core/Dialog.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace melno::ui::x11 {
class Connection;
}

class TCourseDisplayDialog : public CDialogEx {
public:
    // Posted (wParam 0, lParam 0) to the tool-bar window when a conversion has loaded its slides.
    static constexpr UINT kCoursewareReadyMessage = WM_USER + 67;
    // While a conversion runs: accepts a confirmation prompt of the WPS presentation program.
    static constexpr UINT_PTR kPromptTimer = 2024;
    static constexpr UINT kPromptTimerMs = 100;

    static constexpr COLORREF kBoxBackground = 0x523A22;
    static constexpr COLORREF kEmptyPageWithBackground = 0x643A22;
    static constexpr COLORREF kCounterColour = 0xFFFFFF;

    using OfficeFactory = std::function<std::unique_ptr<BroltOffice>()>;

    // `backgroundFlag` selects the empty page's colour.
    explicit TCourseDisplayDialog(bool backgroundFlag = true);
    ~TCourseDisplayDialog() override;

    // Creates the window as a hidden child of `parent` at `rect` (parent client coordinates).
    BOOL Create(CWnd* parent, const CRect& rect);

    void SetToolBarWindow(HWND toolBar) { m_toolBar = toolBar; }
    void SetShowToolBarHandler(std::function<void()> handler) { m_showToolBar = std::move(handler); }
    // The office program that converts (LibreOffice through TBroltPPt unless replaced).
    void SetOfficeFactory(OfficeFactory factory) { m_officeFactory = std::move(factory); }

    // Asks for a presentation and starts converting it. False when busy (after a message box), when
    // the dialog is cancelled or no worker could start.
    bool OpenPresentation();
    void ShowNextPage();
    void ShowPreviousPage();

    bool IsBusy() const { return m_busy; }
    // The empty page's colour: 0x643A22 while set, else the box's background. The host sets it
    // with its own layout; a change repaints the display.
    bool BackgroundFlag() const { return m_backgroundFlag; }
    void SetBackgroundFlag(bool on);
    int SlideCount() const { return m_slideCount; }
    int CurrentPage() const { return m_currentPage; }
    // The counter as drawn: "<page + 1>/<count>", "0/0" without slides.
    std::wstring CounterText() const;
    const CourseSlides& Slides() const { return m_slides; }

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    // Enter and Escape leave the embedded display as it is.
    void OnOK() override {}
    void OnCancel() override {}

    // The folder the slides are saved to and read from: "Course" in the program folder by default.
    std::filesystem::path m_slideFolder;
    // The folder of the skin pictures, with a trailing separator.
    std::wstring m_skinFolder;
    std::wstring m_presentationFolder;
    std::wstring m_presentationName;

    TButton m_previousButton;
    TButton m_nextButton;
    TButton m_counterButton;
    TSkinButtonItem m_previousArrow;
    TSkinButtonItem m_nextArrow;
    CFont m_counterFont;

protected:
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnNextClicked() { ShowNextPage(); }
    void OnPreviousClicked() { ShowPreviousPage(); }
    DECLARE_MESSAGE_MAP()

private:
    struct Job;
    static void Convert(const Job& job);
    static void Download(const Job& job, const std::string& address);

    void LayoutControls();
    bool StartConversion();
    void StartDownload();
    Job MakeJob() const;
    // On the UI thread, from the workers.
    void ReplaceSlides(CourseSlides slides, bool ready);
    void ConversionEnded();
    void StartPromptTimer();
    void OnArrowClicked(void*) {}

    std::wstring Skin(const wchar_t* name) const { return m_skinFolder + name; }

    CourseSlides m_slides;
    int m_slideCount = 0;
    int m_currentPage = 0;
    bool m_busy = false;
    bool m_backgroundFlag;
    bool m_tracking = false;
    HWND m_toolBar = nullptr;
    std::function<void()> m_showToolBar;
    OfficeFactory m_officeFactory;
    std::unique_ptr<platform::Thread> m_worker;
    std::unique_ptr<platform::Thread> m_downloader;
    std::unique_ptr<melno::ui::x11::Connection> m_x11;
};
