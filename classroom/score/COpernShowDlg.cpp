/*
 * Shows a score as a list of page pictures in a colour-keyed, layered window. Previous and next
 * buttons step through the list, a drag moves the page, the wheel zooms it, and buttons collect or
 * praise the score through HTTP requests. Page entries are local paths or web addresses. A web
 * page is fetched on a worker thread and stored in the score folder, and its entry is then
 * replaced by the local path. The UI thread and the workers share one OpernState under its lock. A
 * generation counter and busy flags keep stale downloads and overlapping requests from disturbing
 * the current view.
 */
#include "classroom/score/COpernShowDlg.h"

#include "classroom/score/ScorePageAddress.h"

#include "platform/PrivateFile.h"
#include "platform/ProgramFolder.h"
#include "resources/ResourceIds.h"
#include "runtime/Log.h"
#include "services/http/ApiHost.h"
#include "shell/widgets/TImage.h"
#include "ui/core/Kit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace melno::score {

namespace {

constexpr const char* kTag = "score";
constexpr const wchar_t* kOpenFailed = L"打开曲谱失败";

// The folder the downloaded pages go to.
std::filesystem::path ScoreFolder() { return std::filesystem::path(platform::GetProgramFolder()) / "曲谱"; }

// Loads a picture for drawing: a 32-bit one is premultiplied. Null when it cannot be loaded.
std::unique_ptr<CImage> LoadPage(const std::wstring& path)
{
    auto image = std::make_unique<CImage>();
    // CImage::Load returns 0 on success, so any other value means the picture could not be read.
    if (image->Load(path) != 0)
        return nullptr;
    if (image->GetBPP() == 32)
        PremultiplyAlpha(image.get());
    return image;
}

std::unique_ptr<CImage> DecodePage(const std::vector<std::uint8_t>& bytes)
{
    auto image = std::make_unique<CImage>();
    if (image->LoadFromMemory(bytes.data(), bytes.size()) != 0)
        return nullptr;
    if (image->GetBPP() == 32)
        PremultiplyAlpha(image.get());
    return image;
}

// Writes a downloaded page into the score folder (private to the user, as the page file); the local
// path, or empty when it cannot be written.
std::wstring StorePage(const std::string& fileName, const std::vector<std::uint8_t>& bytes)
{
    std::error_code error;
    // The score folder's parent is created first. Errors are ignored here, because
    // MakePrivateFolder's result decides whether to go on.
    std::filesystem::create_directories(ScoreFolder().parent_path(), error);
    if (!platform::MakePrivateFolder(ScoreFolder().string()))
        return {};
    const std::filesystem::path file = ScoreFolder() / fileName;
    const std::filesystem::path part = ScoreFolder() / (fileName + ".part");
    // The bytes go to a ".part" file that is then renamed, so a partly written page never appears
    // under its final name. O_NOFOLLOW refuses to open through a symbolic link.
    const int fd = platform::OpenPrivateFile(part.string(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    const bool written = platform::WriteAll(fd, bytes.data(), bytes.size());
    // The close result is checked as well, since a write can fail only when the file is closed.
    // Either failure removes the partial file.
    if (::close(fd) != 0 || !written) {
        std::filesystem::remove(part, error);
        return {};
    }
    std::filesystem::rename(part, file, error);
    if (error) {
        std::filesystem::remove(part, error);
        return {};
    }
    return ui::FromUtf8(file.string());
}

// One page download, on a worker thread: fetches the address, keeps the page in the score folder
// and, when the list it was started for is still the viewer's, puts the local path in its entry
// and shows the page when it is still the current one.
void DownloadPage(const std::shared_ptr<OpernState>& state, const std::wstring& address, std::uint64_t generation,
                  int index)
{
    const std::string narrow = ui::ToUtf8(address);
    std::vector<std::uint8_t> bytes;
    bool fetched = false;
    // Only addresses that ParseScorePageAddress accepts are fetched. Anything else leaves fetched
    // false, and the page shows the empty view.
    if (const auto parsed = ParseScorePageAddress(narrow)) {
        fetched = myCInternet::Download(parsed->host, bytes, parsed->port, "", "GET", parsed->path, nullptr, 0,
                                        parsed->scheme, kMaxScorePageBytes);
    } else {
        LOG_WARN(kTag, "a score page address that is not an http or https address was skipped");
    }
    std::unique_ptr<CImage> picture;
    std::wstring localPath;
    if (fetched) {
        picture = DecodePage(bytes);
        const auto fileName = ScorePageFileName(narrow, bytes);
        // A page is stored only when it decodes as a picture and a file name can be derived for
        // it, so a download that is not a picture never reaches the folder.
        if (picture && fileName)
            localPath = StorePage(*fileName, bytes);
    }

    bool shown = false;
    bool failed = false;
    {
        RecursiveLockGuard guard(state->lock);
        // Three checks: the list is still the one the download started for (ClearPages and the
        // close command bump the generation), the index is still in range, and the entry still
        // holds this address.
        const bool current = generation == state->generation && index < static_cast<int>(state->pages.size()) &&
                             state->pages[index] == address;
        // Later visits to this entry load the stored file instead of downloading again.
        if (current && !localPath.empty())
            state->pages[index] = localPath;
        if (current && index == state->index) {
            // A page that came as something else than a picture is reported; a failed download
            // leaves the empty view.
            failed = fetched && !picture;
            shown = true;
            if (picture) {
                state->page = std::move(picture);
                // A new page starts at zoom 1 and unplaced, so the next paint fits and centres it.
                state->zoom = 1.0f;
                state->placed = false;
            }
        }
    }
    // The redraw and the message box run after the lock is released, so a blocking message box
    // never holds the state lock. A null window means StopWorkers has run.
    const HWND window = state->window.load();
    if (shown)
        InvalidateRect(window, nullptr, FALSE);
    if (failed && !state->closing.load())
        MessageBox(window, kOpenFailed, L"", MB_OK);
    // Cleared on every path, including a stale result, so that ChangePage can step again.
    state->pageBusy.store(0);
}

} // namespace

void OpernRequest::OnResult(void* reply)
{
    const auto* result = static_cast<const THttpReply*>(reply);
    // Tells the request thread that a result was posted, so it does not post its own failure.
    answered.store(true);
    // The reply counts as a yes when its body contains 'Y' anywhere. The HTTP status goes in
    // WPARAM and the yes flag in LPARAM.
    const bool yes = result->Body.find('Y') != std::string::npos;
    PostMessage(target.load(), resultMessage, static_cast<WPARAM>(result->Status), yes ? 1 : 0);
}

BEGIN_MESSAGE_MAP(COpernShowDlg, CDialogEx)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_MESSAGE(WM_MOUSEWHEEL, &COpernShowDlg::OnWheelMessage)
ON_WM_SIZE()
ON_WM_SHOWWINDOW()
ON_BN_CLICKED(resources::IDC_OPERN_CLOSE, &COpernShowDlg::OnCloseCommand)
ON_BN_CLICKED(resources::IDC_OPERN_LAST, &COpernShowDlg::OnPreviousCommand)
ON_BN_CLICKED(resources::IDC_OPERN_NEXT, &COpernShowDlg::OnNextCommand)
ON_BN_CLICKED(resources::IDC_OPERN_COLLECT, &COpernShowDlg::OnCollect)
ON_BN_CLICKED(resources::IDC_OPERN_PRAISE, &COpernShowDlg::OnPraise)
ON_BN_CLICKED(resources::IDC_OPERN_COLLECTED, &COpernShowDlg::OnUncollect)
ON_BN_CLICKED(resources::IDC_OPERN_PRAISED, &COpernShowDlg::OnUnpraise)
ON_BN_CLICKED(resources::IDC_OPERN_MAXIMISE, &COpernShowDlg::OnMaximise)
ON_BN_CLICKED(resources::IDC_OPERN_RESTORE, &COpernShowDlg::OnRestoreHost)
ON_MESSAGE(kOpernCollectResult, &COpernShowDlg::OnCollectResult)
ON_MESSAGE(kOpernPraiseResult, &COpernShowDlg::OnPraiseResult)
ON_MESSAGE(kOpernUncollectResult, &COpernShowDlg::OnUncollectResult)
ON_MESSAGE(kOpernUnpraiseResult, &COpernShowDlg::OnUnpraiseResult)
END_MESSAGE_MAP()

COpernShowDlg::COpernShowDlg()
    : CDialogEx(resources::IDD_OPERN_SHOW)
    , m_skinFolder(ui::FromUtf8(platform::GetProgramFolder()) + L"Skin/")
    , m_state(std::make_shared<OpernState>())
{
    // Slot i matches StartRequest(i): 0 collect, 1 praise, 2 uncollect, 3 unpraise. Each slot
    // posts its own message.
    const UINT messages[4] = {kOpernCollectResult, kOpernPraiseResult, kOpernUncollectResult, kOpernUnpraiseResult};
    for (int i = 0; i < 4; ++i) {
        m_state->requests[i].resultMessage = messages[i];
        m_state->requests[i].request.ResultEvent.Add(&m_state->requests[i], &OpernRequest::OnResult);
    }
}

COpernShowDlg::~COpernShowDlg() { StopWorkers(std::chrono::milliseconds(0)); }

// ---- Page list ----

void COpernShowDlg::ClearPages()
{
    RecursiveLockGuard guard(m_state->lock);
    m_state->pages.clear();
    m_state->index = 0;
    // Bumping the generation makes any download still running drop its result.
    ++m_state->generation;
}

void COpernShowDlg::AddPage(const std::wstring& page)
{
    RecursiveLockGuard guard(m_state->lock);
    m_state->pages.push_back(page);
}

bool COpernShowDlg::LoadCurrentPage()
{
    RecursiveLockGuard guard(m_state->lock);
    m_state->page.reset();
    if (m_state->pages.empty())
        return false;
    // The entry is copied because the lock is released before the message box further down.
    const std::wstring entry = m_state->pages[m_state->index];
    if (IsWebPage(entry)) {
        m_state->pending = entry;
        StartDownload(entry, m_state->generation, m_state->index);
        // True only when the page arrives later from a download. A local file returns false
        // whether or not it loaded.
        return true;
    }
    m_state->page = LoadPage(entry);
    if (m_state->page)
        return false;
    // The lock is released before the modal message box, which pumps messages and can reenter code
    // that takes the lock.
    guard.Release();
    MessageBox(m_hWnd, kOpenFailed, L"", MB_OK);
    return false;
}

void COpernShowDlg::StartDownload(const std::wstring& address, std::uint64_t generation, int index)
{
    // Ended downloads are joined and removed first, so m_downloads does not grow with every page
    // turn.
    ReapDownloads();
    m_downloads.emplace_back();
    std::shared_ptr<OpernState> state = m_state;
    // The worker takes its own reference to the state, so the state outlives the dialog when a
    // download is detached.
    if (!m_downloads.back().Start([state, address, generation, index] {
            DownloadPage(state, address, generation, index);
        })) {
        m_downloads.pop_back();
        LOG_ERROR(kTag, "the page download could not start");
        // DownloadPage will never run to clear the busy flag, so it is cleared here.
        m_state->pageBusy.store(0);
    }
}

void COpernShowDlg::ReapDownloads()
{
    for (auto it = m_downloads.begin(); it != m_downloads.end();) {
        // Only threads that have ended are joined, with no wait, so reaping never blocks the UI
        // thread.
        if (it->HasEnded() && it->JoinFor(std::chrono::milliseconds(0)))
            it = m_downloads.erase(it);
        else
            ++it;
    }
}

int COpernShowDlg::DownloadsInFlight()
{
    ReapDownloads();
    return static_cast<int>(m_downloads.size());
}

void COpernShowDlg::StopWorkers(std::chrono::milliseconds bound)
{
    // closing stops workers from showing message boxes. Null window and target handles make their
    // invalidates and posts go nowhere.
    m_state->closing.store(true);
    m_state->window.store(nullptr);
    for (OpernRequest& request : m_state->requests)
        request.target.store(nullptr);
    for (platform::Thread& download : m_downloads)
        if (!download.JoinFor(bound))
            download.Detach();
    m_downloads.clear();
    if (!m_requestThread.JoinFor(bound))
        m_requestThread.Detach();
}

void COpernShowDlg::ResetView()
{
    {
        RecursiveLockGuard guard(m_state->lock);
        m_state->zoom = 1.0f;
        m_state->placed = false;
    }
    if (IsWindow(m_hWnd)) {
        Invalidate(FALSE);
        UpdateWindow();
    }
}

// ---- What the view shows ----

int COpernShowDlg::PageCount()
{
    RecursiveLockGuard guard(m_state->lock);
    return static_cast<int>(m_state->pages.size());
}

int COpernShowDlg::CurrentIndex()
{
    RecursiveLockGuard guard(m_state->lock);
    return m_state->index;
}

std::wstring COpernShowDlg::PageEntry(int index)
{
    RecursiveLockGuard guard(m_state->lock);
    return index >= 0 && index < static_cast<int>(m_state->pages.size()) ? m_state->pages[index] : std::wstring();
}

float COpernShowDlg::Zoom()
{
    RecursiveLockGuard guard(m_state->lock);
    return m_state->zoom;
}

bool COpernShowDlg::HasPage()
{
    RecursiveLockGuard guard(m_state->lock);
    return m_state->page != nullptr;
}

CRect COpernShowDlg::PageRect()
{
    RecursiveLockGuard guard(m_state->lock);
    if (!m_state->page)
        return CRect();
    const int width = static_cast<int>(m_state->page->GetWidth() * m_state->zoom);
    const int height = static_cast<int>(m_state->page->GetHeight() * m_state->zoom);
    return CRect(m_origin.x, m_origin.y, m_origin.x + width, m_origin.y + height);
}

std::wstring COpernShowDlg::CounterText(int index, int count)
{
    wchar_t text[32];
    // A count of 0 shows "0/0"; otherwise the index is shown from 1, so index 2 of 5 gives "3/5".
    std::swprintf(text, 32, L"%d/%d", count == 0 ? 0 : index + 1, count);
    return text;
}

// ---- Window ----

BOOL COpernShowDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    // The handles that workers and request threads post to are only valid from here until
    // StopWorkers clears them.
    m_state->window.store(m_hWnd);
    for (OpernRequest& request : m_state->requests)
        request.target.store(m_hWnd);
    m_state->closing.store(false);

    SetBackgroundColor(kOpernKeyColour);
    ModifyStyleEx(0, WS_EX_LAYERED);
    // Pixels in the key colour become see-through, so the parts of the client area that are filled
    // with it show what lies behind.
    SetLayeredWindowAttributes(kOpernKeyColour, 0, LWA_COLORKEY);
    // m_host is set by the host before it creates this window. The host takes the same fixed size
    // and also becomes topmost.
    if (IsWindow(m_host)) {
        if (CWnd* host = CWnd::FromHandle(m_host)) {
            host->SetWindowPos(nullptr, 0, 0, kOpernWidth, kOpernHeight, SWP_NOMOVE | SWP_NOZORDER);
            host->ModifyStyleEx(0, WS_EX_TOPMOST);
        }
    }
    SetWindowPos(nullptr, 0, 0, kOpernWidth, kOpernHeight, SWP_NOMOVE | SWP_NOZORDER);
    ModifyStyleEx(0, WS_EX_TOPMOST);
    m_counterFont.CreatePointFont(180, L"宋体");
    {
        RecursiveLockGuard guard(m_state->lock);
        m_state->zoom = 1.0f;
    }

    auto load = [this](TSkinButtonItem& item, const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed) {
        item.m_owner = m_hWnd;
        item.LoadImages(normal, hover, pressed);
    };
    const std::wstring folder = m_skinFolder, scores = m_skinFolder + L"曲谱/";
    const std::wstring previous[3] = {folder + L"上一页.png", folder + L"上一页悬浮.png", folder + L"上一页点击.png"};
    const std::wstring next[3] = {folder + L"下一页.png", folder + L"下一页悬浮.png", folder + L"下一页点击.png"};
    const std::wstring close[2] = {scores + L"关闭.png", scores + L"关闭悬浮.png"};
    load(m_previous, previous[0].c_str(), previous[1].c_str(), previous[2].c_str());
    load(m_next, next[0].c_str(), next[1].c_str(), next[2].c_str());
    // The close item has no pressed picture of its own, so its hover picture is passed for both
    // hover and pressed.
    load(m_close, close[0].c_str(), close[1].c_str(), close[1].c_str());

    struct ImageButton {
        BroltNewBaseButton& button;
        UINT id;
        const wchar_t *normal, *hover, *pressed;
    };
    for (ImageButton b : {ImageButton{m_collect, resources::IDC_OPERN_COLLECT, L"收藏.png", L"收藏悬浮.png", L"收藏点击.png"},
                          ImageButton{m_maximise, resources::IDC_OPERN_MAXIMISE, L"放大.png", L"放大悬浮.png", L"放大点击.png"},
                          ImageButton{m_restore, resources::IDC_OPERN_RESTORE, L"缩小.png", L"缩小悬浮.png", L"缩小点击.png"},
                          ImageButton{m_collectedButton, resources::IDC_OPERN_COLLECTED, L"已收藏悬浮.png", L"已收藏悬浮.png",
                                      L"已收藏悬浮.png"},
                          ImageButton{m_praise, resources::IDC_OPERN_PRAISE, L"赞.png", L"赞悬浮.png", L"赞点击.png"},
                          ImageButton{m_praisedButton, resources::IDC_OPERN_PRAISED, L"已赞悬浮.png", L"已赞悬浮.png",
                                      L"已赞悬浮.png"}}) {
        b.button.SubclassDlgItem(b.id, this);
        // What lies under a button changes with the page (empty view, drag, zoom).
        b.button.m_refreshAlways = true;
        // The pressed and hover slots take the hover and pressed pictures, in that order.
        if (!b.button.LoadImages(scores + b.normal, scores + b.hover, scores + b.pressed, L""))
            LOG_WARN(kTag, "a score viewer button picture is missing");
    }
    if (m_emptyView.Load(scores + L"OpernBg.png") == 0 && m_emptyView.GetBPP() == 32)
        PremultiplyAlpha(&m_emptyView);

    // OnSize can arrive before the buttons exist; this flag keeps LayOut from running until then.
    m_layoutReady = true;
    LayOut();
    m_close.m_clickEvent.Add(this, &COpernShowDlg::OnCloseClicked);
    m_previous.m_clickEvent.Add(this, &COpernShowDlg::OnPreviousClicked);
    m_next.m_clickEvent.Add(this, &COpernShowDlg::OnNextClicked);
    return TRUE;
}

void COpernShowDlg::LayOut()
{
    CRect c;
    GetClientRect(&c);
    // Vertical middle of the client area, raised by 10, where the previous and next arrows sit.
    const int m = c.top + (c.bottom - c.top) / 2 - 10;
    // The collect button pairs with its collected twin, and praise with praised. Each pair shares
    // one rect, and ApplyScoreButtons shows one of the two.
    if (m_collect.m_hWnd) {
        m_collect.MoveWindow(c.right - 164, c.bottom - 37, 72, 27);
        m_collectedButton.MoveWindow(c.right - 164, c.bottom - 37, 72, 27);
        m_praise.MoveWindow(c.right - 77, c.bottom - 37, 57, 27);
        m_praisedButton.MoveWindow(c.right - 77, c.bottom - 37, 57, 27);
        for (BroltNewBaseButton* button : {&m_maximise, &m_restore}) {
            CRect r;
            button->GetWindowRect(&r);
            button->MoveWindow(c.right - 70, c.top + 10, r.Width(), r.Height());
        }
    }
    // The arrows and the close item are drawn by this window itself, so only their hit rectangles
    // are set here.
    m_previous.m_rect = CRect(c.left + 20, m, c.left + 52, m + 32);
    m_next.m_rect = CRect(c.right - 40, m, c.right - 8, m + 32);
    m_close.m_rect = CRect(c.right - 40, c.top + 10, c.right - 4, c.top + 46);
}

void COpernShowDlg::OnSize(UINT, int, int)
{
    if (m_layoutReady) {
        LayOut();
        Invalidate(FALSE);
    }
}

void COpernShowDlg::OnPaint()
{
    CPaintDC paint(this);
    CRect c;
    GetClientRect(&c);
    const CPoint clientCentre(c.left + c.Width() / 2, c.top + c.Height() / 2);
    int index = 0, count = 0;
    TMemoryDC dc(&paint);
    // The key-colour fill leaves every part not painted afterwards see-through.
    dc.FillSolidRect(c, kOpernKeyColour);
    {
        RecursiveLockGuard guard(m_state->lock);
        index = m_state->index;
        count = static_cast<int>(m_state->pages.size());
        CImage* page = m_state->page.get();
        if (page) {
            const int w = page->GetWidth(), h = page->GetHeight();
            // Example: a client area 600 high has its centre at y 300 and the counter at 560. A
            // page 700 high fails at tenths 10, 9 and 8 (650, 615, 580) and fits at 7 (545), so
            // the zoom becomes 0.7. When no tenth fits, the zoom keeps its previous value.
            if (!m_state->placed) {
                // The largest zoom, in tenths from 1.0 down, at which the page ends above the counter.
                for (int tenths = 10; tenths >= 1; --tenths) {
                    if (clientCentre.y + h * tenths / 20.0 < c.bottom - 40) {
                        m_state->zoom = tenths / 10.0f;
                        break;
                    }
                }
                m_state->placed = true;
                m_centre = clientCentre;
                m_origin = CPoint(m_centre.x - static_cast<int>(w * m_state->zoom / 2),
                                  m_centre.y - static_cast<int>(h * m_state->zoom / 2));
            } else if (m_state->recentre) {
                m_origin = CPoint(m_centre.x - static_cast<int>(w * m_state->zoom / 2),
                                  m_centre.y - static_cast<int>(h * m_state->zoom / 2));
            }
            page->Draw(&dc, CRect(m_origin, CSize(static_cast<int>(w * m_state->zoom),
                                                   static_cast<int>(h * m_state->zoom))));
        } else if (!m_emptyView.IsNull()) {
            m_emptyView.Draw(&dc, c);
        }
    }
    for (TSkinButtonItem* button : {&m_close, &m_previous, &m_next})
        button->Draw(button->StateImage(), &dc);
    CFont* old = dc.SelectObject(&m_counterFont);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kOpernCounterColour);
    // Drawn last so that it lies over the page and the buttons.
    dc.TextOut(clientCentre.x - 20, c.bottom - 40, CounterText(index, count));
    dc.SelectObject(old);
}

