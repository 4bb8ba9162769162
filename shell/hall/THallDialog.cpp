/*
 * Runs the hall, the child dialog that fills the main window. It lays out the header buttons and
 * the browser, goes to the sign-on page or the index page, and shows a loading animation until the
 * first document completes. It is registered as the hall window and set as the XMPP notify window,
 * so IM events, room requests, recorded-lesson posts and version posts all arrive here as
 * messages. It answers them by calling the page's script functions, by forwarding to the chat
 * panel, by running one modal room through the room factory and the gate, or by driving the media
 * player. Disconnects are shown to the user, or arm a timer that calls the page's loginIm.
 */
#include "shell/hall/THallDialog.h"

#include "im/inclass/InClassJson.h"
#include "im/xmpp/CXMPPClient.h"
#include "im/xmpp/XmppTypes.h"
#include "mediaui/IMediaPlay.h"
#include "platform/ProgramFolder.h"
#include "platform/Sync.h"
#include "platform/TextConvert.h"
#include "resources/ResourceIds.h"
#include "runtime/BroltThread.h"
#include "runtime/KBroltEvent.h"
#include "runtime/Log.h"
#include "runtime/Registry.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/StoragePaths.h"
#include "services/storage/TCurrentUser.h"
#include "services/storage/TSysConfig.h"
#include "shell/external/CCorvaneApp.h"
#include "shell/dialogs/COpenUrl.h"
#include "shell/pages/ContactPageJson.h"
#include "shell/external/ExternalPosts.h"
#include "shell/hall/RoomGate.h"
#include "shell/messaging/HallWindowHandle.h"
#include "shell/pages/LoginPageJson.h"
#include "shell/dialogs/TCloseConfigDlg.h"
#include "shell/widgets/ImageEx.h"
#include "ui/core/Controls.h"
#include "ui/core/Kit.h"
#include "ui/core/Services.h"
#include "ui/web/WebHosts.h"

#include <atomic>
#include <filesystem>

using melno::ui::TrayIcon;

