/*
 * Hosts the score viewer in a layered, slightly transparent, frameless window and keeps the viewer
 * window laid over the host's client area on every move and resize. The host creates the viewer
 * while handling its own WM_CREATE, paints a background picture, turns presses into a system move
 * and forwards the wheel to the viewer. Closing only hides both windows. COpernScoreViewer maps
 * the IScoreViewer seam onto the host and its viewer, and one function-local instance serves the
 * whole process. CloseScoreViewer and ShutdownScoreViewer check a flag so that neither creates
 * that instance just to close it.
 */
#include "classroom/score/COpernHostDlg.h"

#include "resources/ResourceIds.h"
#include "ui/core/Kit.h"

#include <algorithm>

namespace melno::score {

namespace {

// Opacity of the whole host window on the 0–255 scale that LWA_ALPHA uses.
constexpr BYTE kHostAlpha = 230;
// How long the process's end waits for each worker.
constexpr auto kShutdownBound = std::chrono::seconds(2);

// Set by the first ProcessScoreViewer call, so that closing and shutdown can skip a viewer that
// was never made.
bool s_processViewerMade = false;

} // namespace

BEGIN_MESSAGE_MAP(COpernHostDlg, CDialogEx)
ON_MESSAGE(WM_CREATE, &COpernHostDlg::OnCreateMessage)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOVE()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_MOUSEWHEEL, &COpernHostDlg::OnWheelMessage)
ON_WM_CLOSE()
END_MESSAGE_MAP()

COpernHostDlg::COpernHostDlg() : CDialogEx(resources::IDD_OPERN_HOST) {}

// A zero bound: destruction does not wait on workers still running; those it cannot join are
// detached.
COpernHostDlg::~COpernHostDlg() { DestroyWindows(std::chrono::milliseconds(0)); }

void COpernHostDlg::AddPages(const std::vector<std::wstring>& pages)
{
    for (const std::wstring& page : pages)
        m_viewer.AddPage(page);
}

void COpernHostDlg::CreateOnce()
{
    if (m_created)
        return;
    // Created without a parent, so the host is a top-level window. m_created stays false on
    // failure, so a later call tries again.
    m_created = Create(resources::IDD_OPERN_HOST, nullptr) != FALSE;
    if (!m_created)
        return;
    // Made without an owner, the viewer opens in the middle of the screen's work area, not at its
    // corner over other windows' title bars.
    const CRect work = melno::ui::Kit::ScreenRect();
    CRect r;
    GetWindowRect(&r);
    // With no work area the window keeps its default position. The max(0, …) keeps a window larger
    // than the area at the area's top-left corner instead of off screen.
    if (!work.IsRectEmpty())
        SetWindowPos(nullptr, work.left + std::max(0, (work.Width() - r.Width()) / 2),
                     work.top + std::max(0, (work.Height() - r.Height()) / 2), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void COpernHostDlg::ShowWindows()
{
    if (!IsWindow(m_hWnd) || !IsWindow(m_viewer.m_hWnd))
        return;
    // Read before the ShowWindow calls, which would make it true in every case.
    const bool wasShown = m_viewer.IsWindowVisible() != FALSE;
    ShowWindow(SW_SHOWNORMAL);
    m_viewer.ShowWindow(SW_SHOWNORMAL);
    // A viewer already on screen hears no show: the new score's flags still choose its buttons.
    if (wasShown)
        m_viewer.ApplyScoreButtons(true);
}

void COpernHostDlg::DestroyWindows(std::chrono::milliseconds bound)
{
    // Workers are stopped first, which clears the window handles they post to, and only then are
    // the windows destroyed.
    m_viewer.StopWorkers(bound);
    if (IsWindow(m_viewer.m_hWnd))
        m_viewer.DestroyWindow();
    if (IsWindow(m_hWnd))
        DestroyWindow();
}

LRESULT COpernHostDlg::OnCreateMessage(WPARAM, LPARAM)
{
    // Set before Create so the viewer's OnInitDialog can resize the host and make it topmost.
    m_viewer.m_host = m_hWnd;
    if (m_viewer.Create(resources::IDD_OPERN_SHOW, this))
        m_viewer.ShowWindow(SW_SHOW);
    return 0;
}

BOOL COpernHostDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    // Layered style is needed before SetLayeredWindowAttributes can apply the alpha.
    ModifyStyleEx(0, WS_EX_LAYERED);
    SetLayeredWindowAttributes(0, kHostAlpha, LWA_ALPHA);
    // Load returns 0 on success. Only 32-bit pictures carry alpha and need premultiplying before
    // Draw blends them.
    if (m_background.Load(m_viewer.m_skinFolder + L"OpernBg.png") == 0 && m_background.GetBPP() == 32)
        PremultiplyAlpha(&m_background);
    PlaceViewer();
    return TRUE;
}

BOOL COpernHostDlg::PreTranslateMessage(MSG* msg)
{
    // Keys that IsEndKey picks out are swallowed so the dialog never handles them.
    if (IsEndKey(*msg))
        return TRUE;
    return CDialogEx::PreTranslateMessage(msg);
}

void COpernHostDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(client, RGB(255, 255, 255));
    if (!m_background.IsNull())
        m_background.Draw(&dc, client);
}

