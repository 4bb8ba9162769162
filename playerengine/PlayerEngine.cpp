/*
 * Implements the player engine over the kernel function table. The kernel's plain function
 * callbacks reach one engine through the atomic s_callbackEngine, and each thunk forwards to it or
 * does nothing when none is set. Init installs the callbacks, the address filter and the file
 * opener, then prepares the kernel. Open starts a stream. Video frames arriving on kernel threads
 * build and feed a CGDISampleRenderer and keep a copy of the last frame for redraws. Audio opening
 * creates a CSoundRender that pulls samples through ReadAudio. Close, the ended message and Uninit
 * tear this down again. Separate locks guard handlers, renderer and target, last frame, sound,
 * stream and address.
 */
#include "playerengine/PlayerEngine.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "playerengine/EngineLog.h"
#include "playerengine/FrameTarget.h"
#include "playerengine/LessonAddressPolicy.h"
#include "platform/VisibleFormat.h"
#include "ui/core/Kit.h"

namespace melno::player {
namespace {

constexpr const char* kKernelTag = "Kernel";
// Both log paths drop lines above level 2.
constexpr int kMaxLoggedLevel = 2;

// The engine the kernel's callbacks reach; null between engines.
std::atomic<CPlayerEngine*> s_callbackEngine{nullptr};

// With no engine the frame callback returns 1, the same value OnVideoFrame returns for a refused
// frame.
int VideoFrameThunk(unsigned char** frame, int format, int width, int height) {
  auto* engine = s_callbackEngine.load();
  return engine ? engine->OnVideoFrame(frame, format, width, height) : 1;
}
void NothingThunk() {}
// With no engine this returns -1, the value OnAudioOpen uses for its own failures.
int AudioOpenThunk(KernelAudioContext context, int channels, int bits, int rate, int flags) {
  auto* engine = s_callbackEngine.load();
  return engine ? engine->OnAudioOpen(context, channels, bits, rate, flags) : -1;
}
void AudioPauseThunk(int paused) {
  if (auto* engine = s_callbackEngine.load()) engine->OnAudioPause(paused);
}
void AudioCloseThunk() {
  if (auto* engine = s_callbackEngine.load()) engine->OnAudioClose();
}
void ProgressThunk() {
  if (auto* engine = s_callbackEngine.load()) engine->OnProgress();
}
void Params3Thunk(int a, int b, int c) {
  if (auto* engine = s_callbackEngine.load()) engine->OnFrameParams3(a, b, c);
}
void Params6Thunk(int a, int b, int c, int d, int e, int f) {
  if (auto* engine = s_callbackEngine.load()) engine->OnFrameParams6(a, b, c, d, e, f);
}
void Params9Thunk(int a, int b, int c, int d, int e, int f, int g, int h, int i) {
  if (auto* engine = s_callbackEngine.load()) engine->OnFrameParams9(a, b, c, d, e, f, g, h, i);
}
void MessageThunk(int code) {
  if (auto* engine = s_callbackEngine.load()) engine->OnMessage(code);
}
void LogThunk(const char* prefix, int level, const char* format, va_list args) {
  if (auto* engine = s_callbackEngine.load()) engine->OnKernelLog(prefix, level, format, args);
}
// The policy is rebuilt from the environment and settings on every call, so changed hosts apply to
// the next address. A null address is refused.
int AddressFilterThunk(const char* url) { return url && LessonAddressPolicy::FromEnvironment().Allows(url) ? 1 : 0; }
// Returns the descriptor from the policy's checked open, or -1 for a null path or a refusal.
int FileOpenerThunk(const char* path) { return path ? LessonAddressPolicy::FromEnvironment().OpenLocalFile(path) : -1; }

bool ValidFrameSize(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide;
}

}  // namespace

const KernelApi& RealKernel() {
  // Built once on first use. The initialisers must follow the field order of KernelApi, because
  // they are assigned by position.
  static const KernelApi api{
      &stream_open_before,     &stream_close_after,    &stream_open,         &stream_toggle_pause,
      &stream_seek,            &stream_close,          &get_master_clock,    &get_media_info,
      &get_audio_data,         &get_stream_state,      &set_player_data_out_param,
      &set_player_process_param, &set_frame_param_param, &set_player_msg_notify, &set_log_print,
      &set_address_filter,     &set_file_opener,
  };
  return api;
}

// Each new engine takes over the callback slot, replacing any earlier engine.
CPlayerEngine::CPlayerEngine(const KernelApi& kernel) : m_kernel(kernel) { s_callbackEngine = this; }

CPlayerEngine::~CPlayerEngine() {
  Uninit();
  CPlayerEngine* self = this;
  // The slot is cleared only while it still points at this engine, so destroying an older engine
  // does not cut off a newer one.
  s_callbackEngine.compare_exchange_strong(self, nullptr);
}

void CPlayerEngine::RegisterCallbacks(bool on) {
  // With on false every slot gets null, so the kernel keeps none of these callbacks after Uninit.
  m_kernel.setPlayerDataOutParam(on ? &VideoFrameThunk : nullptr, on ? &NothingThunk : nullptr,
                                 on ? &AudioOpenThunk : nullptr, on ? &AudioPauseThunk : nullptr,
                                 on ? &AudioCloseThunk : nullptr);
  m_kernel.setPlayerProcessParam(on ? &ProgressThunk : nullptr, on ? &NothingThunk : nullptr);
  m_kernel.setFrameParamParam(on ? &Params6Thunk : nullptr, on ? &Params9Thunk : nullptr, on ? &Params3Thunk : nullptr);
  m_kernel.setPlayerMsgNotify(on ? &MessageThunk : nullptr);
  m_kernel.setLogPrint(on ? &LogThunk : nullptr);
}

bool CPlayerEngine::Init() {
  RegisterCallbacks(true);
  // Every address the kernel opens, the lesson's and the ones inside its playlists, is checked.
  m_kernel.setAddressFilter(&AddressFilterThunk);
  // Local lessons are opened and checked here; the kernel reads the checked file, never a path a
  // link may have been swapped into meanwhile.
  m_kernel.setFileOpener(&FileOpenerThunk);
  m_kernel.streamOpenBefore();
  return true;
}

bool CPlayerEngine::Uninit() {
  // Closing first, while the callbacks are still installed, lets the stream stop before the thunks
  // are removed at the end.
  if (m_openState != 0 || m_stream.load()) Close();
  m_kernel.streamCloseAfter();
  m_openState = 0;
  {
    std::lock_guard lock(m_rendererLock);
    m_rectangle = RECT{};
    m_window = nullptr;
    // Dropping the kit target also unregisters it for its window.
    DropKitTargetLocked();
  }
  {
    std::lock_guard lock(m_urlMutex);
    m_url.clear();
  }
  RegisterCallbacks(false);
  return true;
}

void CPlayerEngine::AddEventHandler(IPLEventHandler* handler) {
  std::lock_guard lock(m_handlerLock);
  if (handler) m_handlers.insert(handler);
}

void CPlayerEngine::RemoveEventHandler(IPLEventHandler* handler) {
  std::lock_guard lock(m_handlerLock);
  m_handlers.erase(handler);
}

void CPlayerEngine::RemoveAllEventHandlers() {
  std::lock_guard lock(m_handlerLock);
  m_handlers.clear();
}

// Handlers run with the handler lock held, so Add and Remove calls on other threads wait until
// every handler has returned.
void CPlayerEngine::Fire(std::int32_t id, void* data) {
  std::lock_guard lock(m_handlerLock);
  for (IPLEventHandler* handler : m_handlers) handler->OnEvent(id, data, 0, 0, 0);
}

// --- render target ---

std::int32_t CPlayerEngine::SetRenderTarget(HWND window, const RECT* rectangle) {
  std::lock_guard lock(m_rendererLock);
  // The window is cleared first, so any refusal below leaves no target window set. The stored
  // rectangle keeps its old value, and 0 is returned either way.
  m_window = nullptr;
  if (!rectangle) return 0;
  // Each edge is truncated toward zero to a multiple of 4: {5, 9, 643, 482} becomes {4, 8, 640,
  // 480}.
  const RECT rounded{rectangle->left / 4 * 4, rectangle->top / 4 * 4, rectangle->right / 4 * 4, rectangle->bottom / 4 * 4};
  // A rectangle that rounds to no width or height is refused; left 5 and right 7 both become 4.
  if (rounded.right <= rounded.left || rounded.bottom <= rounded.top || !PrepareTargetLocked(window, rounded)) return 0;
  m_window = window;
  m_rectangle = rounded;
  if (m_videoRenderer) {
    m_videoRenderer->SetTarget(m_window, &m_rectangle);
    // Redraws the kept frame at once, so the new area is not left empty until the next frame
    // arrives.
    DrawLastFrameLocked();
  }
  return 0;
}

bool CPlayerEngine::PrepareTargetLocked(HWND window, const RECT& rectangle) {
  // A target registered for the window by someone else (a test's) serves as it is.
  const auto registered = FindFrameTarget(window);
  // A target that someone else registered for the window wins, and the engine's own target is left
  // alone.
  if (registered && registered != m_kitTarget) return true;
  // A kit target for another window, or for a window destroyed since, is dropped and unregistered
  // before anything else.
  if (m_kitTarget && (m_kitTarget->Window() != window || !::IsWindow(window))) DropKitTargetLocked();
  if (!window || !::IsWindow(window)) return false;
  if (m_kitTarget) {
    m_kitTarget->SetRect(rectangle);
    return true;
  }
  m_kitTarget = KitFrameTarget::Create(window, rectangle);
  if (!m_kitTarget) return false;
  // After this, FindFrameTarget returns the new target for this window.
  RegisterFrameTarget(window, m_kitTarget);
  return true;
}

void CPlayerEngine::DropKitTargetLocked() {
  if (!m_kitTarget) return;
  UnregisterFrameTarget(m_kitTarget->Window());
  m_kitTarget.reset();
}

std::int32_t CPlayerEngine::UpdateRenderRect(const RECT* rectangle) {
  std::lock_guard lock(m_rendererLock);
  // Returns 1 while nothing is open or no frame has built a renderer yet.
  if (!rectangle || m_openState == 0 || !m_videoRenderer) return 1;
  // The kit surface moves only when it belongs to the current window and the rectangle is not
  // empty. Unlike SetRenderTarget, this rectangle is used without rounding.
  if (m_kitTarget && m_kitTarget->Window() == m_window && rectangle->right > rectangle->left &&
      rectangle->bottom > rectangle->top)
    m_kitTarget->SetRect(*rectangle);
  m_videoRenderer->SetTarget(m_window, rectangle);
  DrawLastFrameLocked();
  return 0;
}

std::int32_t CPlayerEngine::GetRenderRect(RECT* rectangle) {
  std::lock_guard lock(m_rendererLock);
  if (!rectangle) return 1;
  *rectangle = m_rectangle;
  return 0;
}

void CPlayerEngine::DrawLastFrameLocked() {
  std::lock_guard lock(m_lastFrameLock);
  // The kept frame is drawn only if its size still matches the renderer's source, so Render is
  // never handed a frame of another size.
  if (!m_lastFrame.empty() && m_videoRenderer && m_lastFrameWidth == m_videoRenderer->SourceWidth() &&
      m_lastFrameHeight == m_videoRenderer->SourceHeight())
    m_videoRenderer->Render(m_lastFrame.data(), static_cast<std::uint32_t>(m_lastFrame.size()));
}

void CPlayerEngine::DestroyVideoRendererLocked() {
  if (!m_videoRenderer) return;
  m_videoRenderer->Uninit();
  m_videoRenderer.reset();
}

void CPlayerEngine::FreeLastFrame() {
  std::lock_guard lock(m_lastFrameLock);
  m_lastFrame.clear();
  // shrink_to_fit asks to release the buffer's memory, not just empty it.
  m_lastFrame.shrink_to_fit();
  m_lastFrameWidth = m_lastFrameHeight = 0;
}

// --- volume ---

std::int32_t CPlayerEngine::SetVolume(std::int32_t volume) {
  std::lock_guard lock(m_soundLock);
  m_volume = volume;
  // While nothing is open only the stored value changes; OnAudioOpen applies it to the next audio
  // output.
  if (m_openState != 0)
    if (CSoundRender* sound = m_soundRenderer.load()) {
      float values[2] = {float(volume), float(volume)};
      sound->Volume(kVolumeSet, values);
    }
  return 0;
}

std::int32_t CPlayerEngine::GetVolume(std::int32_t* volume) {
  if (!volume || m_openState == 0) return 1;
  std::lock_guard lock(m_soundLock);
  if (CSoundRender* sound = m_soundRenderer.load()) {
    float values[2] = {0, 0};
    sound->Volume(kVolumeGet, values);
    *volume = static_cast<std::int32_t>(values[1]);
  } else {
    *volume = m_volume;  // no audio opened yet: the volume the next one will get
  }
  return 0;
}

// --- stream ---

std::int32_t CPlayerEngine::SetOpenMode(std::int32_t mode) {
  // Read by the next Open: mode 1 gives open state 1, any other mode gives 2.
  m_openMode = mode;
  return 0;
}

std::string CPlayerEngine::Url() const {
  std::lock_guard lock(m_urlMutex);
  return m_url;
}

std::int32_t CPlayerEngine::Open(const char* url) {
  if (!url) return 1;
  // Any earlier stream is closed first, so the engine plays one stream at a time.
  Close();
  {
    std::lock_guard lock(m_urlMutex);
    m_url = url;
  }
  // The kernel gets a local copy of the address, taken under the lock, rather than the shared
  // member.
  const std::string address = Url();
  const std::int32_t mode = m_openMode;
  KernelHandle handle = m_kernel.streamOpen(address.c_str(), mode);
  if (!handle) {
    // On failure the address is cleared again, so Url reports nothing open.
    WriteEngineLog(EngineSink(), 0, kKernelTag, "%s", "failed to open the stream");
    std::lock_guard lock(m_urlMutex);
    m_url.clear();
    return 1;
  }
  m_stream = handle;
  m_paused = false;
  m_openState = mode == 1 ? 1 : 2;
  return 0;
}

std::int32_t CPlayerEngine::Close() {
  // Clearing the state first stops OnVideoFrame from building a new renderer for frames still
  // arriving.
  m_openState = 0;
  {
    std::lock_guard lock(m_urlMutex);
    m_url.clear();
  }
  {
    std::lock_guard lock(m_rendererLock);
    DestroyVideoRendererLocked();
  }
  {
    std::lock_guard lock(m_streamLock);
    // exchange takes and clears the handle in one step, so a second Close finds nothing to close.
    if (KernelHandle handle = m_stream.exchange(nullptr)) m_kernel.streamClose(handle, 1);
  }
  FreeLastFrame();
  return 0;
}

std::int32_t CPlayerEngine::Pause(bool pause) {
  if (pause) {
    std::lock_guard lock(m_streamLock);
    if (KernelHandle handle = m_stream.load()) m_kernel.streamTogglePause(handle);
  }
  m_paused = false;
  return 0;
}

std::int32_t CPlayerEngine::Seek(std::uint32_t milliseconds) {
  std::lock_guard lock(m_streamLock);
  KernelHandle handle = m_stream.load();
  if (!handle) return 1;
  // The milliseconds are widened to 64 bits before the multiplication: 5,000,000 ms becomes
  // 5,000,000,000 microseconds, which does not fit in 32 bits.
  m_kernel.streamSeek(handle, static_cast<std::int64_t>(static_cast<std::uint64_t>(milliseconds) * 1000), 0, 0, 0);
  return 0;
}

bool CPlayerEngine::StreamState(KernelStreamState* state) const {
  KernelHandle handle = m_stream.load();
  return handle && m_kernel.getStreamState(handle, state);
}

std::int32_t CPlayerEngine::GetDuration(std::int32_t* milliseconds) {
  if (!milliseconds) return 1;
  std::lock_guard lock(m_streamLock);
  KernelStreamState state;
  // Without a media description the duration is 0 with result 1. With one but with neither audio
  // nor video, it is 0 with result 0.
  if (!StreamState(&state) || !state.hasMediaDescription) {
    *milliseconds = 0;
    return 1;
  }
  *milliseconds = state.hasAudio || state.hasVideo ? static_cast<std::int32_t>(state.durationMicroseconds / 1000) : 0;
  return 0;
}

std::int32_t CPlayerEngine::GetMediaInfo(std::int32_t* info) {
  KernelHandle handle = m_stream.load();
  if (!handle || !info) return 1;
  int values[kInfoCount] = {};
  m_kernel.getMediaInfo(handle, values);
  *info = values[kInfoDurationMilliseconds];
  return 0;
}

std::int32_t CPlayerEngine::GetPosition(std::uint32_t* milliseconds) {
  if (!milliseconds) return 1;
  KernelStreamState state;
  KernelHandle handle = m_stream.load();
  if (!handle || !m_kernel.getStreamState(handle, &state) || !(state.hasAudio || state.hasVideo)) {
    *milliseconds = 0;
    return 1;
  }
  // During a seek the seek target is reported instead of the clock.
  if (state.seekPending) {
    *milliseconds = static_cast<std::uint32_t>(state.seekTargetMicroseconds / 1000);
    return 0;
  }
  // The master clock is in seconds: 12.3456 becomes 12345 ms after truncation.
  const auto position = static_cast<std::uint32_t>(static_cast<std::int64_t>(m_kernel.getMasterClock(handle) * 1000.0));
  const auto duration = static_cast<std::uint32_t>(state.durationMicroseconds / 1000);
  *milliseconds = state.hasMediaDescription && position > duration ? 0 : position;
  return 0;
}

std::int32_t CPlayerEngine::GetBufferedPosition(std::int32_t* milliseconds) {
  if (!milliseconds) return 1;
  KernelStreamState state;
  // When the state is read, the buffered seconds are turned into milliseconds, or the seek target
  // is given during a seek.
  if (!StreamState(&state) || !(state.hasAudio || state.hasVideo)) {
    *milliseconds = 0;
    return 1;
  }
  *milliseconds = state.seekPending ? static_cast<std::int32_t>(state.seekTargetMicroseconds / 1000)
                                    : state.bufferedSeconds * 1000;
  return 0;
}

bool CPlayerEngine::SetLogger(IPLLogger* logger, std::int32_t fileLog) {
  BindLogger(EngineSink(), logger, fileLog != 0);
  return true;
}

// --- sound renderer callback ---

void CPlayerEngine::ReadAudio(void* context, std::uint8_t* buffer, std::int32_t bytes) {
  // Audio is pulled only while a sound renderer exists; otherwise the buffer is left untouched.
  if (m_soundRenderer.load()) m_kernel.getAudioData(context, buffer, bytes);
}

void CPlayerEngine::WriteLog(const char* prefix, std::int32_t level, const char* format, ...) {
  if (level > kMaxLoggedLevel) return;
  va_list args;
  va_start(args, format);
  // The message is formatted here and then passed through "%s", so kernel text is never used as a
  // format string a second time.
  const std::string message = platform::FormatVisibleV(format, args);
  va_end(args);
  WriteEngineLog(EngineSink(), level, kKernelTag, "%s%s", prefix ? prefix : "", message.c_str());
}

void CPlayerEngine::OnKernelLog(const char* prefix, int level, const char* format, va_list args) {
  if (level > kMaxLoggedLevel || !format) return;
  const std::string message = platform::FormatVisibleV(format, args);
  WriteEngineLog(EngineSink(), level, kKernelTag, "%s%s", prefix ? prefix : "", message.c_str());
}

// --- kernel callbacks ---

int CPlayerEngine::OnVideoFrame(unsigned char** frame, int format, int width, int height) {
  // A frame is refused with 1 when no stream is open, a pointer is null, the format is not
  // kKernelFrameBgr24 or a side is out of range.
  if (!m_stream.load() || !frame || !*frame || format != kKernelFrameBgr24 || !ValidFrameSize(width, height)) return 1;
  // Three bytes per pixel, so a 640x480 frame is 921,600 bytes.
  const std::uint32_t bytes = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height) * 3;
  std::lock_guard lock(m_rendererLock);
  BITMAPINFOHEADER header;
  header.biWidth = width;
  header.biHeight = height;
  header.biSizeImage = bytes;
  if (!m_videoRenderer) {
    // After Close, a late frame does not create a renderer.
    if (m_openState == 0) return 0;
    m_videoRenderer = std::make_unique<CGDISampleRenderer>();
    m_videoRenderer->Init(&header, m_window, false);
    m_videoRenderer->SetTarget(m_window, &m_rectangle);
    return 0;  // the first frame only sets the renderer up
  }
  if (m_videoRenderer->SourceWidth() != width || m_videoRenderer->SourceHeight() != height) {
    // The picture changed size: the renderer must never read past the frame it is given.
    m_videoRenderer->Init(&header, m_window, false);
    m_videoRenderer->SetTarget(m_window, &m_rectangle);
  }
  // The last-frame lock is taken inside the renderer lock here, as in DrawLastFrameLocked, so both
  // places use the same lock order.
  m_videoRenderer->Render(*frame, bytes);
  std::lock_guard frameLock(m_lastFrameLock);
  m_lastFrame.assign(*frame, *frame + bytes);
  m_lastFrameWidth = width;
  m_lastFrameHeight = height;
  return 0;
}