namespace {

// The tag on every log line the hall writes.
constexpr const char* kTag = "Hall";

// The header's controls: where each sits (its size is its picture's).
struct HeaderPlace {
    UINT id;
    int x;
    int y;
};
// Positions are in the hall's client coordinates; LayOut moves each control here with SWP_NOSIZE
// after it has sized it from its picture.
constexpr HeaderPlace kHeaderPlaces[] = {
    {melno::resources::IDC_HALL_VERSION, 810, 14},  {melno::resources::IDC_HALL_UPLOAD, 860, 4},
    {melno::resources::IDC_HALL_SETTINGS, 895, 4},  {melno::resources::IDC_HALL_SEPARATOR, 935, 9},
    {melno::resources::IDC_HALL_MINIMISE, 945, 4},  {melno::resources::IDC_HALL_CLOSE, 980, 4},
};

// A button's pictures: hover, pressed, normal (the separator has one for all three).
struct PictureSet {
    const wchar_t* hover;
    const wchar_t* pressed;
    const wchar_t* normal;
};
// The upload button has two picture sets, idle and pending; OnUploadBadge switches between them
// through LoadUploadPictures.
constexpr PictureSet kUploadIdle{L"上传-无点-悬浮.png", L"上传-无点-点击.png", L"上传-无点-普通.png"};
constexpr PictureSet kUploadPending{L"上传-有点-悬浮.png", L"上传-有点-点击.png", L"上传-有点-普通.png"};
constexpr PictureSet kSettingsPictures{L"设置-悬浮.png", L"设置-点击.png", L"设置-普通.png"};
constexpr PictureSet kSeparatorPictures{L"线.png", L"线.png", L"线.png"};
constexpr PictureSet kMinimisePictures{L"最小化-悬浮.png", L"最小化-点击.png", L"最小化-普通.png"};
constexpr PictureSet kClosePictures{L"关闭-悬浮.png", L"关闭-点击.png", L"关闭-普通.png"};

// The XMPP library's connection errors as the hall words them.
constexpr const char* kConnectionErrors[] = {
    "",
    "此账号在别处登录,您被下线,",
    "The incoming stream's version is not supported",
    "连接被服务器关闭",
    "The HTTP/SOCKS5 proxy requires authentication",
    "HTTP/SOCKS5 proxy authentication failed",
    "The HTTP/SOCKS5 proxy requires an unsupported auth mechanism.",
    "网络异常",
    "An XML parse error occurred.",
    "连接服务器失败!",
    "Resolving the server's hostname failed.",
    "Out of memory. Uhoh.",
    "The auth mechanisms the server offers are not supported.",
    "The server's certificate could not be verified or the TLS.",
    "The server didn't offer TLS while it was set to be required.",
    "The server didn't offer TLS while it was set to be required.",
    "IM验证错误",
    "The user (or higher-level protocol) requested a disconnect.",
    "There is no active connection.",
};
// The index of the user-requested-disconnect text in kConnectionErrors. OnDisconnected sets the
// disconnect event for this code and does not log in again.
constexpr long kUserDisconnect = 17;

// Errors a new login attempt cannot mend (authentication, TLS, compression): shown once, like the
// login elsewhere, and never retried, so a wrong password is not sent again every five seconds.
bool IsPermanentLoginError(long code) { return code >= 12 && code <= 16; }

// Skin pictures sit in the Skin folder under the program folder. The folder path is converted from
// UTF-8 to wide and the picture's name is appended.
std::wstring SkinPicture(const wchar_t* name)
{
    return melno::ui::FromUtf8(platform::GetProgramFolder() + "Skin/") + name;
}

// The process-wide loading animation. Whoever ends it takes it with one exchange, so the pool
// worker (first document) and the UI thread (a new start, the hall's destruction) never both
// delete it.
std::atomic<ImageEx*> s_loadingAnimation{nullptr};

// exchange sets the pointer to null in the same step it reads it, so a second caller gets null and
// deletes nothing.
void EndLoadingAnimation()
{
    if (ImageEx* animation = s_loadingAnimation.exchange(nullptr)) {
        animation->Stop();
        delete animation;
    }
}

// The hall's task pool: at most three workers, for the task that ends the loading animation.
BroltNewThreadPool& HallTaskPool()
{
    static BroltNewThreadPool s_pool;
    return s_pool;
}

// The disconnect event: set by a user-requested disconnect, waited for when the hall goes.
platform::Event& DisconnectEvent()
{
    // Auto-reset: each Set wakes one wait and then clears itself.
    static platform::Event s_event(platform::Reset::Auto);
    return s_event;
}

// The task queued by the first document: ends the loading animation on a pool worker.
class EndAnimationTarget {
public:
    // The task's argument is unused; the call only ends the animation.
    void End(void*) { EndLoadingAnimation(); }
};

std::string PercentEncodeAddress(const std::string& address)
{
    std::string encoded;
    for (char c : address) {
        if (c == ':')
            encoded += "%3A";
        else if (c == '/')
            encoded += "%2F";
        else
            encoded += c;
    }
    return encoded;
}

std::string HostAndPort(const melno::web::Origin& origin)
{
    // The port is dropped when it is 0 or the scheme's default: host h on port 80 over http gives
    // "h", and on port 8080 gives "h:8080".
    const int defaultPort = origin.scheme == "https" ? 443 : 80;
    return origin.port == 0 || origin.port == defaultPort ? origin.host
                                                          : origin.host + ":" + std::to_string(origin.port);
}

std::string WebPage(const std::string& path) { return "http://" + HostAndPort(melno::web::WebHosts::WebHost()) + path; }

} // namespace

// The browser control as the hall's page.
class THallDialog::BrowserPage : public melno::shell::IHallPage {
public:
    explicit BrowserPage(CExplorer1& browser) : m_browser(browser) {}
    // Both calls pass straight through to the browser control.
    void Navigate(const std::string& address) override { m_browser.Navigate(address); }
    void CallFunction(const std::string& name, const std::vector<std::string>& arguments) override
    {
        m_browser.CallPageFunction(name, arguments);
    }

private:
    CExplorer1& m_browser;
};

