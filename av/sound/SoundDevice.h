#pragma once
// The output device that sound buffers play on: each buffer it creates gets its own sink and a
// device thread that moves bytes from the buffer's play cursor into the sink in real time.
//
// The sink comes from the environment variable MELNO_SOUND_OUT: "pulse" (the default), "null"
// (discard at the real-time rate) or "wav:<file>" (record what would be heard).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "av/sound/AudioSink.h"
#include "av/sound/SoundBuffer.h"

namespace melno::sound {

using SinkFactory = std::function<std::unique_ptr<IAudioSink>()>;

class SoundDevice {
 public:
  // The device for the configured output, or the factory set by SetSinkFactoryForTesting;
  // `streamName` names its PulseAudio streams.
  static std::unique_ptr<SoundDevice> CreateDefault(std::string* error, const std::string& streamName = "recorded lesson");
  // Replaces the configured output for every later CreateDefault; null restores it.
  static void SetSinkFactoryForTesting(SinkFactory factory);

  explicit SoundDevice(SinkFactory factory);
  ~SoundDevice();
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  // A looping buffer of `bytes` bytes, already attached to a running device thread; null with a
  // reason when the sink refuses the format.
  std::shared_ptr<SoundBuffer> CreateBuffer(const WaveFormat& format, std::uint32_t bytes, std::string* error);

 private:
  struct Voice;
  SinkFactory m_factory;
  std::vector<std::unique_ptr<Voice>> m_voices;
};

}  // namespace melno::sound