int CPlayerEngine::OnAudioOpen(KernelAudioContext context, int channels, int bits, int rate, int flags) {
  std::lock_guard lock(m_soundLock);
  CSoundRender* sound = m_soundRenderer.load();
  // The sound renderer is made once and reused for each stream until OnAudioClose deletes it.
  if (!sound) {
    sound = new (std::nothrow) CSoundRender;
    if (!sound) return -1;
    m_soundRenderer = sound;
  }
  // If Open fails, the renderer stays stored and -1 is returned.
  if (!sound->Open(context, channels, bits, rate, flags, this)) return -1;
  // The user's volume (and mute) carries over to every stream.
  float values[2] = {float(m_volume), float(m_volume)};
  sound->Volume(kVolumeSet, values);
  return 0;
}

void CPlayerEngine::OnAudioPause(int paused) {
  std::lock_guard lock(m_soundLock);
  if (CSoundRender* sound = m_soundRenderer.load()) sound->SetPaused(paused != 0);
}

void CPlayerEngine::OnAudioClose() {
  CSoundRender* sound;
  {
    std::lock_guard lock(m_soundLock);
    sound = m_soundRenderer.exchange(nullptr);
  }
  // Outside the lock: destroying joins the render thread, which must not wait for the lock.
  delete sound;
}

