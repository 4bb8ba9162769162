/*
 * Opens one media address with FFmpeg, opens a decoder for its video and audio, and plays it on
 * three threads. ReadLoop demuxes packets into two queues, each packet tagged with the serial
 * current when it was queued. VideoLoop decodes frames, holds each until the master clock reaches
 * it, and hands it to the videoFrame callback. AudioLoop decodes to 16-bit PCM into a byte FIFO
 * that the audio output drains through ReadAudio, which also drives the audio clock. Shared state
 * lives under m_mutex, and condition variables wake waiting threads. Seek only records a target:
 * the read thread performs it and bumps m_serial so older packets and samples are discarded.
 */
#include "av/kernel/KernelStream.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "av/kernel/KernelCallbacks.h"
#include "av/kernel/KernelLog.h"

namespace melno::kernel {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Interrupt aborts blocking FFmpeg calls once m_openDeadline passes. Open lifts the deadline after
// probing, so this bounds only opening and probing.
constexpr auto kOpenTimeout = std::chrono::seconds(20);
// The rw_timeout option is in microseconds: 10 s for each blocking read or write.
constexpr const char* kReadWriteTimeoutMicroseconds = "10000000";
constexpr const char* kProtocols = "file,http,https,tcp,tls,crypto";
// QueuesFull stops reading once every present stream holds more than 50 queued packets.
constexpr std::size_t kQueueFullPackets = 50;
constexpr std::size_t kQueueLowPackets = 25;  // the reader waits from full down to here
// Reading also stops above 600 packets in both queues together. QueuesLow requires the total to
// fall below 300 before reading resumes.
constexpr std::size_t kQueueHardLimit = 600;
// After end of file, the read thread checks this often whether playback has finished or a seek has
// arrived.
constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr double kMaxFrameWaitSeconds = 5.0;
// Audio kept while a seek looks for its key frame: far more than a segment holds.
constexpr std::size_t kMaxHeldAudioPackets = 2000;

// The buffer starts zeroed, so the text is terminated even when av_strerror writes nothing.
std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Converts a time stamp in a stream's time base to seconds: 90000 in 1/90000 gives 1.0.
double Seconds(std::int64_t ts, AVRational base) { return ts * av_q2d(base); }

}  // namespace

KernelStream::KernelStream(std::uint64_t id) : m_id(id) {}

// Stop joins every thread first, so nothing touches the queues or decoders while they are freed.
KernelStream::~KernelStream() {
  Stop();
  FlushQueuesLocked();
  avcodec_free_context(&m_video);
  avcodec_free_context(&m_audio);
  if (m_format) avformat_close_input(&m_format);
}

// FFmpeg abandons a blocking call when this returns nonzero: after Stop, or during opening once
// the deadline has passed.
int KernelStream::Interrupt(void* opaque) {
  auto* self = static_cast<KernelStream*>(opaque);
  return self->m_abort.load() || SteadyClock::now() > self->m_openDeadline;
}

// Replaces the demuxer's io_open, so every nested open (playlists, segments, keys) passes the
// address filter, not only the first address. An absolute path goes to the registered file opener
// when there is one. Writes to such paths are refused, and everything else uses the saved default
// io_open.
int KernelStream::FilteredIoOpen(AVFormatContext* format, AVIOContext** pb, const char* url, int flags,
                                 AVDictionary** options) {
  auto* self = static_cast<KernelStream*>(format->opaque);
  if (!url || !AddressAllowed(url)) {
    KernelLog(LogLevel::Error, "refused address %s", url ? url : "(null)");
    return AVERROR(EPERM);
  }
  const auto opener = GetCallbacks().fileOpener.load();
  if (url[0] != '/' || !opener) return self->m_defaultIoOpen(format, pb, url, flags, options);
  // A local file: the opener checks what it opened, and FFmpeg reads that same file through the
  // descriptor's /proc name (a new reader of the same file, whatever its path now leads to).
  const int fd = (flags & AVIO_FLAG_WRITE) ? -1 : opener(url);
  if (fd < 0) {
    KernelLog(LogLevel::Error, "refused file %s", url);
    return AVERROR(EPERM);
  }
  // Descriptor 7, for example, is opened again as "/proc/self/fd/7".
  const std::string checked = "/proc/self/fd/" + std::to_string(fd);
  const int result = self->m_defaultIoOpen(format, pb, checked.c_str(), flags, options);
  ::close(fd);
  return result;
}

