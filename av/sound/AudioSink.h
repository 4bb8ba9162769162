#pragma once
// Where a sound buffer's bytes go: the PulseAudio server, nowhere (null), or a WAV file for tests.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "av/sound/SoundBuffer.h"

namespace melno::sound {

enum class Pacing {
  SinkBlocks,  // Write blocks until the output has room (PulseAudio).
  Clock,       // The device consumes at the format's byte rate by the wall clock.
  Manual,      // Nobody consumes; a test calls SoundBuffer::Consume itself.
};

class IAudioSink {
 public:
  virtual ~IAudioSink() = default;
  // Fails with a reason in `error` when the output cannot take this format.
  virtual bool Open(const WaveFormat& format, std::string* error) = 0;
  virtual Pacing GetPacing() const = 0;
  virtual bool Write(const std::uint8_t* data, std::size_t bytes) = 0;
  // How long what was written so far takes to be heard (the output's own queue); the writing
  // thread asks after a write. Outputs without a queue of their own answer 0.
  virtual std::chrono::microseconds Latency() { return std::chrono::microseconds(0); }
  virtual void Close() = 0;
};

// `streamName` is the PulseAudio stream's name, what the sound settings show for it.
std::unique_ptr<IAudioSink> MakePulseSink(std::string streamName = "recorded lesson");
std::unique_ptr<IAudioSink> MakeNullSink(Pacing pacing = Pacing::Clock);
// Writes a RIFF/WAVE file, keeping its header sizes current after every write.
std::unique_ptr<IAudioSink> MakeWavFileSink(const std::string& path);

}  // namespace melno::sound