void CPlayerEngine::OnProgress() {
  std::uint32_t position = 0;
  KernelStreamState state;
  KernelHandle handle = m_stream.load();
  // The position is 0 without a stream or without audio and video. Otherwise it is the seek target
  // during a seek, else the master clock in milliseconds.
  if (handle && m_kernel.getStreamState(handle, &state) && (state.hasAudio || state.hasVideo))
    position = state.seekPending ? static_cast<std::uint32_t>(state.seekTargetMicroseconds / 1000)
                                 : static_cast<std::uint32_t>(static_cast<std::int64_t>(m_kernel.getMasterClock(handle) * 1000.0));
  std::int32_t data = static_cast<std::int32_t>(position);
  Fire(kEventProgress, &data);
}

void CPlayerEngine::OnFrameParams3(int a, int b, int c) {
  FrameParamRecord3 record{0, {a, b, c}};
  Fire(kEventFrameParam3, &record);
}

void CPlayerEngine::OnFrameParams6(int a, int b, int c, int d, int e, int f) {
  FrameParamRecord6 record{2, {a, b, c, d, e, f}};
  Fire(kEventFrameParam6, &record);
}

void CPlayerEngine::OnFrameParams9(int a, int b, int c, int d, int e, int f, int g, int h, int i) {
  // The arguments are reordered to a, b, then f to i, then c, d, e.
  FrameParamRecord9 record{1, {a, b, f, g, h, i, c, d, e}};
  Fire(kEventFrameParam9, &record);
}

