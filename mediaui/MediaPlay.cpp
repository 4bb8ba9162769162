#include "mediaui/MediaPlay.h"

#include <cerrno>
#include <new>

#include "playerengine/EngineLog.h"
#include "playerengine/LessonAddressPolicy.h"

namespace melno::mediaui {
namespace {

constexpr const char* kTag = "MediaPlay";

// Library start-up and shut-down: the engine lives exactly as long as the library.
class LibraryState {
 public:
  LibraryState() : m_engine(CreatePlayerEngine()) {}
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

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

void IMeidaPlayImp::SetUrl(const char16_t* url) {
  const std::u16string text = url ? url : u"";
  // The address comes from a web page: play only what the lesson hosts and the video folder hold.
  if (!text.empty() && !player::LessonAddressPolicy::FromEnvironment().Allows(Utf16ToUtf8(text))) {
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

void IMeidaPlayImp::Show(HWND, bool) {
  player::WriteEngineLog(player::EngineSink(), 0, kTag, "%s", "the player window is not available yet");
}

}  // namespace melno::mediaui

extern "C" IMediaPlay* CreateMediaPlay() { return new (std::nothrow) melno::mediaui::IMeidaPlayImp(); }

extern "C" void DestroyMediaPlay(IMediaPlay* play) {
  if (!play) return;
  delete dynamic_cast<melno::mediaui::IMeidaPlayImp*>(play);
}