// The interrupt callback and the io_open hook are installed before avformat_open_input, so the
// first open already goes through them. On every failure the partly built stream is released
// through the unique_ptr and nullptr is returned.
std::unique_ptr<KernelStream> KernelStream::Open(std::uint64_t id, const std::string& url) {
  if (!AddressAllowed(url.c_str())) {
    KernelLog(LogLevel::Error, "refused address %s", url.c_str());
    return nullptr;
  }
  std::unique_ptr<KernelStream> self(new KernelStream(id));
  self->m_format = avformat_alloc_context();
  if (!self->m_format) return nullptr;
  self->m_format->interrupt_callback.callback = &KernelStream::Interrupt;
  self->m_format->interrupt_callback.opaque = self.get();
  self->m_format->opaque = self.get();
  // FilteredIoOpen delegates to this saved default for everything it lets through.
  self->m_defaultIoOpen = self->m_format->io_open;
  self->m_format->io_open = &KernelStream::FilteredIoOpen;
  self->m_openDeadline = SteadyClock::now() + kOpenTimeout;

  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", kProtocols, 0);
  av_dict_set(&options, "rw_timeout", kReadWriteTimeoutMicroseconds, 0);
  int result = avformat_open_input(&self->m_format, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (result < 0) {
    KernelLog(LogLevel::Error, "cannot open %s: %s", url.c_str(), ErrorText(result).c_str());
    return nullptr;
  }
  // Probing decodes a few frames; one thread each is plenty for that.
  std::vector<AVDictionary*> probeOptions(self->m_format->nb_streams, nullptr);
  // Every stream gets threads=1; the dictionaries are freed right after probing.
  for (AVDictionary*& streamOptions : probeOptions) av_dict_set(&streamOptions, "threads", "1", 0);
  result = avformat_find_stream_info(self->m_format, probeOptions.data());
  for (AVDictionary*& streamOptions : probeOptions) av_dict_free(&streamOptions);
  if (result < 0) {
    KernelLog(LogLevel::Error, "cannot read the streams of %s: %s", url.c_str(), ErrorText(result).c_str());
    return nullptr;
  }
  if (!self->OpenDecoders()) {
    KernelLog(LogLevel::Error, "%s has no playable audio or video", url.c_str());
    return nullptr;
  }
  // Playback reads are no longer bound by the open deadline; rw_timeout still limits each one.
  self->m_openDeadline = SteadyClock::time_point::max();
  const AVFormatContext* format = self->m_format;
  // start_time is in microseconds: 1400000 gives 1.4 s. Every time stamp below subtracts this, so
  // positions start at 0.
  self->m_startSeconds = format->start_time != AV_NOPTS_VALUE ? format->start_time / double(AV_TIME_BASE) : 0.0;
  // -1 marks an unknown duration for MediaInfo and State.
  self->m_durationMicroseconds = format->duration != AV_NOPTS_VALUE && format->duration > 0 ? format->duration : -1;
  self->m_isHls = format->iformat && std::strcmp(format->iformat->name, "hls") == 0;
  // A missing stream counts as done, so EndReached waits only for the streams that exist.
  self->m_videoDone = self->m_videoIndex < 0;
  self->m_audioDone = self->m_audioIndex < 0;
  KernelLog(LogLevel::Info, "opened %s: video %d, audio %d, start %.3f s, duration %lld us", url.c_str(),
            self->m_videoIndex, self->m_audioIndex, self->m_startSeconds,
            static_cast<long long>(self->m_durationMicroseconds));
  return self;
}

// Opens a decoder for each media type and records its stream index, negative when none was opened;
// an error is logged only when OpenDecoder gave a reason. The file plays when at least one decoder
// opened.
bool KernelStream::OpenDecoders() {
  auto open = [&](AVMediaType type, AVCodecContext** context) -> int {
    std::string reason;
    const int index = OpenDecoder(m_format, type, context, &reason);
    if (index < 0 && !reason.empty()) KernelLog(LogLevel::Error, "%s", reason.c_str());
    return index;
  };
  m_videoIndex = open(AVMEDIA_TYPE_VIDEO, &m_video);
  m_audioIndex = open(AVMEDIA_TYPE_AUDIO, &m_audio);
  if (m_videoIndex >= 0) {
    m_width = m_video->width;
    m_height = m_video->height;
    const AVRational rate = av_guess_frame_rate(m_format, m_format->streams[m_videoIndex], nullptr);
    // Without a usable guess the rate is taken as 25 fps. It fills in missing frame times and is
    // reported to callers.
    m_frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 25.0;
  }
  if (m_audioIndex >= 0) {
    // Output has at most two channels: mono stays 1 and six channels become 2.
    m_outChannels = std::min(2, m_audio->ch_layout.nb_channels);
    m_outRate = m_audio->sample_rate;
    // Two bytes per 16-bit sample: 48000 Hz stereo gives 192000 bytes per second.
    m_audioBytesPerSecond = m_outRate * m_outChannels * 2;
    m_audioCodecId = static_cast<int>(m_audio->codec_id);
    // A bit rate of 128000 is reported as 128; an unknown rate gives 0.
    m_audioKilobits = static_cast<int>(m_audio->bit_rate / 1000);
  }
  return m_videoIndex >= 0 || m_audioIndex >= 0;
}

// The end callback is stored before the threads start, so ReadLoop sees it. Threads for missing
// streams are never started.
void KernelStream::Start(EndedFn onEnded) {
  m_onEnded = std::move(onEnded);
  m_readThread = std::thread([this] { ReadLoop(); });
  if (m_videoIndex >= 0) m_videoThread = std::thread([this] { VideoLoop(); });
  if (m_audioIndex >= 0) m_audioThread = std::thread([this] { AudioLoop(); });
}

// The empty lock block means every thread that checked m_abort under m_mutex is already waiting
// when the notifications go out, so none misses its wakeup. Joining clears joinable, so a second
// Stop, such as the destructor's, only closes audio output that is still open.
void KernelStream::Stop() {
  m_abort = true;
  {
    std::lock_guard lock(m_mutex);
  }
  for (auto* condition : {&m_changed, &m_videoAvailable, &m_audioAvailable, &m_spaceAvailable, &m_displayChanged,
                          &m_fifoChanged})
    condition->notify_all();
  for (std::thread* thread : {&m_readThread, &m_videoThread, &m_audioThread})
    if (thread->joinable()) thread->join();
  CloseAudioOutput();
}

// --- read thread ---

void KernelStream::ReadLoop() {
  // The audio output opens on the read thread before any packet is read.
  OpenAudioOutput();
  const auto& callbacks = GetCallbacks();
  if (m_videoIndex >= 0)
    if (const auto three = callbacks.three.load())
      three(m_width, m_height, static_cast<int>(m_frameRate * 100));
  if (m_audioIndex >= 0)
    if (const auto six = callbacks.six.load())
      six(m_outChannels, 16, m_outRate, m_audioCodecId, m_audioKilobits, 0);
  {
    std::lock_guard lock(m_mutex);
    // Buffering lasts until m_progress moves, that is, until the first frame is shown or audio is
    // played.
    m_buffering = true;
    m_progressAtBuffering = m_progress;
  }
  SendMessage(kKernelMessageBufferingStart);

  // This packet is reused for every read; each kept packet is moved into a fresh one.
  AVPacket* packet = av_packet_alloc();
  bool ended = false;
  while (packet && !m_abort) {
    // After a seek the loop starts over, so the buffering and queue checks see the flushed state.
    if (PerformSeek()) continue;
    UpdateBuffering();
    {
      std::unique_lock lock(m_mutex);
      // At end of file the thread stays alive so a seek can restart reading. It leaves only when
      // everything has played.
      if (m_eof) {
        if (EndReached()) {
          m_ended = ended = true;
          break;
        }
        m_changed.wait_for(lock, kPoll);
        continue;
      }
      if (QueuesFull()) {
        // Wait for the decoders to take half of it: the reader then works in bursts.
        m_spaceAvailable.wait_for(lock, std::chrono::milliseconds(100),
                                  [&] { return m_abort || m_seekRequested || QueuesLow(); });
        continue;
      }
    }
    const int result = av_read_frame(m_format, packet);
    if (result < 0) {
      if (m_abort) break;
      if (result != AVERROR_EOF) KernelLog(LogLevel::Warning, "read stopped: %s", ErrorText(result).c_str());
      std::lock_guard lock(m_mutex);
      m_eof = true;
      // Null packets tell the decoders to drain. They carry the current serial, so a seek made
      // meanwhile keeps them from marking a stream done.
      if (m_videoIndex >= 0) m_videoPackets.push_back({nullptr, m_serial});
      if (m_audioIndex >= 0) m_audioPackets.push_back({nullptr, m_serial});
      m_videoAvailable.notify_all();
      m_audioAvailable.notify_all();
      continue;
    }
    const int index = packet->stream_index;
    if (index != m_videoIndex && index != m_audioIndex) {
      av_packet_unref(packet);
      continue;
    }
    AVPacket* queued = av_packet_alloc();
    if (!queued) {
      av_packet_unref(packet);
      continue;
    }
    av_packet_move_ref(queued, packet);
    // When PassesResume refuses a packet, it has already freed or held it.
    if (m_resume.active && !PassesResume(queued)) continue;
    Queue(queued);
  }
  av_packet_free(&packet);
  DropHeldAudio();
  // The output is closed and the end is reported only for a natural end, not for Stop.
  if (ended && !m_abort) {
    CloseAudioOutput();
    KernelLog(LogLevel::Info, "stream %llu ended", static_cast<unsigned long long>(m_id));
    SendMessage(kKernelMessageEnded);
    if (m_onEnded) m_onEnded(m_id);
  }
}

// m_readSeconds keeps the furthest end time read, reported as bufferedSeconds. For example, pts
// 900000 plus duration 3600 in 1/90000 with start 0 gives 10.04.
void KernelStream::Queue(AVPacket* packet) {
  const int index = packet->stream_index;
  const AVRational base = m_format->streams[index]->time_base;
  std::lock_guard lock(m_mutex);
  if (packet->pts != AV_NOPTS_VALUE)
    m_readSeconds = std::max(m_readSeconds, Seconds(packet->pts + packet->duration, base) - m_startSeconds);
  if (index == m_videoIndex) {
    m_videoPackets.push_back({packet, m_serial});
    m_videoAvailable.notify_all();
  } else {
    m_audioPackets.push_back({packet, m_serial});
    m_audioAvailable.notify_all();
  }
}

// Used after an HLS seek. It returns true when the packet should be queued, and false when it has
// freed or held the packet. Video is dropped until the first key frame at or after the target,
// whose time becomes resumeAt. Audio before the target is dropped, and audio after it is held
// until the key frame is found; the held audio then runs through here again against resumeAt. For
// example, with a target of 30.0, audio at 30.2 is held, a key frame at 31.0 is found, and the
// held packet is freed because 30.2 < 31.0.
bool KernelStream::PassesResume(AVPacket* packet) {
  // A packet with no time stamp gets -1, so it is dropped unless it is video after the key frame.
  const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  const double seconds =
      ts != AV_NOPTS_VALUE ? Seconds(ts, m_format->streams[packet->stream_index]->time_base) - m_startSeconds : -1;
  // Time stamps are rounded to their time base: a key frame a hair before the target is the one at it.
  const double from = m_resume.keyFound ? m_resume.resumeAt : m_resume.target - 0.001;
  if (packet->stream_index == m_videoIndex) {
    if (!m_resume.keyFound && (packet->flags & AV_PKT_FLAG_KEY) && seconds >= from) {
      m_resume.keyFound = true;
      m_resume.resumeAt = seconds;
      if (m_audioIndex < 0) m_resume.active = false;
      // Audio read ahead of the key frame plays from the key frame's time on.
      std::deque<AVPacket*> held;
      held.swap(m_resume.heldAudio);
      for (AVPacket* audio : held)
        if (PassesResume(audio)) Queue(audio);
      return true;
    }
    if (m_resume.keyFound) return true;
  } else if (seconds >= from) {
    if (m_videoIndex < 0 || m_resume.keyFound) {
      // The first audio that passes after the key frame ends the resume, and every later packet is
      // queued as usual.
      m_resume.active = false;
      return true;
    }
    // The key frame is still to come: keep the audio until its time is known.
    if (m_resume.heldAudio.size() >= kMaxHeldAudioPackets) {
      av_packet_free(&m_resume.heldAudio.front());
      m_resume.heldAudio.pop_front();
    }
    m_resume.heldAudio.push_back(packet);
    return false;
  }
  av_packet_free(&packet);
  return false;
}

void KernelStream::DropHeldAudio() {
  for (AVPacket*& held : m_resume.heldAudio) av_packet_free(&held);
  m_resume.heldAudio.clear();
}

// The stream id doubles as the audio context handle. The output counts as opened whatever open
// returns, so CloseAudioOutput runs at most once afterwards.
void KernelStream::OpenAudioOutput() {
  if (m_audioIndex < 0) return;
  const auto open = GetCallbacks().audioOpen.load();
  if (!open) return;
  std::lock_guard outputLock(m_audioOutputMutex);
  const auto context = reinterpret_cast<KernelAudioContext>(static_cast<std::uintptr_t>(m_id));
  const int result = open(context, m_outChannels, 16, m_outRate, KernelAudioFlagsForBytesPerSample(2));
  m_audioOutputOpened = true;
  if (result != 0) {
    KernelLog(LogLevel::Warning, "no audio output; the stream plays on the wall clock");
    return;
  }
  bool paused;
  {
    std::lock_guard lock(m_mutex);
    // Audio counts as playing only after a successful open. Otherwise AudioLoop discards audio and
    // frames are timed by the external clock.
    m_audioOutput = true;
    paused = m_paused;
  }
  // Applies a pause that was requested before the output opened.
  if (const auto pause = GetCallbacks().audioPause.load()) pause(paused ? 1 : 0);
}

// Runs once, guarded by m_audioOutputMutex, whether it is reached at the natural end or from Stop.
// Clearing m_audioOutput and notifying m_fifoChanged releases a PushAudio that is waiting for
// room.
void KernelStream::CloseAudioOutput() {
  std::lock_guard outputLock(m_audioOutputMutex);
  if (!m_audioOutputOpened || m_audioOutputClosed) return;
  m_audioOutputClosed = true;
  {
    std::lock_guard lock(m_mutex);
    m_audioOutput = false;
  }
  m_fifoChanged.notify_all();
  if (const auto close = GetCallbacks().audioClose.load()) close();
}

// Runs on the read thread between reads, so no av_read_frame overlaps the seek. Returns false when
// no seek is requested.
bool KernelStream::PerformSeek() {
  std::int64_t target;
  {
    std::lock_guard lock(m_mutex);
    if (!m_seekRequested) return false;
    m_seekRequested = false;
    target = m_seekTarget;
  }
  // The target is relative to the stream start: 10 s with a 1.4 s start seeks to 11400000.
  const std::int64_t timestamp = target + static_cast<std::int64_t>(m_startSeconds * AV_TIME_BASE);
  // The demuxer lands on a key frame: the one at or before the target for files, the first one at
  // or after it for HLS.
  const int result = avformat_seek_file(m_format, -1, INT64_MIN, timestamp, timestamp, 0);
  if (result < 0) KernelLog(LogLevel::Warning, "seek to %lld us failed: %s", static_cast<long long>(target), ErrorText(result).c_str());
  // HLS lands on the start of the segment that holds the target; what lies between it and the
  // first key frame at or after the target is read and dropped here. Files keep the key frame the
  // demuxer chose, at or before the target.
  DropHeldAudio();
  // The resume filter runs only for HLS, and only when the seek worked.
  m_resume = Resume{};
  m_resume.active = result >= 0 && m_isHls;
  m_resume.target = target / 1e6;
  std::lock_guard lock(m_mutex);
  // Flushing bumps m_serial. The decoder threads then flush their decoders, and WaitForDisplay and
  // PushAudio drop their stale output.
  FlushQueuesLocked();
  m_eof = false;
  m_videoDone = m_videoIndex < 0;
  m_audioDone = m_audioIndex < 0;
  m_audioFifo.clear();
  m_audioFifoBytes = 0;
  // With both clocks invalid, the first frame shown restarts the external clock, and ReadAudio
  // sets the audio clock again.
  m_audioClock.valid = false;
  m_externalClock.valid = false;
  m_lastClock = target / 1e6;
  m_readSeconds = target / 1e6;
  // A failed seek clears the pending flag unless another seek has arrived since. After a good
  // seek, the first frame shown or audio played clears it.
  if (result < 0 && !m_seekRequested) m_seekPending = false;
  m_changed.notify_all();
  m_displayChanged.notify_all();
  m_fifoChanged.notify_all();
  return true;
}

// For example, 51 video and 10 audio packets is not full, because audio is still short; 51 and 51
// is full, and over 600 in total is always full.
bool KernelStream::QueuesFull() const {
  if (m_videoPackets.size() + m_audioPackets.size() > kQueueHardLimit) return true;
  return (m_videoIndex < 0 || m_videoPackets.size() > kQueueFullPackets) &&
         (m_audioIndex < 0 || m_audioPackets.size() > kQueueFullPackets);
}

// Reading resumes when a present stream's queue drops below 25 and the total is below 300. These
// are the points where TakePacket notifies.
bool KernelStream::QueuesLow() const {
  return m_videoPackets.size() + m_audioPackets.size() < kQueueHardLimit / 2 &&
         ((m_videoIndex >= 0 && m_videoPackets.size() < kQueueLowPackets) ||
          (m_audioIndex >= 0 && m_audioPackets.size() < kQueueLowPackets));
}

// Playback ends when both decoders have drained and, with an audio output, every queued byte has
// been played.
bool KernelStream::EndReached() const {
  return m_videoDone && m_audioDone && (!m_audioOutput || m_audioFifoBytes == 0);
}

// m_progress counts shown frames and audio reads. Buffering ends when it moves, and starts when,
// while playing before end of file, every queue and the FIFO have run empty. The message is sent
// outside the lock.
void KernelStream::UpdateBuffering() {
  int message = 0;
  {
    std::lock_guard lock(m_mutex);
    if (m_buffering) {
      if (m_progress != m_progressAtBuffering) {
        m_buffering = false;
        message = kKernelMessageBufferingEnd;
      }
    } else if (!m_eof && !m_paused && (m_videoIndex < 0 || m_videoPackets.empty()) &&
               (m_audioIndex < 0 || m_audioPackets.empty()) && (!m_audioOutput || m_audioFifoBytes == 0)) {
      m_buffering = true;
      m_progressAtBuffering = m_progress;
      message = kKernelMessageBufferingStart;
    }
  }
  if (message) SendMessage(message);
}

// Needs m_mutex held, except from the destructor after the threads have stopped.
void KernelStream::FlushQueuesLocked() {
  for (auto* queue : {&m_videoPackets, &m_audioPackets}) {
    for (Packet& packet : *queue) av_packet_free(&packet.packet);
    queue->clear();
  }
  ++m_serial;
}

// Waits in 200 ms steps so Stop is noticed, and hands ownership of the front packet to the caller;
// a null packet is a drain marker. The reader is woken just as its queue falls to 24 or the total
// falls to 299, the thresholds of QueuesLow.
bool KernelStream::TakePacket(std::deque<Packet>& queue, std::condition_variable& available, Packet* out) {
  std::unique_lock lock(m_mutex);
  while (!m_abort && queue.empty()) available.wait_for(lock, std::chrono::milliseconds(200));
  if (m_abort) return false;
  *out = queue.front();
  queue.pop_front();
  if (queue.size() + 1 == kQueueLowPackets || m_videoPackets.size() + m_audioPackets.size() + 1 == kQueueHardLimit / 2)
    m_spaceAvailable.notify_all();
  return true;
}

// --- video thread ---

void KernelStream::VideoLoop() {
  AVFrame* frame = av_frame_alloc();
  // -1 never matches a serial, so the decoder is flushed before its first packet.
  int decoderSerial = -1;
  double nextPts = 0;
  const AVRational base = m_format->streams[m_videoIndex]->time_base;
  while (frame && !m_abort) {
    Packet packet;
    if (!TakePacket(m_videoPackets, m_videoAvailable, &packet)) break;
    // A new serial means a seek has happened; flushing keeps frames decoded before it out of the
    // output.
    if (packet.serial != decoderSerial) {
      avcodec_flush_buffers(m_video);
      decoderSerial = packet.serial;
    }
    const bool drain = packet.packet == nullptr;
    // Sending null enters draining: frames keep coming until AVERROR_EOF.
    avcodec_send_packet(m_video, packet.packet);
    av_packet_free(&packet.packet);
    while (!m_abort) {
      const int result = avcodec_receive_frame(m_video, frame);
      if (result == AVERROR(EAGAIN)) break;
      // The stream is marked done only when no seek has happened since the marker was queued. The
      // decoder is flushed so it accepts packets after a later seek.
      if (result == AVERROR_EOF || (result < 0 && drain)) {
        avcodec_flush_buffers(m_video);
        std::lock_guard lock(m_mutex);
        if (packet.serial == m_serial) m_videoDone = true;
        m_changed.notify_all();
        break;
      }
      if (result < 0) break;  // a damaged packet: the decoder has said why in the log
      // A frame without a time stamp follows the last one by a frame period: +0.04 s at 25 fps.
      const double pts = frame->best_effort_timestamp != AV_NOPTS_VALUE
                             ? Seconds(frame->best_effort_timestamp, base) - m_startSeconds
                             : nextPts;
      nextPts = pts + 1.0 / m_frameRate;
      // A frame that WaitForDisplay refuses (seek or abort) is dropped undelivered.
      if (WaitForDisplay(pts, packet.serial)) DeliverFrame(frame);
      av_frame_unref(frame);
    }
  }
  av_frame_free(&frame);
}

// Returns true when the frame is due on the master clock. With no clock running, at start or after
// a seek, the frame starts the external clock at its own time, with no limit, and shows at once.
// Longer waits proceed in steps of at most 50 ms so a pause, seek or clock change is noticed: at
// pts 12.5 against clock 12.42 it sleeps 0.05 s and checks again.
bool KernelStream::WaitForDisplay(double pts, int serial) {
  std::unique_lock lock(m_mutex);
  while (!m_abort) {
    if (serial != m_serial || m_seekRequested) return false;
    if (m_paused) {
      m_displayChanged.wait_for(lock, std::chrono::milliseconds(100));
      continue;
    }
    const auto now = SteadyClock::now();
    if (!m_audioClock.valid && !m_externalClock.valid) {
      m_externalClock = Clock{true, pts, now, 1e300};
      m_seekPending = false;
      return true;
    }
    const double wait = pts - MasterClockLocked(now);
    // Far ahead of the clock is a broken time stamp, not a frame to wait for.
    if (wait <= 0 || wait > kMaxFrameWaitSeconds) return true;
    m_displayChanged.wait_for(lock, std::chrono::duration<double>(std::min(wait, 0.05)));
  }
  return false;
}

void KernelStream::DeliverFrame(AVFrame* frame) {
  const int width = frame->width, height = frame->height;
  // Frames with no size or a side over kMaxFrameSide are dropped before the buffer is sized.
  if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) return;
  // The buffer is reused and resized for each frame.
  m_frameBytes.resize(static_cast<std::size_t>(width) * height * m_converter.BytesPerPixel());
  if (!m_converter.Convert(frame, width, height, RowOrder::BottomUp, m_frameBytes.data())) return;
  if (const auto deliver = GetCallbacks().videoFrame.load()) {
    unsigned char* bytes = m_frameBytes.data();
    // The rows go out bottom-up, as converted.
    deliver(&bytes, kKernelFrameBgr24, width, height);
  }
  {
    std::lock_guard lock(m_mutex);
    // Each delivered frame counts as progress for UpdateBuffering.
    ++m_progress;
  }
  if (const auto progress = GetCallbacks().progress.load()) progress();
}