void CPlayerEngine::OnMessage(int code) {
  if (code == kKernelMessageEnded) {
    // The kernel frees an ended stream itself: drop the handle without the stream lock, which a
    // Close on the UI thread may hold while it waits for this very thread.
    m_openState = 0;
    {
      std::lock_guard lock(m_urlMutex);
      m_url.clear();
    }
    {
      std::lock_guard lock(m_rendererLock);
      DestroyVideoRendererLocked();
    }
    m_stream = nullptr;
    FreeLastFrame();
  }
  std::int32_t data = code;
  // Handlers get every message code, after the clean-up above for an ended stream.
  Fire(kEventMessage, &data);
}

}  // namespace melno::player

// --- exports ---

namespace {
std::mutex s_singletonMutex;
// Guarded by s_singletonMutex. It is separate from s_callbackEngine, which points at whichever
// engine was constructed last.
melno::player::CPlayerEngine* s_engine = nullptr;
}  // namespace

extern "C" IPlayerEngine* CreatePlayerEngine() {
  std::lock_guard lock(s_singletonMutex);
  // Returns null if allocation fails, and the next call tries again.
  if (!s_engine) s_engine = new (std::nothrow) melno::player::CPlayerEngine();
  return s_engine;
}

extern "C" void DestroyPlayerEngine(IPlayerEngine* engine) {
  melno::player::CPlayerEngine* doomed = nullptr;
  {
    std::lock_guard lock(s_singletonMutex);
    if (engine && engine == s_engine) doomed = s_engine;
    s_engine = nullptr;
  }
  // Deleted outside the lock, so Uninit and the kernel teardown run without holding it.
  delete doomed;
}
