#pragma once
// One open stream of the kernel: the demuxer with a read thread, a video decoder thread paced by
// the master clock, an audio decoder thread filling a FIFO that the audio output drains.
//
// Clocks are in seconds from the stream's first time stamp. The master clock is the audio clock
// once the audio output pulls data, otherwise a wall clock started by the first video frame. After
// the audio has ended the audio clock goes on at wall-clock pace from the audio's last time.
//
// Locking: one mutex guards queues, FIFO, clocks and flags; nothing blocks while holding it and no
// callback is called under it.
#include "av/kernel/MediaClock.h"
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "av/kernel/Decoding.h"
#include "av/kernel/PlayerKernel.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVIOContext;
struct AVDictionary;
struct AVFrame;

namespace melno::kernel {

class KernelStream {
 public:
  using EndedFn = std::function<void(std::uint64_t id)>;

  ~KernelStream();

  // Opens and probes the address (on the calling thread); null with a log line on failure.
  static std::unique_ptr<KernelStream> Open(std::uint64_t id, const std::string& url);

  // Starts the threads. `onEnded` runs on the read thread after the end message was sent.
  void Start(EndedFn onEnded);
  // Stops and joins every thread, then closes the audio output when the stream opened it.
  void Stop();

  void TogglePause();
  void Seek(std::int64_t microseconds);
  double MasterClock();
  void MediaInfo(int info[kInfoCount]);
  void State(KernelStreamState* state);
  void ReadAudio(unsigned char* buffer, int count);

 private:
  struct Packet {
    AVPacket* packet = nullptr;  // null marks the end of the stream (drain the decoder)
    int serial = 0;
  };
  struct AudioChunk {
    std::vector<std::uint8_t> bytes;
    std::size_t offset = 0;
    double pts = 0;
  };
  using Clock = MediaClock;

  explicit KernelStream(std::uint64_t id);
  bool OpenDecoders();
  static int Interrupt(void* opaque);
  static int FilteredIoOpen(AVFormatContext* format, AVIOContext** pb, const char* url, int flags,
                            AVDictionary** options);

  // After a seek, where playback resumes: read thread only.
  struct Resume {
    bool active = false;     // packets are still checked against the resume point
    double target = 0;       // seconds
    bool keyFound = false;   // the first video key frame at or after the target has been read
    double resumeAt = 0;     // its time; audio before it is dropped
    std::deque<AVPacket*> heldAudio;  // audio at or after the target, read before the key frame
  };

  void ReadLoop();
  void Queue(AVPacket* packet);
  // False when the packet lies before the resume point (it is freed) or is held for later.
  bool PassesResume(AVPacket* packet);
  void DropHeldAudio();
  void OpenAudioOutput();
  void CloseAudioOutput();
  bool PerformSeek();
  bool QueuesFull() const;
  bool EndReached() const;
  void UpdateBuffering();
  void VideoLoop();
  bool WaitForDisplay(double pts, int serial);
  void DeliverFrame(AVFrame* frame);
  void AudioLoop();
  bool PushAudio(std::vector<std::uint8_t> bytes, double pts, int serial);
  bool TakePacket(std::deque<Packet>& queue, std::condition_variable& available, Packet* out);
  bool QueuesLow() const;
  void FlushQueuesLocked();
  double ClockValueLocked(const Clock& clock, std::chrono::steady_clock::time_point now, bool limited) const;
  double AudioClockLocked(std::chrono::steady_clock::time_point now) const;
  double MasterClockLocked(std::chrono::steady_clock::time_point now) const;

  const std::uint64_t m_id;
  AVFormatContext* m_format = nullptr;
  AVCodecContext* m_video = nullptr;
  AVCodecContext* m_audio = nullptr;
  int m_videoIndex = -1;
  int m_audioIndex = -1;
  double m_startSeconds = 0;
  std::int64_t m_durationMicroseconds = -1;
  double m_frameRate = 0;
  bool m_isHls = false;
  Resume m_resume;
  // Taken at open: the decoders change their contexts while they run.
  int m_width = 0, m_height = 0;
  int m_audioCodecId = 0, m_audioKilobits = 0;
  int (*m_defaultIoOpen)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;

  std::atomic<bool> m_abort{false};
  std::chrono::steady_clock::time_point m_openDeadline{};
  std::thread m_readThread, m_videoThread, m_audioThread;
  EndedFn m_onEnded;

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;         // decoder states, seeks, the end
  std::condition_variable m_videoAvailable;  // a video packet was queued
  std::condition_variable m_audioAvailable;  // an audio packet was queued
  std::condition_variable m_spaceAvailable;  // the queues fell below their low mark
  std::condition_variable m_displayChanged;  // pause, seek, stop: what a waiting frame must notice
  std::condition_variable m_fifoChanged;     // audio FIFO space, seek, stop
  std::deque<Packet> m_videoPackets, m_audioPackets;
  int m_serial = 0;
  bool m_paused = false;
  bool m_seekRequested = false;
  bool m_seekPending = false;
  std::int64_t m_seekTarget = 0;
  bool m_eof = false;
  bool m_videoDone = true;
  bool m_audioDone = true;
  bool m_ended = false;
  double m_readSeconds = 0;
  std::deque<AudioChunk> m_audioFifo;
  std::size_t m_audioFifoBytes = 0;
  int m_audioBytesPerSecond = 0;
  int m_outChannels = 0;
  int m_outRate = 0;
  bool m_audioOutput = false;  // the audio output accepted the stream
  Clock m_audioClock, m_externalClock;
  double m_lastClock = 0;
  std::uint64_t m_progress = 0;  // frames shown and audio pulls, for the buffering messages
  bool m_buffering = false;
  std::uint64_t m_progressAtBuffering = 0;

  std::mutex m_audioOutputMutex;  // orders audio open, pause and close
  bool m_audioOutputOpened = false;
  bool m_audioOutputClosed = false;

  // Video thread: the delivered picture, B,G,R bottom-up.
  PackedPictureConverter m_converter{AV_PIX_FMT_BGR24};
  std::vector<std::uint8_t> m_frameBytes;
};

}  // namespace melno::kernel