BEGIN_MESSAGE_MAP(THallDialog, CDialogEx)
ON_WM_PAINT()
ON_MESSAGE(WM_XMPP_NOTIFY, &THallDialog::OnXmppNotify)
ON_COMMAND(melno::resources::ID_OPEN_URL, &THallDialog::OnOpenUrl)
ON_COMMAND(melno::resources::IDC_HALL_UPLOAD, &THallDialog::OnUploads)
ON_COMMAND(melno::resources::IDC_HALL_CLOSE, &THallDialog::OnCloseButton)
ON_COMMAND(melno::resources::IDC_HALL_MINIMISE, &THallDialog::OnMinimise)
ON_MESSAGE(WM_HALL_TRAY, &THallDialog::OnTray)
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_COMMAND(melno::resources::IDC_HALL_SETTINGS, &THallDialog::OnSettings)
ON_WM_LBUTTONDOWN()
ON_COMMAND(melno::resources::IDC_HALL_SEARCH, &THallDialog::OnSearch)
ON_MESSAGE(WM_PLAY_RECORDED_LESSON, &THallDialog::OnPlayRecordedLesson)
ON_MESSAGE(WM_SHOW_RECORDING_ROOM, &THallDialog::OnShowRecordingRoom)
ON_MESSAGE(WM_HALL_OPEN_SETTINGS, &THallDialog::OnOpenSettingsMessage)
ON_MESSAGE(WM_HALL_RELOGIN, &THallDialog::OnRelogin)
ON_MESSAGE(WM_SET_VERSION_TEXT, &THallDialog::OnSetVersionText)
ON_MESSAGE(WM_HALL_UPLOAD_BADGE, &THallDialog::OnUploadBadge)
ON_COMMAND(melno::resources::ID_SHOW_MAIN_WINDOW, &THallDialog::OnShowMainWindow)
ON_COMMAND(melno::resources::ID_EXIT_PROGRAM, &THallDialog::OnExitProgram)
ON_WM_TIMER()
END_MESSAGE_MAP()

THallDialog::THallDialog(HallOptions options)
    : CDialogEx(melno::resources::IDD_HALL)
    , m_options(std::move(options))
{
}

// The tray icon is deleted and the animation ended here as well, so both go even when OnDestroy
// did not run. The player is destroyed only through the factory's destroy, when one was given.
THallDialog::~THallDialog()
{
    TrayIcon::Delete();
    EndLoadingAnimation();
    if (m_player) {
        if (m_options.player.destroy)
            m_options.player.destroy(m_player);
        m_player = nullptr;
    }
}

// ---- Start-up ----

