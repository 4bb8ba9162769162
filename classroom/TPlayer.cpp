/*
 * Plays one live stream through a table of play-library calls and reports its state to a notify
 * window. Open stores the notify window and its handle, converts the address to UTF-8 and passes
 * it to OpenAnsi. OpenAnsi closes any running handle, refuses addresses that fail the session's
 * stream check, then creates a handle, hooks the log, opens the stream at the render window's
 * client size, sets the stored volume and starts play. Close releases the handle and zeroes it, so
 * a second Close does nothing. The static callbacks get the player as their user pointer and only
 * log or post messages.
 */
#include "classroom/TPlayer.h"

#include "im/inclass/SenderPolicy.h"
#include "runtime/Log.h"
#include "platform/TextConvert.h"
#include "runtime/StringUtil.h"
#include "services/storage/TRoomSession.h"
#include "services/storage/TSysConfig.h"
#include "ui/core/Kit.h"

#include <cstring>

namespace {

// What the library may wait for a connect or a silent stream, in seconds.
constexpr int kStallSeconds = 10;

} // namespace

// A function-local static: it is built once on the first call and lives until exit, so the
// reference each player keeps to it stays valid.
const TPlayLibrary& TPlayLibrary::LivePlay()
{
    static const TPlayLibrary library{::CreatePlayHandle,           ::setFFmpegHandleLogCallBack,
                                      ::openLiveHandle,             ::SetVolume,
                                      ::PlayFFmpegByHandleInThread, ::closeFFmpegHandleUtilEnd};
    return library;
}

// m_library is a reference, so a library passed in must outlive the player; null selects the live
// playback table.
TPlayer::TPlayer(const TPlayLibrary* library, CConfigDB* settings)
    : m_library(library ? *library : TPlayLibrary::LivePlay())
    , m_settings(settings)
{
}

TPlayer::~TPlayer()
{
    Close();
    m_renderWindow = nullptr;
}

void TPlayer::Close()
{
    // 0 marks "no handle". Zeroing it after closing keeps the destructor's Close from releasing a
    // handle twice after an explicit Close.
    if (m_playHandle != 0) {
        m_library.closeHandle(m_playHandle);
        m_playHandle = 0;
    }
}

bool TPlayer::Open(std::u16string_view url, CWnd* notifyWindow)
{
    m_notifyWindow = notifyWindow;
    m_notifyHwnd = notifyWindow ? notifyWindow->GetSafeHwnd() : nullptr;
    const std::string text = WideToString(url);
    return OpenAnsi(text.c_str());
}

bool TPlayer::OpenAnsi(const char* url)
{
    // Closing first means a refused or failed open also leaves no earlier stream playing.
    Close();
    if (!url)
        return false;
    // Addresses come from room messages: only a session streaming host's "/lc/" stream is played.
    if (*url == '\0' || !inclass::IsAllowedStreamUrl(url, TRoomSession::Instance())) {
        LOG_WARN("TPlayer", "refused stream address (%zu bytes)", std::strlen(url));
        return false;
    }
    const HWND window = m_renderWindow ? m_renderWindow->GetSafeHwnd() : nullptr;
    const int handle = m_library.createPlayHandle(window);
    // Both 0 and -1 count as failure. m_playHandle stays 0, so there is nothing for Close to
    // release.
    if (handle == 0 || handle == -1)
        return false;
    m_playHandle = handle;
    // Without a render window the rect stays empty, so the stream opens at 0 x 0.
    CRect client(0, 0, 0, 0);
    if (window)
        m_renderWindow->GetClientRect(&client);
    m_library.setLogCallback(handle, &TPlayer::OnPlayLog, this);
    if (m_library.openLiveHandle(handle, url, client.right - client.left, client.bottom - client.top, 1,
                                 &TPlayer::OnPlayState, this, kStallSeconds) == 0) {
        Close();
        return false;
    }
    const int loudVolume = TSysConfig(m_settings).GetLoudVol();
    // The stored value is divided by 100: a stored 50 gives 0.5.
    m_library.setVolume(handle, loudVolume / 100.0);
    m_library.playInThread(handle);
    return true;
}

void TPlayer::OnPlayLog(void*, int, const char* text)
{
    if (text && *text)
        WriteNamedLogLine("TPlayer", platform::VisibleText(text)); // the player library's words, a stream's among them
}

// Runs on the library's thread and always returns 0. kReasonNone posts nothing, kReasonPlaying
// posts WM_PLAYER_STATE, and every other reason posts WM_PLAYER_FAILED. The window handle is read
// from the atomic copy.
int TPlayer::OnPlayState(int handle, int reason, void* user)
{
    auto* self = static_cast<TPlayer*>(user);
    if (!self || reason == melno::liveplay::kReasonNone)
        return 0;
    const HWND notify = self->m_notifyHwnd.load();
    if (reason == melno::liveplay::kReasonPlaying) {
        ::PostMessage(notify, WM_PLAYER_STATE, reinterpret_cast<WPARAM>(self), handle);
        return 0;
    }
    LOG_INFO("TPlayer", "iReason iReason is %d", reason);
    ::PostMessage(notify, WM_PLAYER_FAILED, reinterpret_cast<WPARAM>(self), handle);
    return 0;
}
