#include "av/liveplay/LivePlay.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "av/kernel/Decoding.h"
#include "av/kernel/KernelLog.h"
#include "av/kernel/MediaClock.h"
#include "av/liveplay/SoundWriter.h"
#include "av/sound/SoundDevice.h"
#include "ui/core/WorkerSurface.h"

namespace melno::liveplay {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kDefaultBoundSeconds = 10;
constexpr int kMaxBoundSeconds = 3600;
constexpr milliseconds kJoinBound{5000};
constexpr milliseconds kWaitSlice{20};
// Sound: a two-second ring, kept a small and self-adjusting reserve ahead of playback (SoundWriter).
// Pictures: shown by their time stamps against the sound heard (the master clock), or against a
// steady clock when there is no sound or it stopped coming.
constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();
// Sound that has not come for this long no longer drives the pictures.
constexpr milliseconds kSoundGone{500};
// A first picture waits at most this long for the sound to start before the steady clock takes over.
constexpr milliseconds kSoundStartWait{300};
// A picture further ahead of the clock than this has a broken time stamp: it is shown at once.
constexpr double kMaxAhead = 2.0;
// Pictures decoded but not yet due; when more arrive the oldest is dropped.
constexpr std::size_t kMaxWaitingPictures = 32;
// On the steady clock, the newest picture is kept at most this far ahead of the clock: a backlog
// (the probe's, or a burst after a stall) moves the clock on and the late pictures are dropped.
constexpr double kMaxSteadyLead = 0.2;

// The master clock of one handle: the stream time of the sound being heard, from the sound writer's
// anchor and the output's heard position; a steady clock from the last such time (or from the first
// picture) when no sound drives it. The reading thread publishes; the picture thread reads.
class PlayClock {
 public:
  void SoundQueued(const std::shared_ptr<sound::SoundBuffer>& buffer, const SoundWriter::Anchor& anchor,
                   Clock::time_point now) {
    std::lock_guard guard(m_lock);
    m_buffer = buffer;
    m_anchor = anchor;
    m_bytesPerSecond = buffer ? buffer->Format().averageBytesPerSecond : 0;
    m_lastSound = now;
  }
  // Seconds of stream time now; NaN while nothing drives the clock. `bySound` tells whether the
  // sound drives it.
  double Now(Clock::time_point now, bool* bySound) {
    std::lock_guard guard(m_lock);
    *bySound = m_buffer && m_anchor.valid && m_bytesPerSecond && now - m_lastSound < kSoundGone;
    if (*bySound) {
      const double heard = double(std::min(m_buffer->HeardBytes(), m_anchor.end));
      const double seconds = m_anchor.seconds + (heard - double(m_anchor.position)) / m_bytesPerSecond;
      m_steady = kernel::MediaClock{true, seconds, now};
      return seconds;
    }
    return m_steady.valid ? m_steady.At(now, false) : kNoTime;
  }
  // Starts the steady clock at `seconds` when nothing drives the clock.
  void StartSteady(double seconds, Clock::time_point now) {
    std::lock_guard guard(m_lock);
    m_steady = kernel::MediaClock{true, seconds, now};
  }