// --- audio thread ---

void KernelStream::AudioLoop() {
  AVFrame* frame = av_frame_alloc();
  // Converts every decoded frame to the output channel count and rate as 16-bit samples.
  S16Resampler resampler(m_outChannels, m_outRate);
  std::vector<std::uint8_t> bytes;
  int decoderSerial = -1;
  double nextPts = 0;
  const AVRational base = m_format->streams[m_audioIndex]->time_base;
  while (frame && !m_abort) {
    Packet packet;
    if (!TakePacket(m_audioPackets, m_audioAvailable, &packet)) break;
    bool output;
    {
      std::lock_guard lock(m_mutex);
      output = m_audioOutput;
    }
    if (!output) {  // nobody listens: keep the queue moving and report the end
      if (!packet.packet) {
        std::lock_guard lock(m_mutex);
        if (packet.serial == m_serial) m_audioDone = true;
        m_changed.notify_all();
      }
      av_packet_free(&packet.packet);
      continue;
    }
    // As in VideoLoop, a new serial flushes the decoder so audio from before a seek is dropped.
    if (packet.serial != decoderSerial) {
      avcodec_flush_buffers(m_audio);
      decoderSerial = packet.serial;
    }
    const bool drain = packet.packet == nullptr;
    avcodec_send_packet(m_audio, packet.packet);
    av_packet_free(&packet.packet);
    while (!m_abort) {
      const int result = avcodec_receive_frame(m_audio, frame);
      if (result == AVERROR(EAGAIN)) break;
      if (result == AVERROR_EOF || (result < 0 && drain)) {
        avcodec_flush_buffers(m_audio);
        std::lock_guard lock(m_mutex);
        if (packet.serial == m_serial) m_audioDone = true;
        m_changed.notify_all();
        break;
      }
      if (result < 0) break;
      const bool converted = resampler.Convert(frame, &bytes);
      // Samples per channel: 4096 bytes of stereo give 1024.
      const int samples = converted ? static_cast<int>(bytes.size() / (m_outChannels * 2)) : 0;
      const double pts = frame->best_effort_timestamp != AV_NOPTS_VALUE
                             ? Seconds(frame->best_effort_timestamp, base) - m_startSeconds
                             : nextPts;
      av_frame_unref(frame);
      if (samples <= 0) continue;
      // 1024 samples at 48000 Hz move the next time stamp on by about 0.0213 s.
      nextPts = pts + double(samples) / m_outRate;
      PushAudio(std::move(bytes), pts, packet.serial);
    }
  }
  av_frame_free(&frame);
}

