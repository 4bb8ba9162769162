#pragma once
#include <string>

#include "mediaui/IMediaPlay.h"
#include "playerengine/IPlayerEngine.h"

namespace melno::mediaui {

// The library's engine: created when the library is loaded, destroyed when it is unloaded.
IPlayerEngine* LibraryEngine();

class IMeidaPlayImp final : public IMediaPlay {
 public:
  void SetUrl(const char16_t* url) override;
  void SetQualityCount(std::int32_t count) override { m_qualityCount = count; }
  std::int32_t GetUrl(char16_t* buffer, std::int32_t bufferBytes) override;
  // FIXME: the player window comes with the window kit; until then Show only logs.
  void Show(HWND parent, bool modal) override;

  std::int32_t QualityCount() const { return m_qualityCount; }

 private:
  std::u16string m_url;
  std::int32_t m_qualityCount = 1;
};

}  // namespace melno::mediaui