 private:
  std::mutex m_lock;
  std::shared_ptr<sound::SoundBuffer> m_buffer;
  SoundWriter::Anchor m_anchor;
  std::uint32_t m_bytesPerSecond = 0;
  Clock::time_point m_lastSound{};
  kernel::MediaClock m_steady;
};

struct WaitingPicture {
  double seconds = kNoTime;  // NaN: no time stamp, shown at once
  Clock::time_point queued{};
  std::vector<std::uint8_t> pixels;
};

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct Handle {
  int id = 0;
  std::unique_ptr<ui::WorkerSurface> surface;
  bool hasWindow = false;

  std::mutex callbackLock;  // guards `log` and orders callbacks before a close's return
  LogCallback log = nullptr;
  void* logUser = nullptr;

  // Set by openLiveHandle before the thread starts; read-only afterwards.
  bool opened = false;
  std::string url;
  int width = 0, height = 0;
  StateCallback state = nullptr;
  void* stateUser = nullptr;
  milliseconds bound{kDefaultBoundSeconds * 1000};
  milliseconds minimumFailureDelay{2000};
  std::function<Clock::time_point()> now;
  Clock::time_point openedAt{};

  std::atomic<double> volume{1.0};
  std::atomic<bool> abort{false};
  std::atomic<Clock::rep> deadline{0};
  std::mutex waitLock;
  std::condition_variable wake;
  std::thread thread;
  std::atomic<bool> finished{false};

  void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void ArmDeadline() { deadline = (now() + bound).time_since_epoch().count(); }
  bool DeadlinePassed() const { return now().time_since_epoch().count() > deadline.load(); }
  void Run();
  void Play(AVFormatContext* format);
  void Report(int reason);
  void Fail(int reason, const std::string& why);
};

std::mutex g_lock;
std::map<int, std::shared_ptr<Handle>> g_handles;
int g_nextHandle = 1;
Tuning g_tuning;

std::shared_ptr<Handle> Find(int handle) {
  std::lock_guard lock(g_lock);
  const auto it = g_handles.find(handle);
  return it == g_handles.end() ? nullptr : it->second;
}

void Handle::Log(int level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const std::string line = kernel::StripQueries(text);
  // Callbacks run under the lock that a close takes after raising `abort`: none runs after it.
  std::lock_guard lock(callbackLock);
  if (log && !abort) log(logUser, level, line.c_str());
}

void Handle::Report(int reason) {
  std::lock_guard lock(callbackLock);
  if (state && !abort) state(id, reason, stateUser);
}

void Handle::Fail(int reason, const std::string& why) {
  Log(0, "handle %d: %s", id, why.c_str());
  // A failure waits out its minimum delay so that an owner reopening at once cannot spin.
  const auto reportAt = openedAt + minimumFailureDelay;
  std::unique_lock lock(waitLock);
  while (!abort && now() < reportAt) wake.wait_for(lock, kWaitSlice);
  lock.unlock();
  Report(reason);
}

// A decoded frame's time in seconds of its stream; NaN when it has none.
double StreamSeconds(const AVFormatContext* format, int index, const AVFrame* frame) {
  if (index < 0 || static_cast<unsigned>(index) >= format->nb_streams || frame->best_effort_timestamp == AV_NOPTS_VALUE)
    return kNoTime;
  return double(frame->best_effort_timestamp) * av_q2d(format->streams[index]->time_base);
}

int Interrupt(void* opaque) {
  auto* handle = static_cast<Handle*>(opaque);
  return handle->abort || handle->DeadlinePassed() ? 1 : 0;
}

void Handle::Run() {
  Log(2, "handle %d: opening %s at %dx%d", id, url.c_str(), width, height);
  AVFormatContext* format = avformat_alloc_context();
  if (!format) {
    Fail(kReasonConnectFailed, "out of memory");
    return;
  }
  format->interrupt_callback.callback = Interrupt;
  format->interrupt_callback.opaque = this;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "rtmp,tcp", 0);
  av_dict_set(&options, "rtmp_live", "live", 0);
  av_dict_set(&options, "analyzeduration", "1000000", 0);
  ArmDeadline();
  int result = avformat_open_input(&format, url.c_str(), av_find_input_format("flv"), &options);
  av_dict_free(&options);
  if (result < 0) {  // avformat_open_input frees the context on failure
    if (!abort) Fail(kReasonConnectFailed, "connect failed: " + ErrorText(result));
    return;
  }
  result = avformat_find_stream_info(format, nullptr);
  if (result < 0) {
    if (!abort) Fail(kReasonConnectFailed, "no stream information: " + ErrorText(result));
  } else {
    Play(format);
  }
  avformat_close_input(&format);
}