BOOL THallDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    // Each member is attached to its dialog control. This comes first because BrowserPage, the
    // document handler and LayOut all use the attached controls.
    m_browser.SubclassDlgItem(melno::resources::IDC_HALL_BROWSER, this);
    m_upload.SubclassDlgItem(melno::resources::IDC_HALL_UPLOAD, this);
    m_settings.SubclassDlgItem(melno::resources::IDC_HALL_SETTINGS, this);
    m_separator.SubclassDlgItem(melno::resources::IDC_HALL_SEPARATOR, this);
    m_minimise.SubclassDlgItem(melno::resources::IDC_HALL_MINIMISE, this);
    m_close.SubclassDlgItem(melno::resources::IDC_HALL_CLOSE, this);
    m_version.SubclassDlgItem(melno::resources::IDC_HALL_VERSION, this);
    m_browserPage = std::make_unique<BrowserPage>(m_browser);
    // A page given in the options replaces the browser as the target of every Navigate and
    // CallPage.
    m_page = m_options.page ? m_options.page : m_browserPage.get();
    m_browser.SetDocumentCompleteHandler([this](const std::string& url) { OnDocumentComplete(url); });

    // Without a create hook m_player stays null, and OnPlayRecordedLesson then drops every
    // request.
    if (m_options.player.create)
        m_player = m_options.player.create();

    // The folders beside the program: the databases' and the downloaded score pages'.
    MakeDatabaseFolder();
    std::error_code ignored;
    // The error_code overload does not throw, so a folder that already exists, or one that cannot
    // be made, does not stop start-up.
    std::filesystem::create_directory(std::filesystem::path(platform::GetProgramFolder()) / "曲谱", ignored);

    LayOut();

    // The database folder's name comes from a string resource, or "DB" when the resource is
    // missing; sysconfig.db lies inside it.
    const std::string database = (std::filesystem::path(platform::GetProgramFolder())
                                  / melno::ui::ToUtf8(melno::ui::LoadStringResource(melno::resources::IDS_DATABASE_FOLDER)
                                                          .value_or(L"DB"))
                                  / "sysconfig.db")
                                     .string();
    if (!CConfigDB::Instance().Open(database))
        LOG_WARN(kTag, "the settings database did not open; its callers report it");

    m_background.Load(SkinPicture(L"bg.png"));
    StoreHallWindowHandle(m_hWnd);

    // Nothing of the page shows until its first document is complete.
    CRect browser;
    m_browser.GetWindowRect(&browser);
    ScreenToClient(&browser);
    // SWP_NOMOVE keeps the browser where it is and gives it a size of zero; OnDocumentComplete
    // later restores the full size.
    m_browser.SetWindowPos(nullptr, browser.left, browser.top, 0, 0, SWP_NOZORDER | SWP_NOMOVE);

    // With an auto-login, the sign-on page is loaded, and its service address leads back to the
    // web host; otherwise the index page is loaded.
    Navigate(HasAutoLogin() ? SignOnPageAddress() : IndexPageAddress());
    StartLoadingAnimation();

    // From here on, the page methods' posts and the IM events reach this window.
    WindowRegistry::Instance().Register(m_hWnd, kHallWindowName);
    CXMPPClient::Instance().SetNotifyWindow(HallWindowHandle(), WM_XMPP_NOTIFY);

    // The check gets the main window's title as UTF-8. When another instance is found, SC_CLOSE is
    // posted, not sent, so this OnInitDialog still finishes before the main dialog closes.
    if (m_options.checkSingleInstance && m_options.checkSingleInstance(melno::ui::ToUtf8(kMainWindowTitle))) {
        LOG_INFO(kTag, "another instance runs in this program folder; closing");
        if (CWnd* main = MainWindow())
            main->PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    SetWindowText(kHallText);
    if (m_options.startUpdater)
        m_options.startUpdater();
    if (m_options.installCrashHandler)
        m_options.installCrashHandler();
    m_version.SetUpForHall(this);
    return TRUE;
}

