#pragma once
#include <string>

#include "mediaui/IMediaPlay.h"
#include "platform/TickSource.h"
#include "playerengine/IPlayerEngine.h"

namespace melno::mediaui {

// The library's engine: created when the library is loaded, destroyed when it is unloaded.
IPlayerEngine* LibraryEngine();

class TMediaDlg;

class IMeidaPlayImp final : public IMediaPlay {
 public:
  IMeidaPlayImp() = default;
  // Ends an open player window first (its engine let go before the window goes).
  ~IMeidaPlayImp() override;
  IMeidaPlayImp(const IMeidaPlayImp&) = delete;
  IMeidaPlayImp& operator=(const IMeidaPlayImp&) = delete;
  void SetUrl(const char16_t* url) override;
  void SetQualityCount(std::int32_t count) override { m_qualityCount = count; }
  std::int32_t GetUrl(char16_t* buffer, std::int32_t bufferBytes) override;
  // Opens the player window (once; later calls reuse it), gives it the address and the quality
  // count and plays; modal: returns when the window has ended.
  void Show(HWND parent, bool modal) override;

  std::int32_t QualityCount() const { return m_qualityCount; }
  TMediaDlg* Window() const { return m_window; }
  // The engine and the clock of the windows Show makes (tests give their own).
  void SetEngineForTest(IPlayerEngine* engine, platform::TickSource* ticks) { m_engine = engine, m_ticks = ticks; }

 private:
  std::u16string m_url;
  std::int32_t m_qualityCount = 1;
  TMediaDlg* m_window = nullptr;  // owned; cleared by the window when it ends
  IPlayerEngine* m_engine = nullptr;
  platform::TickSource* m_ticks = nullptr;
};

}  // namespace melno::mediaui