// Reads and plays until the stream fails, ends or the handle is closed; reports how it stopped.
void Handle::Play(AVFormatContext* format) {
  std::string reason;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  int videoIndex = kernel::OpenDecoder(format, AVMEDIA_TYPE_VIDEO, &video, &reason);
  if (videoIndex < 0 && !reason.empty()) Log(0, "handle %d: %s", id, reason.c_str());
  reason.clear();
  int audioIndex = kernel::OpenDecoder(format, AVMEDIA_TYPE_AUDIO, &audio, &reason);
  if (audioIndex < 0 && !reason.empty()) Log(0, "handle %d: %s", id, reason.c_str());
  if (videoIndex < 0 && audioIndex < 0) {
    Fail(kReasonConnectFailed, "the stream has nothing to play");
    return;
  }
  Log(2, "handle %d: opened (%s%s)", id, videoIndex >= 0 ? "picture" : "", audioIndex >= 0 ? " sound" : "");

  std::unique_ptr<sound::SoundDevice> device;
  std::shared_ptr<sound::SoundBuffer> buffer;
  std::unique_ptr<kernel::S16Resampler> resampler;
  std::unique_ptr<SoundWriter> writer;
  std::atomic<bool> soundExpected{false};  // the picture thread's view of `writer`
  auto openSoundOutput = [&] {
    const int channels = std::min(2, audio->ch_layout.nb_channels);
    const int rate = audio->sample_rate;
    std::string error;
    device = sound::SoundDevice::CreateDefault(&error, "live lesson");
    sound::WaveFormat wave;
    wave.channels = static_cast<std::uint16_t>(channels);
    wave.sampleRate = static_cast<std::uint32_t>(rate);
    wave.blockAlign = static_cast<std::uint16_t>(channels * 2);
    wave.averageBytesPerSecond = wave.sampleRate * wave.blockAlign;
    if (device) buffer = device->CreateBuffer(wave, wave.averageBytesPerSecond * 2, &error);
    if (buffer) {
      resampler = std::make_unique<kernel::S16Resampler>(channels, rate);
      writer = std::make_unique<SoundWriter>(buffer);
      soundExpected = true;
    } else {
      Log(0, "handle %d: no sound output: %s", id, error.c_str());
    }
  };
  if (audio) openSoundOutput();
  // A live stream's sound can start after its picture: the demuxer then adds the sound's stream
  // while playing, and it is taken up once its parameters are known (a bounded number of tries).
  int soundTries = 0;
  int pictureTries = 0;
  constexpr int kMaxSoundTries = 50;

  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  kernel::PackedPictureConverter converter(AV_PIX_FMT_BGRA);
  std::vector<std::uint8_t> picture;
  std::vector<std::uint8_t> samples;
  bool reported = false;
  const bool drawing = surface && width > 0 && height > 0 && width <= kernel::kMaxFrameSide &&
                       height <= kernel::kMaxFrameSide;
  if (drawing) picture.resize(static_cast<std::size_t>(width) * height * 4);
  std::mutex reportLock;
  auto playing = [&] {
    std::lock_guard guard(reportLock);
    if (reported) return;
    reported = true;
    Log(2, "handle %d: first frame played", id);
    Report(kReasonPlaying);
  };

  // The picture thread: shows each decoded picture when the clock reaches its time; a picture late
  // by more than a frame, with the next one due too, is dropped.
  PlayClock clock;
  std::mutex pictureLock;
  std::condition_variable pictureChanged;
  std::deque<WaitingPicture> waiting;
  bool stopPictures = false;
  int picturesDropped = 0;
  std::thread presenter;
  if (drawing) {
    presenter = std::thread([&] {
      std::unique_lock lock(pictureLock);
      while (!stopPictures && !abort) {
        if (waiting.empty()) {
          pictureChanged.wait_for(lock, kWaitSlice);
          continue;
        }
        const auto now = Clock::now();
        WaitingPicture& next = waiting.front();
        bool bySound = false;
        double master = clock.Now(now, &bySound);
        if (std::isnan(master) && !std::isnan(next.seconds)) {
          if (soundExpected && now - next.queued < kSoundStartWait) {
            pictureChanged.wait_for(lock, milliseconds(5));
            continue;
          }
          clock.StartSteady(next.seconds, now);
          master = next.seconds;
        }
        const double newest = waiting.back().seconds;
        if (!bySound && newest - master > kMaxSteadyLead) {
          master = newest - kMaxSteadyLead / 2;
          clock.StartSteady(master, now);
        }
        const double ahead = std::isnan(next.seconds) ? 0 : next.seconds - master;
        if (ahead > 0.001 && ahead < kMaxAhead) {
          pictureChanged.wait_for(lock, std::chrono::duration<double>(std::min(ahead, 0.01)));
          continue;
        }
        WaitingPicture shown = std::move(next);
        waiting.pop_front();
        // Late by a frame or more: the next picture is due too.
        if (!waiting.empty() && !std::isnan(shown.seconds) && waiting.front().seconds <= master) {
          ++picturesDropped;
          continue;
        }
        lock.unlock();
        if (surface->Present(shown.pixels.data(), width, height, width * 4)) playing();
        lock.lock();
      }
    });
  }

  int failure = kReasonNone;
  std::string why;
  while (packet && frame && !abort) {
    ArmDeadline();
    const int result = av_read_frame(format, packet);
    if (result < 0) {
      if (abort) break;
      if (result == AVERROR_EOF || avio_feof(format->pb)) {
        failure = kReasonEnded;
        why = "the stream ended";
      } else if (DeadlinePassed()) {
        failure = kReasonReadFailed;
        why = "nothing arrived for " + std::to_string(bound.count()) + " ms";
      } else {
        failure = kReasonReadFailed;
        why = "read failed: " + ErrorText(result);
      }
      break;
    }
    if (audioIndex < 0 && soundTries < kMaxSoundTries && packet->stream_index >= 0 &&
        static_cast<unsigned>(packet->stream_index) < format->nb_streams &&
        format->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      ++soundTries;
      std::string late;
      audioIndex = kernel::OpenDecoder(format, AVMEDIA_TYPE_AUDIO, &audio, &late);
      if (audioIndex >= 0) {
        Log(2, "handle %d: sound joined", id);
        openSoundOutput();
      } else if (soundTries == kMaxSoundTries && !late.empty()) {
        Log(0, "handle %d: %s", id, late.c_str());
      }
    }
    // Likewise a picture that starts after the probe (a server that holds new players' video
    // back until its next key frame can let the probe end on sound alone).
    if (videoIndex < 0 && drawing && pictureTries < kMaxSoundTries && packet->stream_index >= 0 &&
        static_cast<unsigned>(packet->stream_index) < format->nb_streams &&
        format->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      ++pictureTries;
      std::string late;
      videoIndex = kernel::OpenDecoder(format, AVMEDIA_TYPE_VIDEO, &video, &late, true);
      if (videoIndex >= 0)
        Log(2, "handle %d: picture joined", id);
      else if (pictureTries == kMaxSoundTries && !late.empty())
        Log(0, "handle %d: %s", id, late.c_str());
    }
    AVCodecContext* decoder = packet->stream_index == videoIndex   ? video
                              : packet->stream_index == audioIndex ? audio
                                                                   : nullptr;
    if (decoder == audio && !writer) decoder = nullptr;
    if (decoder == video && !drawing) decoder = nullptr;
    if (decoder && avcodec_send_packet(decoder, packet) >= 0) {
      while (!abort && avcodec_receive_frame(decoder, frame) >= 0) {
        if (decoder == video) {
          // A picture whose size came with its frames has the same bound as a probed one.
          const bool fits = frame->width <= kernel::kMaxFrameSide && frame->height <= kernel::kMaxFrameSide;
          if (fits && converter.Convert(frame, width, height, kernel::RowOrder::TopDown, picture.data())) {
            std::lock_guard guard(pictureLock);
            if (waiting.size() >= kMaxWaitingPictures) {
              waiting.pop_front();
              ++picturesDropped;
            }
            waiting.push_back({StreamSeconds(format, packet->stream_index, frame), Clock::now(), picture});
            pictureChanged.notify_all();
          }
        } else if (resampler->Convert(frame, &samples) && !samples.empty()) {
          if (writer->Write(samples, volume.load(), StreamSeconds(format, packet->stream_index, frame)).ranDry)
            Log(2, "handle %d: sound ran dry (%d so far); keeping %lld ms ahead", id, writer->TimesRanDry(),
                static_cast<long long>(writer->Reserve().count()));
          clock.SoundQueued(buffer, writer->Queued(), Clock::now());
          playing();
        }
        av_frame_unref(frame);
      }
    }
    av_packet_unref(packet);
  }
  if (presenter.joinable()) {
    {
      std::lock_guard guard(pictureLock);
      stopPictures = true;
    }
    pictureChanged.notify_all();
    presenter.join();
  }
  Log(2, "handle %d: %d pictures dropped late, sound ran dry %d times", id, picturesDropped,
      writer ? writer->TimesRanDry() : 0);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&video);
  avcodec_free_context(&audio);
  if (buffer) buffer->Stop();
  writer.reset();
  buffer.reset();
  device.reset();
  if (failure != kReasonNone && !abort) Fail(failure, why);
}