void COpernShowDlg::OnMouseMove(UINT, CPoint point)
{
    if (m_dragging) {
        // PageRect takes the lock itself; the rect is taken before and after the move.
        const CRect before = PageRect();
        const CPoint moved = point - m_lastMouse;
        {
            RecursiveLockGuard guard(m_state->lock);
            m_origin = m_origin + moved;
            m_centre = m_centre + moved;
            m_state->recentre = false;
        }
        m_lastMouse = point;
        // The page leaves its old place and appears at the new one.
        const CRect after = PageRect();
        // The union of the old and new page rects, so the old place is cleared and the new one
        // drawn in a single paint.
        const CRect dirty(std::min(before.left, after.left), std::min(before.top, after.top),
                          std::max(before.right, after.right), std::max(before.bottom, after.bottom));
        InvalidateRect(&dirty, FALSE);
    }
    for (TSkinButtonItem* button : {&m_close, &m_previous, &m_next})
        button->OnMouseMove(point);
}

void COpernShowDlg::OnLButtonDown(UINT, CPoint point)
{
    // A press on a visible skin item is left for OnLButtonUp to treat as a click, and starts
    // neither a drag.
    for (TSkinButtonItem* button : {&m_close, &m_previous, &m_next})
        if (button->m_visible && button->m_rect.PtInRect(point))
            return;
    if (PageRect().PtInRect(point)) {
        m_dragging = true;
        m_lastMouse = point;
        SetCapture();
        return;
    }
    // Elsewhere the whole window is dragged by its host.
    ::PostMessage(m_host, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
}

void COpernShowDlg::OnLButtonUp(UINT, CPoint point)
{
    // Ends any drag whether or not one was running.
    ReleaseCapture();
    m_dragging = false;
    HWND self = m_hWnd;
    for (TSkinButtonItem* button : {&m_close, &m_previous, &m_next}) {
        // Stops once an item reports a click, or when its handler left the window destroyed, so no
        // member is touched afterwards.
        if (button->OnClick(point) || !IsWindow(self))
            return;
    }
}

LRESULT COpernShowDlg::OnWheelMessage(WPARAM wParam, LPARAM)
{
    // Also true when LOWORD is set, which is how the host's forwarded wheel (wParam 1) reports an
    // upward turn.
    const bool up = static_cast<short>(HIWORD(wParam)) > 0 || LOWORD(wParam) != 0;
    {
        RecursiveLockGuard guard(m_state->lock);
        // Counted in tenths, so that 0.1 steps neither drift nor skip the floor.
        int tenths = static_cast<int>(std::lround(m_state->zoom * 10)) + (up ? 1 : -1);
        m_state->zoom = std::max(tenths, 1) / 10.0f;
        m_state->recentre = true;
    }
    Invalidate(FALSE);
    return 0;
}

void COpernShowDlg::OnShowWindow(BOOL show, UINT)
{
    ApplyScoreButtons(show != FALSE);
}

void COpernShowDlg::ApplyScoreButtons(bool shown)
{
    // The buttons have no windows until OnInitDialog subclasses them.
    if (!m_collect.m_hWnd)
        return;
    // Hidden, not logged in, or the user's own score: none of the four. (A viewer hidden before
    // shows its own score without them; one already on screen hides them the same way.)
    if (!shown || !m_loggedIn || m_ownScore) {
        for (BroltNewBaseButton* button : {&m_collect, &m_collectedButton, &m_praise, &m_praisedButton})
            button->ShowWindow(SW_HIDE);
        return;
    }
    m_collectedButton.ShowWindow(m_collected ? SW_SHOW : SW_HIDE);
    m_collect.ShowWindow(m_collected ? SW_HIDE : SW_SHOW);
    m_praisedButton.ShowWindow(m_praised ? SW_SHOW : SW_HIDE);
    m_praise.ShowWindow(m_praised ? SW_HIDE : SW_SHOW);
}

// ---- Commands ----

void COpernShowDlg::OnCloseCommand()
{
    {
        RecursiveLockGuard guard(m_state->lock);
        m_state->pages.clear();
        m_state->index = 0;
        // As ClearPages does, plus dropping the picture, so a reopened viewer starts on the empty
        // view and stale downloads drop their results.
        ++m_state->generation;
        m_state->page.reset();
    }
    ShowWindow(SW_HIDE);
    ::ShowWindow(m_host, SW_HIDE);
}

void COpernShowDlg::OnPreviousCommand() { ChangePage(-1); }

void COpernShowDlg::OnNextCommand() { ChangePage(1); }

void COpernShowDlg::ChangePage(int step)
{
    {
        RecursiveLockGuard guard(m_state->lock);
        const int target = m_state->index + step;
        // Steps beyond either end of the list are ignored.
        if (target < 0 || target >= static_cast<int>(m_state->pages.size()))
            return;
        // Only one page change at a time. When a download is started, DownloadPage clears the
        // flag; otherwise it is cleared at the end of this method.
        if (m_state->pageBusy.exchange(1) != 0)
            return;
        m_state->index = target;
    }
    if (LoadCurrentPage()) {
        Invalidate(FALSE); // the empty view until the page arrives; the download clears the busy flag
        return;
    }
    {
        RecursiveLockGuard guard(m_state->lock);
        // A local page, or none, is fitted again by the next paint.
        m_state->zoom = 1.0f;
        m_state->placed = false;
    }
    Invalidate(FALSE);
    m_state->pageBusy.store(0);
}

void COpernShowDlg::OnCollect() { StartRequest(0); }
void COpernShowDlg::OnPraise() { StartRequest(1); }
void COpernShowDlg::OnUncollect() { StartRequest(2); }
void COpernShowDlg::OnUnpraise() { StartRequest(3); }

void COpernShowDlg::StartRequest(int which)
{
    static constexpr const char* kPaths[4] = {
        "/ds/mp/usercollectopern/add.do?opernId=%d",
        "/ds/mp/musicpaperpraise/add.do?opernId=%d",
        "/ds/mp/usercollectopern/remove.do?opernId=%d",
        "/ds/mp/musicpaperpraise/remove.do?opernId=%d",
    };
    // Only one request at a time. The flag is cleared by HandleResult, or here when the thread
    // cannot start.
    if (m_state->requestBusy.exchange(1) != 0)
        return;
    // The last request's thread has posted its result; it ends right after.
    if (!m_requestThread.JoinFor(std::chrono::seconds(2)))
        m_requestThread.Detach();
    OpernRequest& slot = m_state->requests[which];
    const ApiEndpoint endpoint = GetApiEndpoint();
    char path[128];
    // m_scoreId fills the %d in the chosen path. 128 bytes hold the longest path with any int.
    std::snprintf(path, sizeof path, kPaths[which], m_scoreId);
    slot.request.Host = endpoint.host;
    slot.request.Port = endpoint.port;
    slot.request.Path = path;
    slot.answered.store(false);
    std::shared_ptr<OpernState> state = m_state;
    // The thread takes its own reference to the state and reads the slot through it, so the slot
    // stays valid even when this thread is detached.
    const bool started = m_requestThread.Start([state, which] {
        OpernRequest& request = state->requests[which];
        request.request.RunAndWait("");
        // Nothing was sent (no host, no thread): the result is a failure all the same.
        if (!request.answered.load())
            ::PostMessage(request.target.load(), request.resultMessage, 500, 0);
    });
    if (!started) {
        LOG_ERROR(kTag, "the request thread could not start");
        m_state->requestBusy.store(0);
    }
}

void COpernShowDlg::HandleResult(int which, WPARAM status, LPARAM yes)
{
    // Any other status or a missing 'Y' leaves the buttons as they were.
    if (status == 200 && yes != 0) {
        // Indexed by which. Collect (0) hides collect and shows collected; praise (1) hides praise
        // and shows praised; uncollect (2) and unpraise (3) swap them back.
        BroltNewBaseButton* hide[4] = {&m_collect, &m_praise, &m_collectedButton, &m_praisedButton};
        BroltNewBaseButton* show[4] = {&m_collectedButton, &m_praisedButton, &m_collect, &m_praise};
        hide[which]->ShowWindow(SW_HIDE);
        show[which]->ShowWindow(SW_SHOW);
    }
    m_state->requestBusy.store(0);
}

void COpernShowDlg::OnMaximise()
{
    {
        RecursiveLockGuard guard(m_state->lock);
        // The next paint fits the page again to the maximised size.
        m_state->placed = false;
        m_state->zoom = 1.0f;
    }
    ::ShowWindow(m_host, SW_SHOWMAXIMIZED);
    m_maximise.ShowWindow(SW_HIDE);
    m_restore.ShowWindow(SW_SHOW);
    Invalidate(FALSE);
}

void COpernShowDlg::OnRestoreHost()
{
    {
        RecursiveLockGuard guard(m_state->lock);
        // The next paint fits the page again to the restored size.
        m_state->placed = false;
        m_state->zoom = 1.0f;
    }
    ::ShowWindow(m_host, SW_RESTORE);
    ::ShowWindow(m_host, SW_SHOWNORMAL);
    m_maximise.ShowWindow(SW_SHOW);
    m_restore.ShowWindow(SW_HIDE);
    Invalidate(FALSE);
}

} // namespace melno::score
