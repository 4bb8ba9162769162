/*
 * Creates, for each sound buffer, an output sink from a factory and a device thread that feeds
 * that sink from the buffer. The factory is the one set for testing when present; otherwise it is
 * chosen from MELNO_SOUND_OUT each time CreateDefault runs. Each Voice holds its buffer's shared
 * pointer, the sink and the thread, and its thread loops in Run until Stop sets its flag. The
 * SoundDevice destructor stops every voice, joining its thread before closing its sink. How Run
 * moves bytes depends on the sink's pacing: blocking writes, a clock kept here, or no consuming
 * from this thread.
 */
#include "av/sound/SoundDevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace melno::sound {
namespace {

// Guards s_testFactory, which CreateDefault reads and SetSinkFactoryForTesting replaces.
std::mutex s_factoryMutex;
SinkFactory s_testFactory;

// An unset variable, or any value other than "null" or one starting "wav:", falls through to the
// PulseAudio sink; "wav:out.wav" records to out.wav.
SinkFactory ConfiguredFactory(const std::string& streamName) {
  const char* out = std::getenv("MELNO_SOUND_OUT");
  const std::string choice = out ? out : "";
  if (choice == "null") return [] { return MakeNullSink(); };
  if (choice.rfind("wav:", 0) == 0) {
    const std::string path = choice.substr(4);
    return [path] { return MakeWavFileSink(path); };
  }
  return [streamName] { return MakePulseSink(streamName); };
}

}  // namespace

// How long a device thread waits before it asks a held buffer again.
constexpr std::chrono::milliseconds kStarvedWait{5};

// Shares the buffer with the caller, while the sink and the thread belong to the voice alone.
struct SoundDevice::Voice {
  std::shared_ptr<SoundBuffer> buffer;
  std::unique_ptr<IAudioSink> sink;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable stopChanged;
  bool stop = false;

  void Run() {
    using Clock = std::chrono::steady_clock;
    const WaveFormat& format = buffer->Format();
    const std::size_t align = std::max<std::size_t>(1, format.blockAlign);
    const double framesPerSecond = format.sampleRate;
    // Ten milliseconds a round, in whole sample frames.
    const std::size_t chunk = std::max<std::size_t>(align, (format.sampleRate / 100) * align);
    // The scratch buffer holds a whole round or a whole lap, whichever is larger, which bounds how
    // much the clock-paced branch can take at once.
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(chunk, buffer->Bytes()));
    const Pacing pacing = sink->GetPacing();
    Clock::time_point reference{};
    bool running = false;
    while (!Stopping()) {
      // The 50 ms bound keeps the stop flag checked while the buffer is stopped. Clearing running
      // restarts the clock when play resumes, so stopped time is not delivered as a burst.
      if (!buffer->WaitUntilPlaying(std::chrono::milliseconds(50))) {
        running = false;
        continue;
      }
      if (pacing == Pacing::SinkBlocks) {
        // Here the sink's blocking Write sets the pace, so each round just hands it one chunk.
        const std::size_t got = buffer->Consume(bytes.data(), chunk);
        // After a successful write, the sink's latency count times averageBytesPerSecond over
        // 1000000 becomes the buffer's output delay: 20000 at 176400 bytes a second gives 3528
        // bytes.
        if (got && sink->Write(bytes.data(), got))
          buffer->SetOutputDelay(static_cast<std::uint64_t>(sink->Latency().count()) * format.averageBytesPerSecond /
                                 1000000);
        // A buffer held at the end of its sound has nothing yet: the output plays what it holds
        // meanwhile, and this thread looks again a little later.
        if (!got && WaitStop(kStarvedWait)) break;
        continue;
      }
      // A sink paced manually gets nothing from this thread, which only checks for stop every 50
      // ms.
      if (pacing == Pacing::Manual) {
        WaitStop(std::chrono::milliseconds(50));
        continue;
      }
      if (!running) {
        reference = Clock::now();
        running = true;
      }
      // Waking every 10 ms, the thread then owes the frames the clock says have passed since
      // reference.
      if (WaitStop(std::chrono::milliseconds(10))) break;
      const double elapsed = std::chrono::duration<double>(Clock::now() - reference).count();
      std::size_t frames = static_cast<std::size_t>(elapsed * framesPerSecond);
      // Frames beyond the scratch buffer are not lost: reference advances only by what is taken,
      // so later rounds deliver them.
      frames = std::min(frames, bytes.size() / align);
      if (frames == 0) continue;
      const std::size_t wanted = frames * align;
      std::size_t got = buffer->Consume(bytes.data(), wanted);
      // What a held buffer could not give while playing is heard as silence: the clock runs on.
      if (got < wanted && buffer->IsPlaying()) {
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.begin() + static_cast<std::ptrdiff_t>(wanted), 0);
        got = wanted;
      }
      if (got) sink->Write(bytes.data(), got);
      // Advancing by exactly the frames taken, not to now, carries the fraction: 10.5 ms at 44100
      // Hz is 463 frames, and the reference moves about 10.499 ms, leaving the rest for the next
      // round.
      reference += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frames / framesPerSecond));
    }
  }

  bool Stopping() {
    std::lock_guard lock(mutex);
    return stop;
  }

  bool WaitStop(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex);
    return stopChanged.wait_for(lock, bound, [&] { return stop; });
  }

  void Stop() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    stopChanged.notify_all();
    // Wake frees a thread blocked in WaitUntilPlaying on a stopped buffer. The sink is closed only
    // after the join, when no Write can still be running.
    buffer->Wake();
    if (thread.joinable()) thread.join();
    sink->Close();
  }
};

std::unique_ptr<SoundDevice> SoundDevice::CreateDefault(std::string*, const std::string& streamName) {
  std::lock_guard lock(s_factoryMutex);
  return std::make_unique<SoundDevice>(s_testFactory ? s_testFactory : ConfiguredFactory(streamName));
}

void SoundDevice::SetSinkFactoryForTesting(SinkFactory factory) {
  std::lock_guard lock(s_factoryMutex);
  s_testFactory = std::move(factory);
}

SoundDevice::SoundDevice(SinkFactory factory) : m_factory(std::move(factory)) {}

SoundDevice::~SoundDevice() {
  for (auto& voice : m_voices) voice->Stop();
}

std::shared_ptr<SoundBuffer> SoundDevice::CreateBuffer(const WaveFormat& format, std::uint32_t bytes,
                                                       std::string* error) {
  // Checked before a sink is made, so a bad format opens nothing.
  if (bytes == 0 || format.blockAlign == 0 || format.sampleRate == 0) {
    if (error) *error = "invalid buffer format";
    return nullptr;
  }
  auto sink = m_factory ? m_factory() : nullptr;
  if (!sink) {
    if (error) *error = "no audio output";
    return nullptr;
  }
  if (!sink->Open(format, error)) return nullptr;
  auto voice = std::make_unique<Voice>();
  voice->buffer = std::make_shared<SoundBuffer>(format, bytes);
  voice->sink = std::move(sink);
  // The thread keeps a raw pointer to the voice. It stays valid because the voice moves into
  // m_voices as the same heap object, and the destructor joins the thread before the vector is
  // destroyed.
  voice->thread = std::thread([v = voice.get()] { v->Run(); });
  auto buffer = voice->buffer;
  m_voices.push_back(std::move(voice));
  return buffer;
}

}  // namespace melno::sound