void THallDialog::LayOut()
{
    // The hall takes its fixed size first, and the browser then fills everything below the header.
    SetWindowPos(nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER);
    m_browser.SetWindowPos(nullptr, 0, kHeaderHeight, kWidth, kHeight - kHeaderHeight, SWP_NOZORDER);
    m_browser.ShowWindow(SW_SHOW);

    LoadUploadPictures(false);
    struct Loaded {
        TBroltButtonCommon& button;
        PictureSet pictures;
    } const sets[] = {{m_settings, kSettingsPictures}, {m_separator, kSeparatorPictures},
                      {m_minimise, kMinimisePictures}, {m_close, kClosePictures}};
    for (const Loaded& set : sets) {
        // A missing picture leaves the state without one; start-up goes on.
        const wchar_t* paths[] = {set.pictures.normal, set.pictures.pressed, set.pictures.hover};
        for (int state = 0; state < 3; ++state) {
            CImage& image = set.button.m_images[state];
            image.Destroy();
            // CImage::Load returns 0 (S_OK) on success; alpha is premultiplied only for 32-bit
            // pictures, the only ones that carry it.
            if (image.Load(SkinPicture(paths[state])) == 0 && image.GetBPP() == 32)
                PremultiplyAlpha(&image);
        }
    }
    // Each button's window is sized to its normal picture, and its position is left for the header
    // loop below.
    for (TBroltButtonCommon* button : {static_cast<TBroltButtonCommon*>(&m_upload), static_cast<TBroltButtonCommon*>(&m_settings),
                                       static_cast<TBroltButtonCommon*>(&m_separator),
                                       static_cast<TBroltButtonCommon*>(&m_minimise), static_cast<TBroltButtonCommon*>(&m_close)}) {
        const CImage& normal = button->m_images[kBroltNormal];
        button->SetWindowPos(nullptr, 0, 0, normal.GetWidth(), normal.GetHeight(), SWP_NOMOVE | SWP_NOZORDER);
    }
    // The tray icon's mouse notifications come back as WM_HALL_TRAY with IDR_MAINFRAME as the id,
    // and OnTray handles them.
    TrayIcon::Add(m_hWnd, melno::resources::IDR_MAINFRAME, WM_HALL_TRAY, kTrayTip,
                  melno::ui::LoadIcon(melno::resources::IDR_MAINFRAME));

    // A place whose control the dialog lacks is skipped.
    for (const HeaderPlace& place : kHeaderPlaces)
        if (CWnd* control = GetDlgItem(place.id))
            control->SetWindowPos(nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void THallDialog::LoadUploadPictures(bool pending)
{
    const PictureSet& set = pending ? kUploadPending : kUploadIdle;
    // The pictures are passed as normal, pressed, hover, with an empty fourth; a failed load is
    // only logged.
    if (!m_upload.LoadImages(SkinPicture(set.normal), SkinPicture(set.pressed), SkinPicture(set.hover), L""))
        LOG_WARN(kTag, "an upload button picture is missing");
}

void THallDialog::StartLoadingAnimation()
{
    // Any running animation is ended first, so at most one exists at a time.
    EndLoadingAnimation();
    auto animation = std::make_unique<ImageEx>(SkinPicture(L"loading.gif"));
    // When the GIF did not load, the unique_ptr frees the animation and nothing is stored, so
    // LoadingAnimationRunning reports false.
    if (!animation->IsInitialised())
        return;
    animation->InitAnimation(m_hWnd, CPoint(kLoadingX, kLoadingY));
    // Ownership passes to the atomic; from here only EndLoadingAnimation deletes it.
    s_loadingAnimation.store(animation.release());
}

bool THallDialog::LoadingAnimationRunning() { return s_loadingAnimation.load() != nullptr; }

void THallDialog::OnDocumentComplete(const std::string&)
{
    // Only the first completed document acts; later navigations change nothing here.
    if (!m_firstDocument)
        return;
    m_firstDocument = false;
    CRect browser;
    m_browser.GetWindowRect(&browser);
    ScreenToClient(&browser);
    // SWP_NOMOVE keeps the browser's place and restores the full size below the header that
    // OnInitDialog had set to zero.
    m_browser.SetWindowPos(nullptr, browser.left, browser.top, kWidth, kHeight - kHeaderHeight, SWP_NOMOVE);

    // The target is static, so it still exists whenever the pool worker runs the task.
    static EndAnimationTarget s_target;
    auto* task = new TSimpleOperatorIml;
    task->Event().Add(&s_target, &EndAnimationTarget::End);
    HallTaskPool().AddTask(task);
}

// ---- Addresses ----

std::string THallDialog::SignOnPageAddress()
{
    // The web host's service address is percent-encoded into the sign-on host's login address as
    // its service parameter.
    const std::string service = WebPage("/ds/j_spring_cas_security_check");
    return "http://" + HostAndPort(melno::web::WebHosts::SignOnHost()) + "/sso/login?app=ds&service="
           + PercentEncodeAddress(service);
}

std::string THallDialog::IndexPageAddress() { return WebPage("/ds/ds/index/index.do"); }
std::string THallDialog::UploadsPageAddress() { return WebPage("/ds/ds/uploading/searchbyuploading.do"); }
std::string THallDialog::SearchPageAddress() { return WebPage("/ds/ds/search/index.do"); }
std::string THallDialog::SettingsPageAddress()
{
    return HostAndPort(melno::web::WebHosts::WebHost()) + "/ds/ds/setting/basesetting.do";
}

std::string THallDialog::ConnectionErrorText(long code)
{
    // A code that is negative or past the end of the table, 19 or more, gives the unknown-error
    // text.
    if (code < 0 || code >= static_cast<long>(std::size(kConnectionErrors)))
        return "未知错误";
    return kConnectionErrors[code];
}

void THallDialog::Navigate(const std::string& address)
{
    // m_page is null until OnInitDialog has run, and until then navigation and page calls do
    // nothing.
    if (m_page)
        m_page->Navigate(address);
}

void THallDialog::CallPage(const std::string& name, const std::vector<std::string>& arguments)
{
    if (m_page)
        m_page->CallFunction(name, arguments);
}

// ---- Painting and dragging ----

BOOL THallDialog::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    // The background is drawn in both the erase and the paint handler; when the picture failed to
    // load, nothing is drawn.
    if (!m_background.IsNull())
        m_background.Draw(dc, client);
    return TRUE;
}

void THallDialog::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    if (!m_background.IsNull())
        m_background.Draw(&dc, client);
}

