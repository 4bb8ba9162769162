#pragma once
// The media-play object the hall uses to play a recorded lesson in the player window.
#include <cstdint>

#include "ui/core/WinDefs.h"

class IMediaPlay {
 public:
  // Stores the lesson's address (an http or https playlist on a lesson host, or a file inside the
  // "VideoFolder"); any other address is refused and leaves the address empty.
  virtual void SetUrl(const char16_t* url) = 0;
  // How many quality variants the address has: 1 standard, 2 also high, 3 also super.
  virtual void SetQualityCount(std::int32_t count) = 0;
  // Copies the address and its terminating zero into `buffer` of `bufferBytes` bytes: 0, or an
  // error number (the buffer cleared) when it does not fit.
  virtual std::int32_t GetUrl(char16_t* buffer, std::int32_t bufferBytes) = 0;
  virtual void Show(HWND parent, bool modal) = 0;
  virtual ~IMediaPlay() = default;
};

extern "C" IMediaPlay* CreateMediaPlay();
extern "C" void DestroyMediaPlay(IMediaPlay* play);
