#include "classroom/courseware/TCourseDisplayDialog.h"

#include "av/office/TBroltPPt.h"
#include "classroom/courseware/CBroltMemDC.h"
#include "classroom/courseware/CoursewareDownload.h"
#include "platform/ProgramFolder.h"
#include "resources/ResourceIds.h"
#include "runtime/Log.h"
#include "services/storage/TRoomSession.h"
#include "ui/core/Kit.h"
#include "ui/core/Services.h"
#include "ui/x11/X11Windows.h"

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;
using namespace melno::resources;

namespace {

constexpr const char* kTag = "Courseware";
constexpr const wchar_t* kBusyText = L"正在打开PPT！！！";
constexpr const wchar_t* kNoOfficeText = L"请安装OFFICE(完整版本)或者 最新的WPS";
constexpr const wchar_t* kOfficeFailedText = L"请安装OFFICE(完整版本)或者 最新的WPS!";
constexpr const wchar_t* kOpenFailedText = L"PPT打开失败，请选择正确的文件或者文件异常!";
constexpr const wchar_t* kConvertFailedText = L"PPT转换失败！请确认PPT是否被另外进程打开或者文件异常(推荐重启)！！！";

// A presentation too long to convert whole within its bounds.
std::wstring TooManyPagesText(std::size_t shown)
{
    return L"PPT页数过多，只显示前" + std::to_wstring(shown) + L"页";
}

constexpr unsigned long kReturnKeysym = 0xFF0D; // XK_Return

// The arrows and the counter: 32-pixel arrows 182 pixels apart, the counter 81 pixels in, all
// 50 to 82 pixels above the bottom.
constexpr int kControlsWidth = 214;
constexpr int kArrowSize = 32;
constexpr int kCounterOffset = 81;
constexpr int kCounterWidth = 52;
constexpr int kNextOffset = 182;
constexpr int kControlsTop = 82;
constexpr int kControlsBottom = 50;
// The pointer this close to the bottom edge asks for the tool bar.
constexpr int kToolBarEdge = 5;

std::wstring FormatCounter(int page, int count)
{
    wchar_t text[32];
    std::swprintf(text, 32, L"%d/%d", page, count);
    return text;
}

} // namespace

// What a worker needs of the display, copied when it starts: it never reads the display itself.
struct TCourseDisplayDialog::Job {
    HWND display = nullptr;
    fs::path slideFolder;
    std::wstring folder;
    std::wstring name;
    OfficeFactory makeOffice;

    // Runs `action` on the display's thread while the display exists.
    template <class Action>
    void Post(Action action) const
    {
        melno::ui::Kit::PostTask(display, [display = display, action = std::move(action)]() mutable {
            if (auto* self = dynamic_cast<TCourseDisplayDialog*>(CWnd::FromHandle(display)))
                action(*self);
        });
    }
    void Box(const wchar_t* text) const { ::MessageBox(display, text, L"", MB_OK); }
};

BEGIN_MESSAGE_MAP(TCourseDisplayDialog, CDialogEx)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_DESTROY()
ON_WM_MOUSEWHEEL()
ON_WM_KEYDOWN()
ON_WM_TIMER()
ON_WM_ERASEBKGND()
ON_BN_CLICKED(IDC_COURSE_NEXT, &TCourseDisplayDialog::OnNextClicked)
ON_BN_CLICKED(IDC_COURSE_PREVIOUS, &TCourseDisplayDialog::OnPreviousClicked)
END_MESSAGE_MAP()

TCourseDisplayDialog::TCourseDisplayDialog(bool backgroundFlag)
    : CDialogEx(IDD_COURSEDISPLAY)
    , m_slideFolder(fs::path(platform::GetProgramFolder()) / "Course")
    , m_skinFolder(melno::ui::FromUtf8(platform::GetProgramFolder()) + L"Skin/")
    , m_backgroundFlag(backgroundFlag)
{
}

TCourseDisplayDialog::~TCourseDisplayDialog()
{
    // A worker still running is let go: it keeps only its own copies and finds the window gone.
    if (m_hWnd)
        DestroyWindow();
}

void TCourseDisplayDialog::SetBackgroundFlag(bool on)
{
    if (m_backgroundFlag == on)
        return;
    m_backgroundFlag = on;
    if (m_hWnd)
        Invalidate();
}

BOOL TCourseDisplayDialog::Create(CWnd* parent, const CRect& rect)
{
    if (!parent || !CDialogEx::Create(IDD_COURSEDISPLAY, parent))
        return FALSE;
    MoveWindow(rect);
    return TRUE;
}

