#include "mediaui/MediaPlay.h"

#include <cerrno>
#include <new>

#include "mediaui/MediaDlg.h"
#include "mediaui/MediaUiResources.h"
#include "ui/core/Kit.h"
#include "ui/core/Resources.h"
#include "platform/TextConvert.h"
#include "playerengine/EngineLog.h"
#include "playerengine/LessonAddressPolicy.h"

namespace melno::mediaui {
namespace {

constexpr const char* kTag = "MediaPlay";

// Library start-up and shut-down: the engine lives exactly as long as the library.
class LibraryState {
 public:
  LibraryState() : m_engine((RegisterMediaUiResources(), CreatePlayerEngine())) {}
  ~LibraryState() {
    if (m_engine) DestroyPlayerEngine(m_engine);
    m_engine = nullptr;
  }
  IPlayerEngine* Engine() const { return m_engine; }

 private:
  IPlayerEngine* m_engine;
};
LibraryState s_library;

}  // namespace

IPlayerEngine* LibraryEngine() { return s_library.Engine(); }

void IMeidaPlayImp::SetUrl(const char16_t* url) {
  const std::u16string text = url ? url : u"";
  // The address comes from a web page: play only what the lesson hosts and the video folder hold.
  if (!text.empty() && !player::LessonAddressPolicy::FromEnvironment().Allows(platform::Utf16ToUtf8(text))) {
    player::WriteEngineLog(player::EngineSink(), 0, kTag, "%s", "refused a lesson address outside the lesson hosts");
    m_url.clear();
    return;
  }
  m_url = text;
}

std::int32_t IMeidaPlayImp::GetUrl(char16_t* buffer, std::int32_t bufferBytes) {
  if (!buffer || bufferBytes <= 0) return EINVAL;
  const std::size_t units = static_cast<std::size_t>(bufferBytes) / sizeof(char16_t);
  if (units < m_url.size() + 1) {
    if (units > 0) buffer[0] = 0;
    return ERANGE;
  }
  std::copy(m_url.begin(), m_url.end(), buffer);
  buffer[m_url.size()] = 0;
  return 0;
}

IMeidaPlayImp::~IMeidaPlayImp() {
  if (m_window) m_window->CloseWindow();  // clears m_window
}

void IMeidaPlayImp::Show(HWND, bool modal) {
  if (!m_window) {
    IPlayerEngine* engine = m_engine ? m_engine : LibraryEngine();
    if (!engine) return;
    m_window = new (std::nothrow) TMediaDlg(*engine, m_ticks ? *m_ticks : platform::TickSource::System());
    if (!m_window) return;
    m_window->SetOwnerField(&m_window);
    bool created;
    {
      // The window, its parts and its skin come from this library's resources.
      ui::ScopedResourceModule module(kMediaUiModule);
      created = m_window->Create(nullptr, L"视频播放器", WS_POPUP, 0);
    }
    if (!created) {
      player::WriteEngineLog(player::EngineSink(), 0, kTag, "%s", "the player window cannot be made");
      if (m_window) m_window->CloseWindow();
      return;
    }
    m_window->CenterWindow();
  }
  m_window->SetMedia(m_url, m_qualityCount);
  if (m_window->GetState() != TMediaDlg::kStopped) m_window->Stop();
  m_window->Play();
  if (!m_window) return;  // a box answered by closing it
  if (modal) {
    m_window->ShowWindow(SW_SHOW);
    m_window->RunModalLoop();
    // The window usually ended itself (its close button); otherwise it ends here.
    if (m_window) m_window->CloseWindow();
  } else {
    m_window->ShowWindow(SW_SHOW);
    m_window->SetForegroundWindow();
  }
}

}  // namespace melno::mediaui

extern "C" IMediaPlay* CreateMediaPlay() { return new (std::nothrow) melno::mediaui::IMeidaPlayImp(); }

extern "C" void DestroyMediaPlay(IMediaPlay* play) {
  if (!play) return;
  delete dynamic_cast<melno::mediaui::IMeidaPlayImp*>(play);
}