void Stop(const std::shared_ptr<Handle>& handle) {
  {
    std::lock_guard lock(handle->waitLock);
    handle->abort = true;
  }
  handle->wake.notify_all();
  { std::lock_guard gate(handle->callbackLock); }  // waits out a callback that is running
  if (!handle->thread.joinable()) return;
  // The interrupt callback ends a blocked connect or read within FFmpeg's polling interval; the
  // bound keeps a stuck thread from hanging the UI thread, which then leaves it to finish alone.
  const auto giveUp = Clock::now() + kJoinBound;
  std::unique_lock lock(handle->waitLock);
  handle->wake.wait_until(lock, giveUp, [&] { return handle->finished.load(); });
  lock.unlock();
  if (handle->finished)
    handle->thread.join();
  else
    handle->thread.detach();  // the thread holds its own reference; its callbacks are off (abort)
}

} // namespace

void SetTuningForTesting(const Tuning& tuning) {
  std::lock_guard lock(g_lock);
  g_tuning = tuning;
}

int OpenHandleCount() {
  std::lock_guard lock(g_lock);
  return static_cast<int>(g_handles.size());
}

} // namespace melno::liveplay

using namespace melno::liveplay;

int initffmpeg() {
  static std::once_flag once;
  std::call_once(once, [] { avformat_network_init(); });
  return 1;
}

