// Plays a recorded lesson as the hall does: CreateMediaPlay, SetQualityCount(3), SetUrl, then a
// modeless Show, on the GTK display. It prints where the player window's controls lie on the
// screen and what the engine is asked to do (one line each, for a test that drives it), and ends
// once the window has ended.
//   melno_player_host <lesson address>     (needs DISPLAY; MELNO_LESSON_HOSTS allows the host)
#include <cstdio>
#include <string>

#include "mediaui/MediaDlg.h"
#include "mediaui/MediaPlay.h"
#include "platform/TextConvert.h"
#include "ui/core/Kit.h"
#include "ui/gtk/GtkDisplay.h"

namespace {

using melno::mediaui::IMeidaPlayImp;
using melno::mediaui::TMediaDlg;

void Line(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

// The library's engine, with the calls that start and end playback told on the way.
class ToldEngine final : public IPlayerEngine {
 public:
  explicit ToldEngine(IPlayerEngine& engine) : e(engine) {}
  bool Init() override { return Line("engine Init"), e.Init(); }
  bool Uninit() override {
    bool done = e.Uninit();
    Line("engine Uninit");
    return done;
  }
  void AddEventHandler(IPLEventHandler* h) override { e.AddEventHandler(h); }
  void RemoveEventHandler(IPLEventHandler* h) override { e.RemoveEventHandler(h); }
  void RemoveAllEventHandlers() override { e.RemoveAllEventHandlers(); }
  std::int32_t Reserved1(std::int32_t v) override { return e.Reserved1(v); }
  std::int32_t SetRenderTarget(HWND w, const RECT* r) override { return e.SetRenderTarget(w, r); }
  std::int32_t SetVolume(std::int32_t v) override { return e.SetVolume(v); }
  std::int32_t GetVolume(std::int32_t* v) override { return e.GetVolume(v); }
  std::int32_t UpdateRenderRect(const RECT* r) override { return e.UpdateRenderRect(r); }
  std::int32_t GetRenderRect(RECT* r) override { return e.GetRenderRect(r); }
  std::int32_t SetOpenMode(std::int32_t m) override { return e.SetOpenMode(m); }
  std::int32_t Open(const char* url) override {
    std::int32_t result = e.Open(url);
    Line(std::string("engine Open ") + url + " " + std::to_string(result));
    return result;
  }
  std::int32_t Close() override { return e.Close(); }
  std::int32_t Pause(bool p) override { return e.Pause(p); }
  std::int32_t Seek(std::uint32_t ms) override { return e.Seek(ms); }
  std::int32_t GetDuration(std::int32_t* ms) override { return e.GetDuration(ms); }
  std::int32_t GetMediaInfo(std::int32_t* i) override { return e.GetMediaInfo(i); }
  std::int32_t GetPosition(std::uint32_t* ms) override { return e.GetPosition(ms); }
  std::int32_t GetBufferedPosition(std::int32_t* ms) override { return e.GetBufferedPosition(ms); }
  bool SetLogger(IPLLogger* l, std::int32_t f) override { return e.SetLogger(l, f); }
  bool Reserved2(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t f,
                 std::int32_t g) override {
    return e.Reserved2(a, b, c, d, f, g);
  }

 private:
  IPlayerEngine& e;
};

void TellRect(const std::string& name, CRect r) {
  Line("rect " + name + " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
       " " + std::to_string(r.bottom));
}

void TellLayout(TMediaDlg& window) {
  CRect r;
  window.GetWindowRect(&r);
  TellRect("window", r);
  window.VideoDialog()->GetWindowRect(&r);
  TellRect("video", r);
  r = window.FindControl(L"closebtn")->GetPos();
  window.ClientToScreen(&r);
  TellRect("closebtn", r);
  for (const wchar_t* name : {L"BtnFormat", L"BtnFull", L"StopBtn", L"PlayBtn", L"SliderPlay"}) {
    r = window.PlayBar().FindControl(name)->GetPos();
    window.PlayBar().ClientToScreen(&r);
    TellRect(melno::ui::ToUtf8(name), r);
  }
  // Where the quality pop-up's "high" button shows: 80 pixels above "BtnFormat", its second row.
  r = window.PlayBar().FindControl(L"BtnFormat")->GetPos();
  window.PlayBar().ClientToScreen(&r);
  TellRect("BtnHigerDistinct", CRect(r.left, r.top - 80 + 23, r.left + 35, r.top - 80 + 47));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: melno_player_host <lesson address>\n");
    return 2;
  }
  if (!melno::ui::gtk::Initialize(&argc, &argv)) {
    std::fprintf(stderr, "melno_player_host: cannot open the display\n");
    return 1;
  }
  IMediaPlay* play = CreateMediaPlay();
  auto* imp = dynamic_cast<IMeidaPlayImp*>(play);
  if (!imp) return 1;
  ToldEngine engine(*melno::mediaui::LibraryEngine());
  imp->SetEngineForTest(&engine, nullptr);

  play->SetQualityCount(3);
  play->SetUrl(platform::Utf8ToUtf16(argv[1]).c_str());
  play->Show(nullptr, false);
  if (!imp->Window()) {
    DestroyMediaPlay(play);
    return 1;
  }
  TellLayout(*imp->Window());
  Line("shown");
  // Ends once the window has ended.
  melno::ui::Kit::RunUntil([&] { return imp->Window() == nullptr; }, std::chrono::hours(24));
  DestroyMediaPlay(play);
  Line("ended");
  return 0;
}