void COpernHostDlg::PlaceViewer()
{
    if (!IsWindow(m_viewer.m_hWnd))
        return;
    CRect client;
    GetClientRect(&client);
    // Screen coordinates, so that MoveWindow lays the viewer window exactly over the host's client
    // area.
    ClientToScreen(&client);
    m_viewer.MoveWindow(client);
}

void COpernHostDlg::OnMove(int, int) { PlaceViewer(); }

void COpernHostDlg::OnSize(UINT, int, int)
{
    PlaceViewer();
    Invalidate(FALSE);
}

void COpernHostDlg::OnLButtonDown(UINT, CPoint)
{
    SetCursor(LoadCursor(nullptr, IDC_SIZEALL));
    // A move command with HTCAPTION starts the system's window drag, as a press on a title bar
    // would.
    SendMessage(WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
}

LRESULT COpernHostDlg::OnWheelMessage(WPARAM wParam, LPARAM)
{
    // The wheel delta's sign gives the direction. The viewer receives it as wParam 1 (up) or 0,
    // which its handler reads from LOWORD.
    const bool up = static_cast<short>(HIWORD(wParam)) > 0;
    if (IsWindow(m_viewer.m_hWnd))
        m_viewer.SendMessage(WM_MOUSEWHEEL, up ? 1 : 0, 1);
    return 0;
}

void COpernHostDlg::OnClose()
{
    // Hiding instead of destroying keeps both windows and the viewer state for the next score.
    ShowWindow(SW_HIDE);
    if (IsWindow(m_viewer.m_hWnd))
        m_viewer.ShowWindow(SW_HIDE);
}

// ---- The seam ----

void COpernScoreViewer::ClearPages() { Viewer().ClearPages(); }

// Only stores the flags. The buttons follow them when ShowWindows or a show message calls
// ApplyScoreButtons.
void COpernScoreViewer::SetScore(const ScoreFlags& flags)
{
    COpernShowDlg& viewer = Viewer();
    viewer.m_scoreId = flags.id;
    viewer.m_praised = flags.isPraise;
    viewer.m_collected = flags.isCollect;
    viewer.m_ownScore = flags.isSelf;
    viewer.m_loggedIn = flags.isLogin;
}

void COpernScoreViewer::AddPages(const std::vector<std::string>& pages)
{
    std::vector<std::wstring> wide;
    wide.reserve(pages.size());
    // The seam passes UTF-8 page entries; the viewer keeps wide strings.
    for (const std::string& page : pages)
        wide.push_back(ui::FromUtf8(page));
    m_host.AddPages(wide);
}

void COpernScoreViewer::CreateHostOnce() { m_host.CreateOnce(); }

// 1 when the page is being downloaded and will arrive later, 0 otherwise.
int COpernScoreViewer::LoadCurrentPage() { return Viewer().LoadCurrentPage() ? 1 : 0; }

void COpernScoreViewer::ResetView() { Viewer().ResetView(); }

void COpernScoreViewer::ShowWindows() { m_host.ShowWindows(); }

COpernScoreViewer& ProcessScoreViewer()
{
    // Built on the first call and destroyed at process exit. That destruction runs COpernHostDlg's
    // zero-wait teardown.
    static COpernScoreViewer s_viewer;
    s_processViewerMade = true;
    return s_viewer;
}

void InstallScoreViewer()
{
    SetScoreViewerSource([]() -> IScoreViewer* { return &ProcessScoreViewer(); });
}

void CloseScoreViewer()
{
    if (!s_processViewerMade)
        return;
    COpernShowDlg& viewer = ProcessScoreViewer().Viewer();
    if (IsWindow(viewer.m_hWnd))
        viewer.SendMessage(WM_COMMAND, MAKEWPARAM(resources::IDC_OPERN_CLOSE, BN_CLICKED), 0);
}

void ShutdownScoreViewer()
{
    // Waits up to kShutdownBound for each worker before detaching it.
    if (s_processViewerMade)
        ProcessScoreViewer().Host().DestroyWindows(kShutdownBound);
}

} // namespace melno::score
