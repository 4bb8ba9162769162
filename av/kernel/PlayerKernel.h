#pragma once
// The playback kernel: opens a recorded lesson (an HLS address or a local file) over FFmpeg, plays
// it on threads of its own, and hands decoded frames, audio and notifications to the callbacks its
// user registers. One user at a time (the player engine); any number of streams may be open.
//
// Threads: stream_* and get_* may be called from any thread. Callbacks run on the kernel's threads,
// except audio-pause (on the thread that toggles pause) and audio-close (on the thread that runs
// stream_close, or the stream's own thread when it ends). No kernel lock is held during a callback.
//
// Handles are ids, never addresses: a handle of a stream that has ended or been closed is harmless
// in every call (stream_close does nothing, the queries answer "no stream").
#include <cstdarg>
#include <cstdint>

using KernelHandle = void*;
// Identifies the stream whose audio get_audio_data drains; pointer-sized.
using KernelAudioContext = void*;

// Pixel format of delivered frames: packed B,G,R bytes, 3 a pixel, rows bottom-up, no padding.
constexpr int kKernelFrameBgr24 = 2;

// Message codes passed to the message callback.
constexpr int kKernelMessageEnded = 3;
constexpr int kKernelMessageBufferingStart = 5;
constexpr int kKernelMessageBufferingEnd = 6;

// Format flags of the audio-open callback: bits 3 to 5 hold bytes per sample minus 1.
constexpr int KernelAudioFlagsForBytesPerSample(int bytes) { return (bytes - 1) << 3; }

// Open modes: the kernel treats every mode alike.
constexpr int kKernelOpenModeDefault = 2;

struct KernelStreamState {
  bool hasAudio = false;
  bool hasVideo = false;
  bool seekPending = false;
  std::int64_t seekTargetMicroseconds = 0;
  bool hasMediaDescription = false;       // false while the duration is unknown
  std::int64_t durationMicroseconds = 0;  // from the description
  std::int32_t bufferedSeconds = 0;       // how far the stream has been read, whole seconds
};

// Indices into get_media_info's 17 integers.
enum KernelMediaInfo {
  kInfoWidth = 0,
  kInfoHeight = 1,
  kInfoFrameRateCentis = 2,  // frames per 100 seconds
  kInfoChannels = 3,
  kInfoSampleRate = 4,
  kInfoBitsPerSample = 5,
  kInfoDurationMilliseconds = 6,
  kInfoHasVideo = 7,
  kInfoHasAudio = 8,
  kInfoCount = 17,
};

using PlayerVideoFrameFn = int (*)(unsigned char** frame, int format, int width, int height);
using PlayerHookFn = void (*)();
using PlayerAudioOpenFn = int (*)(KernelAudioContext context, int channels, int bits, int rate, int flags);
using PlayerAudioPauseFn = void (*)(int paused);
using PlayerAudioCloseFn = void (*)();
using PlayerProgressFn = void (*)();
using PlayerFrameParam3Fn = void (*)(int, int, int);
using PlayerFrameParam6Fn = void (*)(int, int, int, int, int, int);
using PlayerFrameParam9Fn = void (*)(int, int, int, int, int, int, int, int, int);
using PlayerMessageFn = void (*)(int code);
using PlayerLogFn = void (*)(const char* prefix, int level, const char* format, va_list args);
// Non-zero allows the address: called for the address given to stream_open and for every address
// the stream opens from it (playlists, segments, keys).
using PlayerAddressFilterFn = int (*)(const char* url);
// Opens a local file (an address starting with "/") for reading once it has checked what it
// opened: a descriptor, which the kernel closes, or -1 to refuse. The kernel then reads that very
// file, whatever happens to its path meanwhile.
using PlayerFileOpenFn = int (*)(const char* path);

void stream_open_before();
void stream_close_after();
// Null when the address is refused or cannot be opened; playback starts at once.
KernelHandle stream_open(const char* url, int mode);
void stream_toggle_pause(KernelHandle handle);
// Asynchronous; the stream reports the pending seek in its state until playback resumes at the key
// frame the seek lands on.
void stream_seek(KernelHandle handle, std::int64_t positionMicroseconds, int, int, int);
void stream_close(KernelHandle handle, int wait);
// Seconds since the stream's start (its first time stamp is 0); 0 for an unknown handle.
double get_master_clock(KernelHandle handle);
void get_media_info(KernelHandle handle, int info[kInfoCount]);
// Fills `count` bytes of 16-bit interleaved PCM; never blocks: what is missing is silence.
void get_audio_data(KernelAudioContext context, unsigned char* buffer, int count);
// False for an unknown handle.
bool get_stream_state(KernelHandle handle, KernelStreamState* state);

void set_player_data_out_param(PlayerVideoFrameFn videoFrame, PlayerHookFn hook, PlayerAudioOpenFn audioOpen,
                               PlayerAudioPauseFn audioPause, PlayerAudioCloseFn audioClose);
void set_player_process_param(PlayerProgressFn progress, PlayerHookFn hook);
void set_frame_param_param(PlayerFrameParam6Fn six, PlayerFrameParam9Fn nine, PlayerFrameParam3Fn three);
void set_player_msg_notify(PlayerMessageFn message);
void set_log_print(PlayerLogFn log);
// Null allows every address.
void set_address_filter(PlayerAddressFilterFn filter);
// Null: local files are opened by their path.
void set_file_opener(PlayerFileOpenFn opener);