void closeffmepg() {
  std::vector<int> open;
  {
    std::lock_guard lock(g_lock);
    for (const auto& entry : g_handles) open.push_back(entry.first);
  }
  for (const int handle : open) closeFFmpegHandleUtilEnd(handle);
}

int CreatePlayHandle(HWND window) {
  auto handle = std::make_shared<Handle>();
  if (window) {
    handle->surface = melno::ui::WorkerSurface::CreateForClient(window);
    if (!handle->surface) return -1;
    handle->hasWindow = true;
  }
  std::lock_guard lock(g_lock);
  if (g_nextHandle <= 0) g_nextHandle = 1;  // after wrapping, never 0 or -1
  while (g_handles.count(g_nextHandle)) ++g_nextHandle;
  handle->id = g_nextHandle++;
  g_handles[handle->id] = handle;
  return handle->id;
}

void setFFmpegHandleLogCallBack(int handle, LogCallback callback, void* user) {
  const auto found = Find(handle);
  if (!found) return;
  std::lock_guard lock(found->callbackLock);
  found->log = callback;
  found->logUser = user;
}

int openLiveHandle(int handle, const char* url, int width, int height, int /*mode*/, StateCallback callback,
                   void* user, int seconds) {
  const auto found = Find(handle);
  if (!found || !url || found->opened || found->thread.joinable()) return 0;
  if (std::strncmp(url, "rtmp://", 7) != 0) {
    found->Log(0, "handle %d: refused address %s", handle, url);
    return 0;
  }
  Tuning tuning;
  {
    std::lock_guard lock(g_lock);
    tuning = g_tuning;
  }
  found->now = tuning.now ? tuning.now : [] { return Clock::now(); };
  found->url = url;
  found->width = std::max(0, width);
  found->height = std::max(0, height);
  found->state = callback;
  found->stateUser = user;
  const int boundSeconds = seconds > 0 ? std::min(seconds, kMaxBoundSeconds) : kDefaultBoundSeconds;
  found->bound = tuning.stallBound.count() > 0 ? tuning.stallBound : milliseconds(boundSeconds * 1000);
  found->minimumFailureDelay = tuning.minimumFailureDelay;
  found->openedAt = found->now();
  found->opened = true;
  return 1;
}

void SetVolume(int handle, double volume) {
  if (const auto found = Find(handle)) found->volume = std::clamp(volume, 0.0, 1.0);
}

void PlayFFmpegByHandleInThread(int handle) {
  const auto found = Find(handle);
  if (!found || !found->opened || found->thread.joinable()) return;
  found->thread = std::thread([self = found] {
    self->Run();
    {
      std::lock_guard lock(self->waitLock);
      self->finished = true;
    }
    self->wake.notify_all();
  });
}

void closeFFmpegHandleUtilEnd(int handle) {
  std::shared_ptr<Handle> found;
  {
    std::lock_guard lock(g_lock);
    const auto it = g_handles.find(handle);
    if (it == g_handles.end()) return;
    found = it->second;
    g_handles.erase(it);
  }
  Stop(found);
}