// Blocks while the FIFO holds over half a second, which is 96000 bytes at 48000 Hz stereo. Returns
// false and drops the chunk on abort, after a seek, or once the output has closed.
bool KernelStream::PushAudio(std::vector<std::uint8_t> bytes, double pts, int serial) {
  std::unique_lock lock(m_mutex);
  while (!m_abort && serial == m_serial && m_audioOutput &&
         m_audioFifoBytes > static_cast<std::size_t>(m_audioBytesPerSecond / 2))
    m_fifoChanged.wait_for(lock, std::chrono::milliseconds(50));
  if (m_abort || serial != m_serial || !m_audioOutput) return false;
  m_audioFifoBytes += bytes.size();
  m_audioFifo.push_back(AudioChunk{std::move(bytes), 0, pts});
  return true;
}

// Called by the audio output to fill a buffer. It writes silence first, so a short or paused read
// plays silence, then copies from the FIFO across chunks. The audio clock is set to the time of
// the first byte copied, limited to the end of the copied bytes: a chunk at 10.0 read from offset
// 19200 at 192000 bytes per second starts at 10.1.
void KernelStream::ReadAudio(unsigned char* buffer, int count) {
  if (!buffer || count <= 0) return;
  std::memset(buffer, 0, static_cast<std::size_t>(count));
  std::lock_guard lock(m_mutex);
  if (m_paused || m_audioBytesPerSecond <= 0) return;
  std::size_t copied = 0;
  double firstPts = -1;
  while (copied < static_cast<std::size_t>(count) && !m_audioFifo.empty()) {
    AudioChunk& chunk = m_audioFifo.front();
    if (firstPts < 0) firstPts = chunk.pts + double(chunk.offset) / m_audioBytesPerSecond;
    const std::size_t piece = std::min(static_cast<std::size_t>(count) - copied, chunk.bytes.size() - chunk.offset);
    std::memcpy(buffer + copied, chunk.bytes.data() + chunk.offset, piece);
    copied += piece;
    chunk.offset += piece;
    m_audioFifoBytes -= piece;
    if (chunk.offset == chunk.bytes.size()) m_audioFifo.pop_front();
  }
  if (copied == 0) return;
  // 3840 bytes at 192000 bytes per second put the limit 0.02 s after the start.
  m_audioClock = Clock{true, firstPts, SteadyClock::now(), firstPts + double(copied) / m_audioBytesPerSecond};
  if (!m_seekRequested) m_seekPending = false;
  ++m_progress;
  m_fifoChanged.notify_all();
}