void THallDialog::OnLButtonDown(UINT, CPoint point)
{
    // Posting a caption hit to the main window lets a press on the hall's bare background drag the
    // whole main window.
    if (CWnd* main = MainWindow())
        main->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    Default();
}

CWnd* THallDialog::MainWindow() const { return GetParent(); }

// ---- Destruction and the timer ----

void THallDialog::OnDestroy()
{
    Default();
    LOG_INFO(kTag, "the hall window is destroyed");
    // The timer is killed and relogin disarmed, so no loginIm call reaches a page that is going
    // away.
    KillTimer(kReloginTimer);
    m_reloginArmed = false;
    // While logged in, this waits at most two seconds for the event that OnDisconnected sets for
    // code 17.
    if (CXMPPClient::Instance().IsLoggedIn())
        DisconnectEvent().WaitFor(std::chrono::milliseconds(2000));
    TrayIcon::Delete();
    // The entry is removed only when it still names this window, so a registration made by another
    // window stays as it is.
    if (WindowRegistry::Instance().Find(kHallWindowName) == m_hWnd)
        WindowRegistry::Instance().Unregister(kHallWindowName);
    if (HallWindowHandle() == m_hWnd)
        StoreHallWindowHandle(nullptr);
}

void THallDialog::OnTimer(UINT_PTR id)
{
    // Any timer other than the relogin timer goes to the default handling.
    if (id == kReloginTimer) {
        CallPage("loginIm");
        return;
    }
    Default();
}

// ---- IM events and rooms ----

LRESULT THallDialog::OnXmppNotify(WPARAM code, LPARAM parameter)
{
    // wParam carries the notify code; lParam matters only for Disconnected, where it is the
    // library's error code.
    switch (static_cast<int>(code)) {
    case static_cast<int>(XmppNotifyCode::ChatMessageOrRequest):
        CallPage("initMessage", {BuildRecentChatsJson()});
        break;
    case static_cast<int>(XmppNotifyCode::RosterChanged):
        CallPage("initFriends", {BuildFriendListJson()});
        break;
    case static_cast<int>(XmppNotifyCode::RoomMessage):
        // Room messages and presence are sent to the chat panel, so it handles them before this
        // handler returns.
        ForwardToChatPanel(WM_CHAT_ROOM_MESSAGE, false);
        break;
    case static_cast<int>(XmppNotifyCode::RoomPresence):
        ForwardToChatPanel(WM_CHAT_ROOM_PRESENCE, false);
        break;
    // The live-room request posts this code with lParam 0; the room reads the room session.
    case kOpenLiveRoomCode:
        RunRoom();
        break;
    case static_cast<int>(XmppNotifyCode::Disconnected):
        OnDisconnected(static_cast<long>(parameter));
        break;
    default:
        break;
    }
    // Every code is answered with 1, known or not.
    return 1;
}

void THallDialog::ForwardToChatPanel(UINT message, bool post)
{
    // The chat panel is looked up by its registered name; when it is not a window, nothing is
    // forwarded.
    HWND panel = WindowRegistry::Instance().Find(kChatPanelWindowName);
    if (!::IsWindow(panel))
        return;
    if (post)
        ::PostMessage(panel, message, 0, 0);
    else
        ::SendMessage(panel, message, 0, 0);
}

// Returns true only when a room was made and its modal loop has ended.
bool THallDialog::RunRoom()
{
    // A request that reaches the hall while its room runs (handled in that room's modal loop) would
    // open a second room over the first, and the two would share one session.
    if (m_roomOpen) {
        LOG_WARN(kTag, "a lesson room is open already; the request for another is refused");
        return false;
    }
    // The gate opens for the page's next request once the room is gone, or when none was made.
    struct Closed {
        THallDialog& hall;
        ~Closed()
        {
            hall.m_roomOpen = false;
            melno::shell::RoomGate::Instance().Release();
        }
    } closed{*this};
    m_roomOpen = true;
    const melno::shell::RoomFactory& factory = melno::shell::CurrentRoomFactory();
    // An empty factory, and a factory that returns null, both leave no room.
    std::unique_ptr<melno::shell::IHallRoom> room = factory ? factory() : nullptr;
    if (!room) {
        LOG_WARN(kTag, "no lesson room can be made; the request is dropped");
        return false;
    }
    room->DoModal();
    return true;
}