BOOL TCourseDisplayDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    StartDownload();

    m_counterFont.CreateFont(30, 600, L"宋体");
    m_previousButton.SubclassDlgItem(IDC_COURSE_PREVIOUS, this);
    m_nextButton.SubclassDlgItem(IDC_COURSE_NEXT, this);
    m_counterButton.SubclassDlgItem(IDC_COURSE_COUNTER, this);
    m_counterButton.SetWindowText(L"0/0");
    m_counterButton.SetFont(&m_counterFont);
    const std::wstring counter = Skin(L"数字背景.png");
    m_counterButton.SetBitmaps(counter, counter, counter, counter);
    m_previousButton.SetWindowText(L"");
    m_nextButton.SetWindowText(L"");
    m_previousButton.SetBitmaps(Skin(L"上一页.png"), Skin(L"上一页悬浮.png"), Skin(L"上一页点击.png"), L"");
    m_nextButton.SetBitmaps(Skin(L"下一页.png"), Skin(L"下一页悬浮.png"), Skin(L"下一页点击.png"), L"");
    for (TButton* button : {&m_previousButton, &m_nextButton, &m_counterButton})
        button->ShowWindow(SW_HIDE);

    m_previousArrow.LoadImages(Skin(L"上一页.png").c_str(), Skin(L"上一页悬浮.png").c_str(),
                               Skin(L"上一页点击.png").c_str());
    m_nextArrow.LoadImages(Skin(L"下一页.png").c_str(), Skin(L"下一页悬浮.png").c_str(),
                           Skin(L"下一页点击.png").c_str());
    for (TSkinButtonItem* arrow : {&m_previousArrow, &m_nextArrow}) {
        arrow->m_owner = m_hWnd;
        // The click acts through the half of the page it falls in (OnLButtonDown).
        arrow->m_clickEvent.Add(this, &TCourseDisplayDialog::OnArrowClicked);
    }
    LayoutControls();
    return TRUE;
}

std::wstring TCourseDisplayDialog::CounterText() const
{
    return m_slideCount > 0 ? FormatCounter(m_currentPage + 1, m_slideCount) : FormatCounter(0, 0);
}

void TCourseDisplayDialog::LayoutControls()
{
    if (!m_hWnd || IsIconic() || !GetDlgItem(IDC_COURSE_PREVIOUS))
        return;
    CRect client;
    GetClientRect(&client);
    const int d = client.left + (client.Width() - kControlsWidth) / 2;
    const int top = client.bottom - kControlsTop, bottom = client.bottom - kControlsBottom;
    m_previousArrow.m_rect = CRect(d, top, d + kArrowSize, bottom);
    m_nextArrow.m_rect = CRect(d + kNextOffset, top, d + kControlsWidth, bottom);
    m_previousButton.MoveWindow(m_previousArrow.m_rect, FALSE);
    m_nextButton.MoveWindow(m_nextArrow.m_rect, FALSE);
    m_counterButton.MoveWindow(d + kCounterOffset, top, kCounterWidth, bottom - top, FALSE);
}

void TCourseDisplayDialog::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    LayoutControls();
}

BOOL TCourseDisplayDialog::OnEraseBkgnd(CDC*) { return TRUE; }

void TCourseDisplayDialog::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CBroltMemDC dc(&paint, client);
    dc.SetBkMode(TRANSPARENT);
    if (m_slideCount > 0 && m_currentPage < m_slideCount) {
        const TCourseSlide& slide = *m_slides[m_currentPage];
        if (!slide.IsNull())
            slide.Draw(&dc, client);
    } else {
        dc.FillSolidRect(client, m_backgroundFlag ? kEmptyPageWithBackground : kBoxBackground);
    }
    // The counter and the arrows are drawn inside their rectangles: a repaint elsewhere on the page
    // (a video pane over it, at its frame rate) leaves them as they are.
    CRect repainted;
    paint.GetClipBox(&repainted);
    CRect counter(m_previousArrow.m_rect.left, m_previousArrow.m_rect.top, m_nextArrow.m_rect.right,
                  m_previousArrow.m_rect.bottom);
    if (!counter.Intersect(repainted).IsRectEmpty()) {
        CFont* oldFont = dc.SelectObject(&m_counterFont);
        dc.SetTextColor(kCounterColour);
        dc.DrawText(CounterText(), &counter, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        dc.SelectObject(oldFont);
    }
    for (TSkinButtonItem* arrow : {&m_previousArrow, &m_nextArrow})
        if (!arrow->m_rect.Intersect(repainted).IsRectEmpty())
            arrow->Draw(arrow->StateImage(), &dc);
}

void TCourseDisplayDialog::ShowNextPage()
{
    m_slideCount = static_cast<int>(m_slides.size());
    if (m_slideCount == 0 || m_currentPage >= m_slideCount - 1)
        return;
    ++m_currentPage;
    m_counterButton.SetWindowText(CounterText());
    LayoutControls();
    Invalidate(FALSE);
}