// --- clocks and state ---

double KernelStream::ClockValueLocked(const Clock& clock, SteadyClock::time_point now, bool limited) const {
  // While paused, a clock stays at its base value.
  if (m_paused) return clock.base;
  return clock.At(now, limited);
}

double KernelStream::AudioClockLocked(SteadyClock::time_point now) const {
  // The audio clock waits at the end of the audio handed out so far, for more to come. Once the
  // audio has ended and its last bytes are out, nothing moves it any more: from the audio's last
  // time on it runs on the wall clock, so video that outlasts the audio plays to its end.
  const bool audioEnded = m_audioDone && m_audioFifoBytes == 0;
  return ClockValueLocked(m_audioClock, now, !audioEnded);
}

// The audio clock wins over the external clock; -1 means neither runs yet.
double KernelStream::MasterClockLocked(SteadyClock::time_point now) const {
  if (m_audioClock.valid) return AudioClockLocked(now);
  if (m_externalClock.valid) return ClockValueLocked(m_externalClock, now, true);
  return -1;
}

// Reports the seek target until the seek has shown its first output. Otherwise it keeps the last
// valid clock value, so callers never see -1.
double KernelStream::MasterClock() {
  std::lock_guard lock(m_mutex);
  if (m_seekPending) return m_seekTarget / 1e6;
  const double clock = MasterClockLocked(SteadyClock::now());
  if (clock >= 0) m_lastClock = clock;
  return m_lastClock;
}