void THallDialog::OnDisconnected(long code)
{
    // The text takes the table's wording for the code; for code 50, past the table, it holds 未知错误.
    const std::string text = "错误:" + ConnectionErrorText(code) + ",请尝试重新登录";
    // Code 0, the table's empty entry: the relogin timer stops, and the chat panel is told by a
    // posted presence message.
    if (code == 0) {
        KillTimer(kReloginTimer);
        m_reloginArmed = false;
        ForwardToChatPanel(WM_CHAT_ROOM_PRESENCE, true);
        return;
    }
    // Code 1 and codes 12 to 16 are shown once in a modal box and never retried.
    if (code == 1 || IsPermanentLoginError(code)) {
        MessageBox(m_hWnd, melno::ui::FromUtf8(text), L"", MB_OK);
        return;
    }
    if (code == kUserDisconnect) {
        DisconnectEvent().Set();
        return;
    }
    // Every other code, such as 7 or 9, posts a relogin, so OnRelogin runs after this notify has
    // returned.
    PostMessage(WM_HALL_RELOGIN, 0, 0);
}

LRESULT THallDialog::OnRelogin(WPARAM, LPARAM)
{
    // The timer is killed before it is set again, so repeated disconnects keep a single timer;
    // m_reloginArmed records whether SetTimer succeeded.
    KillTimer(kReloginTimer);
    m_reloginArmed = SetTimer(kReloginTimer, kReloginPeriodMs) != 0;
    return 0;
}

LRESULT THallDialog::OnPlayRecordedLesson(WPARAM, LPARAM parameter)
{
    // The unique_ptr owns the posted text from here, so every return below frees it.
    std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(parameter));
    if (!text)
        return 0;
    // Plain text counts as the address, with quality 1.
    std::string address = *text;
    int quality = 1;
    // Only a JSON object counts as JSON; a member of a type that cannot be read drops the request.
    if (auto json = inclass::ParseJsonObject(*text)) {
        std::optional<std::string> url = inclass::JsonToText((*json)["url"]);
        std::optional<int> kbps = inclass::JsonToInt((*json)["kbps"]);
        if (!url || !kbps) {
            LOG_WARN(kTag, "a recorded lesson request with an unreadable url or kbps was dropped (%zu bytes)",
                     text->size());
            return 0;
        }
        address = *url;
        quality = *kbps;
    }
    // Without a player the request is dropped here, after the text was read and freed.
    if (!m_player)
        return 0;
    m_player->SetQualityCount(quality);
    // The player takes UTF-16, and wide stays alive until SetUrl has returned.
    const std::u16string wide = platform::Utf8ToUtf16(address);
    m_player->SetUrl(wide.c_str());
    m_player->Show(m_hWnd, false);
    return 1;
}

LRESULT THallDialog::OnShowRecordingRoom(WPARAM, LPARAM)
{
    // When the room was refused or could not be made, the page gets no callback.
    if (!RunRoom())
        return 1;
    Json::Value result(Json::objectValue);
    result["recname"] = TCurrentUser::Instance().RecordName();
    // The seconds come from the page object, or 0 when none exists.
    const std::int64_t seconds = CCorvaneApp::Current() ? CCorvaneApp::Current()->LastPublishSeconds.load() : 0;
    result["mins"] = static_cast<Json::Int64>(seconds);
    // recVcCallBack gets styled JSON with recname and mins, and then the callback argument the
    // page passed with its recording request.
    CallPage("recVcCallBack", {inclass::WriteStyledJson(result), TCurrentUser::Instance().RecordCallbackArg()});
    return 1;
}

// ---- Header and page messages ----