void TCourseDisplayDialog::ShowPreviousPage()
{
    if (m_slideCount == 0 || m_currentPage == 0)
        return;
    --m_currentPage;
    LayoutControls();
    Invalidate(FALSE);
}

void TCourseDisplayDialog::OnLButtonDown(UINT flags, CPoint point)
{
    CRect client;
    GetClientRect(&client);
    if (!m_busy) {
        if (point.x < client.left + client.Width() / 2)
            ShowPreviousPage();
        else
            ShowNextPage();
    }
    SetFocus();
    for (TSkinButtonItem* arrow : {&m_previousArrow, &m_nextArrow})
        arrow->OnClick(point);
    CDialogEx::OnLButtonDown(flags, point);
}

BOOL TCourseDisplayDialog::OnMouseWheel(UINT flags, short delta, CPoint)
{
    if (m_busy)
        return TRUE;
    if (flags != 0 || delta > 0)
        ShowPreviousPage();
    else
        ShowNextPage();
    return TRUE;
}

void TCourseDisplayDialog::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    if (key == VK_LEFT || key == VK_UP)
        ShowPreviousPage();
    else if (key == VK_RIGHT || key == VK_DOWN)
        ShowNextPage();
    else
        CDialogEx::OnKeyDown(key, repeat, flags);
}

BOOL TCourseDisplayDialog::PreTranslateMessage(MSG* msg)
{
    // The arrow keys page the display even while one of its children has the focus. A key sent to
    // the display itself is left to its own handler, so that it pages once.
    const bool arrowKey =
        msg->wParam == VK_LEFT || msg->wParam == VK_UP || msg->wParam == VK_RIGHT || msg->wParam == VK_DOWN;
    if (msg->message == WM_KEYDOWN && arrowKey && msg->hwnd != m_hWnd)
        SendMessage(msg->message, msg->wParam, msg->lParam);
    return CDialogEx::PreTranslateMessage(msg);
}

void TCourseDisplayDialog::OnMouseMove(UINT flags, CPoint point)
{
    if (!m_tracking) {
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof track;
        track.dwFlags = TME_HOVER | TME_LEAVE;
        track.hwndTrack = m_hWnd;
        track.dwHoverTime = HOVER_DEFAULT;
        m_tracking = ::TrackMouseEvent(&track) != FALSE;
    }
    CRect client;
    GetClientRect(&client);
    if (point.y >= client.bottom - kToolBarEdge && m_showToolBar)
        m_showToolBar();
    CDialogEx::OnMouseMove(flags, point);
}

void TCourseDisplayDialog::OnMouseLeave()
{
    m_tracking = false;
    CDialogEx::OnMouseLeave();
}

bool TCourseDisplayDialog::OpenPresentation()
{
    if (m_busy) {
        ::MessageBox(m_hWnd, kBusyText, L"", MB_OK);
        return false;
    }
    melno::ui::FileDialogRequest request;
    request.kind = melno::ui::FileDialogKind::Open;
    request.owner = m_hWnd;
    request.filters = {{L"PowerPoint Files (*.ppt;*pptx)", L"*.ppt;*.pptx"}};
    const std::optional<std::wstring> path = melno::ui::DialogService::ShowFileDialog(request);
    if (!path || path->empty() || !IsWindow(m_hWnd))
        return false;
    const std::size_t slash = path->rfind(L'/');
    m_presentationFolder = slash == std::wstring::npos ? std::wstring() : path->substr(0, slash);
    m_presentationName = slash == std::wstring::npos ? *path : path->substr(slash + 1);
    m_busy = true;
    if (!StartConversion()) {
        m_busy = false;
        return false;
    }
    return true;
}

TCourseDisplayDialog::Job TCourseDisplayDialog::MakeJob() const
{
    return Job{m_hWnd, m_slideFolder, m_presentationFolder, m_presentationName, m_officeFactory};
}

bool TCourseDisplayDialog::StartConversion()
{
    // The worker before ended with its last hand-over, which cleared the busy flag.
    if (m_worker && !m_worker->JoinFor(std::chrono::seconds(2)))
        m_worker->Detach();
    m_worker = std::make_unique<platform::Thread>();
    Job job = MakeJob();
    if (!m_worker->Start([job] { Convert(job); })) {
        LOG_WARN(kTag, "cannot start the conversion worker");
        return false;
    }
    return true;
}

