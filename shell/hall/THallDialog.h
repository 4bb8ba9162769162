#pragma once
// The hall: the child window that fills the main dialog and shows the school's web application. It
// draws its 40-pixel header (background, version link, upload, settings, separator, minimise and
// close), owns the recorded-lesson player, the tray icon and the loading animation, and is the
// window the XMPP client, the upload manager and the page methods post to: it does their work on
// the UI thread (calls into the page, the chat panel, the lesson rooms, the player, re-login, the
// upload badge, navigation, close behaviour and the tray).
//
// UI thread, except the loading animation, which the hall's task pool may end.
#include "resources/ResourceIds.h"
#include "runtime/Registry.h"
#include "shell/dialogs/CHyperLink.h"
#include "shell/hall/HallSeams.h"
#include "shell/widgets/BaseButtons.h"
#include "ui/core/Dialog.h"
#include "ui/web/CExplorer1.h"

#include <functional>
#include <memory>
#include <string>

class IMediaPlay;

// Messages the hall handles besides WM_XMPP_NOTIFY and those of ExternalPosts.h.
constexpr UINT WM_HALL_RELOGIN = 6038;       // schedule the XMPP re-login
constexpr UINT WM_HALL_UPLOAD_BADGE = 4001;  // wParam non-zero: uploads pending
constexpr UINT WM_HALL_OPEN_SETTINGS = 2001; // the device test asks for the settings page
constexpr UINT WM_HALL_TRAY = 2024;          // the tray icon's callback
constexpr UINT WM_CHAT_ROOM_MESSAGE = 6026;  // forwarded to the chat panel
constexpr UINT WM_CHAT_ROOM_PRESENCE = 6027; // forwarded to the chat panel
constexpr UINT_PTR kReloginTimer = 1027;
constexpr UINT kReloginPeriodMs = 5000;

inline constexpr const wchar_t* kMainWindowTitle = melno::resources::kProgramTitle;
inline constexpr const wchar_t* kHallText = L"Melno-CORE";
inline constexpr const wchar_t* kTrayTip = L"Melno";

// What the hall is given; tests replace the outside parts.
struct HallOptions {
    melno::shell::PlayerFactory player = melno::shell::DefaultPlayerFactory();
    // Navigation and page calls; null: the browser control.
    melno::shell::IHallPage* page = nullptr;
    // The single-instance check, the updater start and the crash handler's installation.
    std::function<bool(const std::string& title)> checkSingleInstance;
    std::function<void()> startUpdater;
    std::function<void()> installCrashHandler;
};

class THallDialog : public CDialogEx, public IVersionLinkOwner {
public:
    // Header geometry.
    static constexpr int kWidth = 1012;
    static constexpr int kHeight = 656;
    static constexpr int kHeaderHeight = 40;
    static constexpr int kLoadingX = 185;
    static constexpr int kLoadingY = 40;

    explicit THallDialog(HallOptions options = {});
    ~THallDialog() override;

    BOOL OnInitDialog() override;
    // Esc and Enter outside the page neither hide the hall nor reach the main window.
    BOOL PreTranslateMessage(MSG* msg) override;
    CExplorer1* HallBrowser() override { return &m_browser; }

    // The first page's addresses.
    static std::string SignOnPageAddress();
    static std::string IndexPageAddress();
    // The pages the header and the device test open.
    static std::string UploadsPageAddress();
    static std::string SearchPageAddress();
    static std::string SettingsPageAddress();
    // The text of the XMPP library's connection error `code`.
    static std::string ConnectionErrorText(long code);

    // The browser's document-complete event (the first one shows the page and ends the animation).
    void OnDocumentComplete(const std::string& url);

    // Whether the loading animation runs (the process-wide one).
    static bool LoadingAnimationRunning();
    // Whether the re-login timer is armed.
    bool ReloginTimerArmed() const { return m_reloginArmed; }

    // Children, for the message handlers and tests.
    CImage m_background;
    CExplorer1 m_browser;
    BroltNewBaseButton m_upload;
    BroltNewBaseButton m_settings;
    BroltBaseButton m_separator;
    BroltNewBaseButton m_minimise;
    BroltNewBaseButton m_close;
    IMediaPlay* m_player = nullptr;
    TMelnoVerEx m_version;

protected:
    // Painting, dragging, destruction and the timer.
    BOOL OnEraseBkgnd(CDC* dc);
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    // Posted and sent messages.
    LRESULT OnXmppNotify(WPARAM code, LPARAM parameter);
    LRESULT OnPlayRecordedLesson(WPARAM, LPARAM text);
    LRESULT OnShowRecordingRoom(WPARAM, LPARAM);
    LRESULT OnOpenSettingsMessage(WPARAM, LPARAM);
    LRESULT OnRelogin(WPARAM, LPARAM);
    LRESULT OnSetVersionText(WPARAM text, LPARAM);
    LRESULT OnUploadBadge(WPARAM pending, LPARAM);
    LRESULT OnTray(WPARAM id, LPARAM mouseMessage);
    // Commands.
    void OnUploads();
    void OnSearch();
    void OnSettings();
    void OnMinimise();
    void OnCloseButton();
    void OnOpenUrl();
    void OnShowMainWindow();
    void OnExitProgram();
    DECLARE_MESSAGE_MAP()

private:
    class BrowserPage;

    void LayOut();
    void LoadUploadPictures(bool pending);
    void StartLoadingAnimation();
    void Navigate(const std::string& address);
    void CallPage(const std::string& name, const std::vector<std::string>& arguments = {});
    // Makes, runs and destroys one room, then frees the room gate; false when none could be made, or
    // (the gate left as it is) while a room runs already.
    bool RunRoom();
    void OnDisconnected(long code);
    void ForwardToChatPanel(UINT message, bool post);
    // Hides the main window; where no tray host shows the icon, minimises it instead.
    void HideMainWindow();
    void CloseMainWindow();
    CWnd* MainWindow() const;

    HallOptions m_options;
    std::unique_ptr<BrowserPage> m_browserPage;
    melno::shell::IHallPage* m_page = nullptr;
    bool m_firstDocument = true;
    bool m_reloginArmed = false;
    bool m_roomOpen = false;
};
