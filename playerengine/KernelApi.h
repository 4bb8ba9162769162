#pragma once
// The kernel functions the engine calls, as a table so that tests can hand the engine a fake.
#include "av/kernel/PlayerKernel.h"

namespace melno::player {

struct KernelApi {
  void (*streamOpenBefore)();
  void (*streamCloseAfter)();
  KernelHandle (*streamOpen)(const char* url, int mode);
  void (*streamTogglePause)(KernelHandle handle);
  void (*streamSeek)(KernelHandle handle, std::int64_t microseconds, int, int, int);
  void (*streamClose)(KernelHandle handle, int wait);
  double (*getMasterClock)(KernelHandle handle);
  void (*getMediaInfo)(KernelHandle handle, int info[kInfoCount]);
  void (*getAudioData)(KernelAudioContext context, unsigned char* buffer, int count);
  bool (*getStreamState)(KernelHandle handle, KernelStreamState* state);
  void (*setPlayerDataOutParam)(PlayerVideoFrameFn, PlayerHookFn, PlayerAudioOpenFn, PlayerAudioPauseFn,
                                PlayerAudioCloseFn);
  void (*setPlayerProcessParam)(PlayerProgressFn, PlayerHookFn);
  void (*setFrameParamParam)(PlayerFrameParam6Fn, PlayerFrameParam9Fn, PlayerFrameParam3Fn);
  void (*setPlayerMsgNotify)(PlayerMessageFn);
  void (*setLogPrint)(PlayerLogFn);
  void (*setAddressFilter)(PlayerAddressFilterFn);
  void (*setFileOpener)(PlayerFileOpenFn);
};

// The playback kernel over FFmpeg.
const KernelApi& RealKernel();

}  // namespace melno::player