// Each running clock restarts from its current value at this moment, so playback continues from
// where it paused instead of jumping by the time spent paused.
void KernelStream::TogglePause() {
  bool paused;
  {
    std::lock_guard lock(m_mutex);
    const auto now = SteadyClock::now();
    if (m_audioClock.valid) m_audioClock = Clock{true, AudioClockLocked(now), now, m_audioClock.limit};
    if (m_externalClock.valid) m_externalClock = Clock{true, ClockValueLocked(m_externalClock, now, true), now, m_externalClock.limit};
    m_paused = !m_paused;
    paused = m_paused;
    m_displayChanged.notify_all();
  }
  // The pause call is made under the output mutex, so it cannot overlap an open or close of the
  // output.
  std::lock_guard outputLock(m_audioOutputMutex);
  if (m_audioOutputOpened && !m_audioOutputClosed)
    if (const auto pause = GetCallbacks().audioPause.load()) pause(paused ? 1 : 0);
}

// Ignored after the end. Negative targets become 0, and a later request before the read thread
// acts replaces an earlier one.
void KernelStream::Seek(std::int64_t microseconds) {
  std::lock_guard lock(m_mutex);
  if (m_ended) return;
  m_seekRequested = true;
  m_seekPending = true;
  m_seekTarget = std::max<std::int64_t>(0, microseconds);
  m_changed.notify_all();
  m_spaceAvailable.notify_all();
  m_displayChanged.notify_all();
}