void TCourseDisplayDialog::Convert(const Job& job)
{
    if (job.folder.empty() || job.name.empty()) {
        job.Post([](TCourseDisplayDialog& self) { self.ConversionEnded(); });
        return;
    }
    std::error_code error;
    if (!fs::is_directory(job.slideFolder, error))
        fs::create_directories(job.slideFolder, error);
    DeleteSlideFiles(ListSlideFiles(job.slideFolder));
    job.Post([](TCourseDisplayDialog& self) { self.ReplaceSlides({}, false); });

    bool saved = false;
    int leftOut = 0;
    try {
        std::unique_ptr<BroltOffice> office = job.makeOffice ? job.makeOffice() : std::make_unique<TBroltPPt>();
        bool created = false;
        try {
            created = office->CreateApplication();
            if (!created)
                job.Box(kNoOfficeText);
        } catch (const COleException& failure) {
            LOG_WARN(kTag, "office program: %s", failure.what());
            job.Box(kOfficeFailedText);
        }
        if (created) {
            try {
                if (!office->OpenDocument(job.folder + L"/" + job.name)) {
                    job.Box(kOpenFailedText);
                } else {
                    job.Post([](TCourseDisplayDialog& self) { self.StartPromptTimer(); });
                    office->SaveAs(melno::ui::FromUtf8(job.slideFolder.string()), 1);
                    saved = true;
                    leftOut = office->PagesLeftOut();
                }
            } catch (const COleException& failure) {
                LOG_WARN(kTag, "conversion: %s", failure.what());
                job.Box(kConvertFailedText);
            }
        }
    } catch (const std::exception& failure) {
        LOG_WARN(kTag, "conversion: %s", failure.what());
        job.Box(kConvertFailedText);
        saved = false;
    }
    if (saved) {
        auto slides = std::make_shared<CourseSlides>(LoadSlideList(job.slideFolder));
        const std::size_t shown = slides->size();
        job.Post([slides](TCourseDisplayDialog& self) { self.ReplaceSlides(std::move(*slides), true); });
        // The first pages are up; the user learns why the rest is not.
        if (leftOut > 0)
            job.Box(TooManyPagesText(shown).c_str());
    }
    job.Post([](TCourseDisplayDialog& self) { self.ConversionEnded(); });
}

void TCourseDisplayDialog::ReplaceSlides(CourseSlides slides, bool ready)
{
    m_slides = std::move(slides);
    m_slideCount = static_cast<int>(m_slides.size());
    m_currentPage = 0;
    m_counterButton.SetWindowText(CounterText());
    Invalidate(FALSE);
    if (ready && m_toolBar)
        ::PostMessage(m_toolBar, kCoursewareReadyMessage, 0, 0);
}

void TCourseDisplayDialog::ConversionEnded()
{
    Invalidate(FALSE);
    KillTimer(kPromptTimer);
    m_x11.reset();
    m_busy = false;
}

void TCourseDisplayDialog::StartPromptTimer() { SetTimer(kPromptTimer, kPromptTimerMs); }

void TCourseDisplayDialog::OnTimer(UINT_PTR id)
{
    if (id != kPromptTimer) {
        CDialogEx::OnTimer(id);
        return;
    }
    if (!m_x11)
        m_x11 = melno::ui::x11::Connection::Open();
    if (!m_x11)
        return;
    if (const auto prompt = m_x11->FindTopLevel({"QWidget", "WPS 演示", ""}))
        m_x11->SendKey(prompt, kReturnKeysym);
}

void TCourseDisplayDialog::StartDownload()
{
    const std::string address = TRoomSession::Instance().GetExtra();
    if (address.empty())
        return;
    m_busy = true;
    m_downloader = std::make_unique<platform::Thread>();
    Job job = MakeJob();
    if (!m_downloader->Start([job, address] { Download(job, address); }))
        m_busy = false;
}

void TCourseDisplayDialog::Download(const Job& job, const std::string& address)
{
    const std::optional<CoursewareAddress> parsed = ParseCoursewareAddress(address);
    std::optional<fs::path> file;
    if (!parsed)
        LOG_WARN(kTag, "courseware address refused: not http://host[:port]/…/name with a plain file name");
    else
        file = DownloadCourseware(*parsed, job.slideFolder);
    if (!file) {
        job.Post([](TCourseDisplayDialog& self) { self.m_busy = false; });
        return;
    }
    const std::wstring name = melno::ui::FromUtf8(file->filename().string());
    job.Post([name](TCourseDisplayDialog& self) {
        self.m_presentationFolder = melno::ui::FromUtf8(self.m_slideFolder.string());
        self.m_presentationName = name;
        if (!self.StartConversion())
            self.m_busy = false;
    });
}

void TCourseDisplayDialog::OnDestroy()
{
    KillTimer(kPromptTimer);
    m_x11.reset();
    m_counterFont.DeleteObject();
    CDialogEx::OnDestroy();
}