LRESULT THallDialog::OnSetVersionText(WPARAM parameter, LPARAM)
{
    // The handler takes ownership of the posted text; a null wParam shows nothing.
    std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(parameter));
    if (text)
        m_version.ShowVersion(melno::ui::FromUtf8(*text));
    return 1;
}

LRESULT THallDialog::OnUploadBadge(WPARAM pending, LPARAM)
{
    // A nonzero wParam picks the pending pictures; the invalidation repaints the button with them.
    LoadUploadPictures(pending != 0);
    m_upload.Invalidate(TRUE);
    return 1;
}

LRESULT THallDialog::OnOpenSettingsMessage(WPARAM, LPARAM)
{
    OnSettings();
    return 1;
}

void THallDialog::OnSettings() { Navigate(SettingsPageAddress()); }

void THallDialog::OnSearch() { Navigate(SearchPageAddress()); }

void THallDialog::OnUploads()
{
    Navigate(UploadsPageAddress());
    // The badge message goes to the registered hall with wParam 0, which sets the upload button
    // back to its idle pictures.
    HWND hall = WindowRegistry::Instance().Find(kHallWindowName);
    if (::IsWindow(hall))
        ::PostMessage(hall, WM_HALL_UPLOAD_BADGE, 0, 0);
}

void THallDialog::OnOpenUrl()
{
    COpenUrl dialog;
    // The page moves only when the dialog ends with OK.
    if (dialog.DoModal() == IDOK)
        Navigate(melno::ui::ToUtf8(dialog.m_address));
}

// ---- The main window: minimise, close behaviour, show, exit, tray ----

void THallDialog::OnMinimise()
{
    if (CWnd* main = MainWindow())
        main->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void THallDialog::CloseMainWindow()
{
    if (CWnd* main = MainWindow())
        main->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void THallDialog::HideMainWindow()
{
    CWnd* main = MainWindow();
    if (!main)
        return;
    // With the tray icon showing, the main window hides; without it, the window is minimised so
    // the taskbar can still reach it.
    if (TrayIcon::IsVisibleToUser())
        main->ShowWindow(SW_HIDE);
    else
        main->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

BOOL THallDialog::PreTranslateMessage(MSG* msg)
{
    if (IsEndKey(*msg))
        return TRUE;
    return CDialogEx::PreTranslateMessage(msg);
}

void THallDialog::OnCloseButton()
{
    TSelfConfig settings;
    TSysConfig config;
    config.Load(settings);
    // isClose comes from the saved settings. 1 exits, 0 hides, and -1 asks with the close dialog
    // each time, where cancelling does nothing. Any other value does nothing.
    switch (settings.isClose) {
    case 1:
        CloseMainWindow();
        break;
    case 0:
        HideMainWindow();
        break;
    case -1: {
        TCloseConfigDlg dialog;
        if (dialog.DoModal() != IDOK)
            break;
        if (dialog.ExitChosen())
            CloseMainWindow();
        else
            HideMainWindow();
        break;
    }
    default:
        break;
    }
}

void THallDialog::OnShowMainWindow()
{
    if (CWnd* main = MainWindow()) {
        main->ShowWindow(SW_SHOW);
        main->ShowWindow(SW_SHOWNA);
    }
    SetForegroundWindow();
}

void THallDialog::OnExitProgram() { CloseMainWindow(); }

LRESULT THallDialog::OnTray(WPARAM id, LPARAM mouseMessage)
{
    // Notifications for any other tray id are answered with 1 and otherwise ignored.
    if (id != melno::resources::IDR_MAINFRAME)
        return 1;
    switch (static_cast<UINT>(mouseMessage)) {
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        if (CWnd* main = MainWindow())
            main->ShowWindow(SW_SHOWNORMAL);
        break;
    case WM_RBUTTONUP: {
        POINT cursor{};
        GetCursorPos(&cursor);
        CMenu menu;
        // The popup opens at the cursor with this window as owner, so the menu's commands come
        // back to this window's command handlers.
        if (menu.LoadMenu(melno::resources::IDR_TRAY_MENU)) {
            if (CMenu* popup = menu.GetSubMenu(0))
                popup->TrackPopupMenu(TPM_LEFTALIGN, cursor.x, cursor.y, this);
            menu.DestroyMenu();
        }
        break;
    }
    default:
        break;
    }
    return 0;
}