// Fills zeros first, so fields of a missing stream stay 0. A duration of 5400000000 µs is reported
// as 5400000 ms, capped at INT32_MAX.
void KernelStream::MediaInfo(int info[kInfoCount]) {
  std::fill(info, info + kInfoCount, 0);
  if (m_videoIndex >= 0) {
    info[kInfoWidth] = m_width;
    info[kInfoHeight] = m_height;
    info[kInfoFrameRateCentis] = static_cast<int>(m_frameRate * 100);
    info[kInfoHasVideo] = 1;
  }
  if (m_audioIndex >= 0) {
    info[kInfoChannels] = m_outChannels;
    info[kInfoSampleRate] = m_outRate;
    info[kInfoBitsPerSample] = 16;
    info[kInfoHasAudio] = 1;
  }
  if (m_durationMicroseconds >= 0)
    info[kInfoDurationMilliseconds] = static_cast<int>(std::min<std::int64_t>(m_durationMicroseconds / 1000, INT32_MAX));
}

// An unknown duration is reported as 0 with hasMediaDescription false. Buffered seconds are
// clamped to the int32 range and truncated.
void KernelStream::State(KernelStreamState* state) {
  std::lock_guard lock(m_mutex);
  state->hasAudio = m_audioIndex >= 0;
  state->hasVideo = m_videoIndex >= 0;
  state->seekPending = m_seekPending;
  state->seekTargetMicroseconds = m_seekTarget;
  state->hasMediaDescription = m_durationMicroseconds >= 0;
  state->durationMicroseconds = std::max<std::int64_t>(0, m_durationMicroseconds);
  state->bufferedSeconds = static_cast<std::int32_t>(std::clamp(m_readSeconds, 0.0, double(INT32_MAX)));
}

}  // namespace melno::kernel
