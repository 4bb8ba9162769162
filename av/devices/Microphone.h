#pragma once
// Microphones: PulseAudio recording sources (monitors of output devices included), read in blocks
// of a fixed size. Every wait on the sound server is bounded.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "av/devices/DeviceTypes.h"

namespace melno::devices {

struct AudioBlock {
  const std::uint8_t* data = nullptr;  // valid only during the callback
  std::size_t size = 0;                // always the block size given to SetFormat
  double timeSeconds = 0;              // position of the block's first sample since Start
};

// Called on the sound server connection's thread. It must not call back into the Microphone.
using AudioBlockCallback = std::function<void(const AudioBlock&)>;

constexpr std::chrono::milliseconds kSoundServerTimeout{3000};

// Lists the recording sources in the sound server's order, monitors of output devices among them
// (marked); the id is the source's name, the name its description.
std::vector<DeviceIdentity> ListMicrophones(DeviceError* error = nullptr);
// Lists the playback devices (PulseAudio sinks) the same way.
std::vector<DeviceIdentity> ListSpeakers(DeviceError* error = nullptr);

class Microphone {
 public:
  static std::unique_ptr<Microphone> Open(const std::string& id, DeviceError* error = nullptr);
  ~Microphone();

  const DeviceIdentity& Identity() const;
  // Sets the sample format and the block size (a whole number of sample frames). Refused while
  // streaming and for formats PCM cannot carry.
  DeviceError SetFormat(const AudioFormat& format, std::uint32_t blockBytes);
  AudioFormat Format() const;
  std::uint32_t BlockBytes() const;
  // Software gain applied to every block (1.0 leaves samples as recorded; clipped at full scale).
  void SetGain(double gain);
  double Gain() const;

  // Also plays every block to the default speakers (a listening test). Set before Start.
  void SetListening(bool on);
  // Volume of that playback, 0 (silent) to 1 (as recorded), on the sound server's playback stream:
  // applied at once while listening and kept for the next start. Refused outside 0..1.
  DeviceError SetPlaybackVolume(double volume);

  // Starts recording, or resumes a paused recording.
  DeviceError Start(AudioBlockCallback onBlock);
  DeviceError Pause();
  // Bounded. After it returns no callback runs and none will.
  void Stop();

  struct State;

 private:
  explicit Microphone(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

// Applies `gain` in place to interleaved PCM samples of `bitsPerSample` bits.
void ApplyGain(std::uint8_t* data, std::size_t size, std::uint32_t bitsPerSample, double gain);

}  // namespace melno::devices
