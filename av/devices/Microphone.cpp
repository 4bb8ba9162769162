/*
 * Captures audio from PulseAudio recording sources and lists sources and sinks, each through a
 * Connection that owns a threaded main loop and a context. A thread other than the loop thread
 * takes the loop lock through Guard to start an asynchronous request. It then releases the lock
 * and waits, bounded by kSoundServerTimeout, on the Connection's own condition variable until a
 * loop-thread callback sets a flag and calls Notify. A Microphone keeps its Connection and streams
 * in State. Start creates a record stream whose read callback, on the loop thread, cuts the
 * incoming bytes into fixed-size blocks, applies the software gain, and hands each block to the
 * caller's callback and, when listening, to a playback stream. SetFormat is refused while a stream
 * exists, so the format and block size change only between Stop and the next Start.
 */
#include "av/devices/Microphone.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace melno::devices {
namespace {

// One connection to the sound server with its own event thread. Callbacks run on that thread with
// the loop lock held; other threads take the lock (Guard) to call PulseAudio, and wait for answers
// on our own condition variable with a bound, never inside the loop lock.
class Connection {
 public:
  // Connect blocks until the context is ready, has failed, or the wait has timed out. On any
  // failure the half-built Connection is destroyed and the error is Unavailable.
  static std::unique_ptr<Connection> Make(DeviceError& error) {
    auto connection = std::unique_ptr<Connection>(new Connection);
    if (!connection->Connect()) {
      error = DeviceError::Unavailable;
      return nullptr;
    }
    error = DeviceError::Ok;
    return connection;
  }

  // The state callback is cleared before disconnecting, so the loop thread stops writing m_state
  // or calling Notify on an object being destroyed. The loop is stopped and freed only after the
  // lock is released.
  ~Connection() {
    if (m_loop) {
      pa_threaded_mainloop_lock(m_loop);
      if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
      }
      pa_threaded_mainloop_unlock(m_loop);
      pa_threaded_mainloop_stop(m_loop);
      pa_threaded_mainloop_free(m_loop);
    }
  }

  // Lock returns Guard(m_loop) as a prvalue. With C++17's guaranteed elision only one Guard
  // exists, so the loop is unlocked once.
  struct Guard {
    explicit Guard(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
    ~Guard() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
  };

  Guard Lock() { return Guard(m_loop); }
  pa_context* Context() { return m_context; }
  bool InLoopThread() { return pa_threaded_mainloop_in_thread(m_loop); }

  // Notifying under m_waitMutex means a wakeup cannot fall between a waiter's predicate check and
  // its wait.
  void Notify() {
    std::lock_guard lock(m_waitMutex);
    m_wake.notify_all();
  }

  template <typename Predicate>
  bool WaitFor(Predicate done) {
    std::unique_lock lock(m_waitMutex);
    return m_wake.wait_for(lock, kSoundServerTimeout, done);
  }

  // Runs one listing operation started under the loop lock and waits for its end.
  bool Finish(pa_operation* operation, const std::atomic<bool>& done) {
    // A null operation means the request could not be started, so there is nothing to wait for.
    if (!operation) return false;
    bool finished = WaitFor([&] { return done.load(); });
    {
      Guard guard(m_loop);
      // On timeout the operation is cancelled under the lock, so its callback cannot run later
      // against caller state that is about to go out of scope.
      if (!finished) pa_operation_cancel(operation);
      pa_operation_unref(operation);
    }
    return finished;
  }

 private:
  // Private, so a Connection can only come from Make, which connects it.
  Connection() = default;

  bool Connect() {
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) return false;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "melno");
    if (!m_context) return false;
    pa_context_set_state_callback(
        m_context,
        [](pa_context* context, void* self) {
          // This is a captureless lambda, used as a C callback on the loop thread. The state is
          // atomic because the waiting thread reads it.
          static_cast<Connection*>(self)->m_state = pa_context_get_state(context);
          static_cast<Connection*>(self)->Notify();
        },
        this);
    // NOAUTOSPAWN makes the connection fail when no server is running, rather than starting one.
    // The request is issued before the loop thread starts, so no lock is needed yet.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(m_loop) < 0) return false;
    // Ends on READY or on any state outside PA_CONTEXT_IS_GOOD, meaning failed or terminated. A
    // timeout leaves the state short of READY, so Connect returns false.
    WaitFor([&] { return m_state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(pa_context_state_t(m_state.load())); });
    return m_state == PA_CONTEXT_READY;
  }

  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  std::atomic<int> m_state{PA_CONTEXT_UNCONNECTED};
  std::mutex m_waitMutex;
  std::condition_variable m_wake;
};

// Maps 8 bits to unsigned samples and 16, 24 and 32 bits to signed little-endian samples. Any
// other width returns false, which ValidFormat uses to refuse the format.
bool SampleFormatFor(std::uint32_t bits, pa_sample_format_t& out) {
  switch (bits) {
    case 8: out = PA_SAMPLE_U8; return true;
    case 16: out = PA_SAMPLE_S16LE; return true;
    case 24: out = PA_SAMPLE_S24LE; return true;
    case 32: out = PA_SAMPLE_S32LE; return true;
    default: return false;
  }
}

bool ValidFormat(const AudioFormat& format) {
  pa_sample_format_t sample;
  return SampleFormatFor(format.bitsPerSample, sample) && format.channels >= 1 &&
         format.channels <= PA_CHANNELS_MAX && format.sampleRate >= 1 && format.sampleRate <= PA_RATE_MAX;
}

}  // namespace

// A gain of exactly 1.0 returns at once and leaves the bytes untouched. A negative gain is raised
// to 0, so the sign is never inverted. Trailing bytes that do not make up a whole sample, and any
// unlisted bit width, are left unchanged.
void ApplyGain(std::uint8_t* data, std::size_t size, std::uint32_t bitsPerSample, double gain) {
  if (gain == 1.0 || !data) return;
  gain = std::max(0.0, gain);
  if (bitsPerSample == 8) {
    for (std::size_t i = 0; i < size; ++i) {
      // Eight-bit samples are unsigned and centred on 128. For example, 138 at gain 2 gives (10 x
      // 2) + 128 = 148.
      double v = (double(data[i]) - 128.0) * gain;
      data[i] = std::uint8_t(std::clamp(std::lround(v) + 128, 0L, 255L));
    }
  } else if (bitsPerSample == 16) {
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      std::int16_t sample;
      std::memcpy(&sample, data + i, 2);
      // lround rounds halves away from zero. The clamp keeps the int16_t conversion in range, for
      // example 40000 becomes 32767.
      long v = std::clamp(std::lround(sample * gain), -32768L, 32767L);
      sample = std::int16_t(v);
      std::memcpy(data + i, &sample, 2);
    }
  } else if (bitsPerSample == 32) {
    for (std::size_t i = 0; i + 3 < size; i += 4) {
      std::int32_t sample;
      std::memcpy(&sample, data + i, 4);
      // The result is clamped as a double before the conversion, so the int32_t cast never
      // receives a value outside its range.
      double v = std::clamp(std::round(sample * gain), -2147483648.0, 2147483647.0);
      sample = std::int32_t(v);
      std::memcpy(data + i, &sample, 4);
    }
  } else if (bitsPerSample == 24) {
    for (std::size_t i = 0; i + 2 < size; i += 3) {
      // Little-endian, sign-extended from bit 23.
      std::int32_t sample = std::int32_t(std::uint32_t(data[i]) | std::uint32_t(data[i + 1]) << 8 |
                                         std::uint32_t(data[i + 2]) << 16);
      // For example, the bytes ff ff ff read as 0xffffff and become -1.
      if (sample & 0x800000) sample -= 0x1000000;
      long v = std::clamp(std::lround(sample * gain), -8388608L, 8388607L);
      // Converting a negative long to uint32_t keeps its two's-complement low bits. For example,
      // -2000 becomes 0xfffff830, and 30 f8 ff is written back.
      const auto bits = std::uint32_t(v);
      data[i] = std::uint8_t(bits);
      data[i + 1] = std::uint8_t(bits >> 8);
      data[i + 2] = std::uint8_t(bits >> 16);
    }
  }
}

namespace {

// Lists sources or sinks: both listings give a name and a description.
template <typename Info, typename StartListing>
std::vector<DeviceIdentity> ListDevices(DeviceError* error, StartListing start) {
  // If Make fails it sets `local` to Unavailable, and an empty list is returned.
  DeviceError local = DeviceError::Ok;
  std::vector<DeviceIdentity> list;
  std::unique_ptr<Connection> connection = Connection::Make(local);
  if (connection) {
    // Lives on this stack frame. Finish returns only once the callback has reached the end or the
    // operation has been cancelled, so the callback never outlives it.
    struct Listing {
      Connection* connection;
      std::vector<DeviceIdentity>* list;
      std::atomic<bool> done{false};
    } listing{connection.get(), &list};
    pa_operation* operation;
    {
      auto guard = connection->Lock();
      // The request is started under the loop lock, which PulseAudio calls from threads other than
      // the loop thread need.
      operation = start(
          connection->Context(),
          [](pa_context*, const Info* info, int eol, void* user) {
            auto* listing = static_cast<Listing*>(user);
            // Any nonzero eol ends the listing and wakes the waiting thread.
            if (eol != 0) {
              listing->done = true;
              listing->connection->Notify();
              return;
            }
            // The index is the device's position in this listing. The description is used when
            // present, and otherwise the name.
            DeviceIdentity identity{std::uint32_t(listing->list->size()), info->name,
                                    info->description ? info->description : info->name};
            // Only source entries have monitor_of_sink; `if constexpr` keeps the sink
            // instantiation compiling.
            if constexpr (std::is_same_v<Info, pa_source_info>) identity.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
            listing->list->push_back(std::move(identity));
          },
          &listing);
    }
    // On timeout any entries gathered so far are dropped, so the caller gets an empty list with
    // TimedOut.
    if (!connection->Finish(operation, listing.done)) {
      local = DeviceError::TimedOut;
      list.clear();
    }
  }
  if (error) *error = local;
  return list;
}

}  // namespace

std::vector<DeviceIdentity> ListMicrophones(DeviceError* error) {
  return ListDevices<pa_source_info>(error, [](pa_context* c, pa_source_info_cb_t cb, void* user) {
    return pa_context_get_source_info_list(c, cb, user);
  });
}

std::vector<DeviceIdentity> ListSpeakers(DeviceError* error) {
  return ListDevices<pa_sink_info>(error, [](pa_context* c, pa_sink_info_cb_t cb, void* user) {
    return pa_context_get_sink_info_list(c, cb, user);
  });
}

struct Microphone::State {
  std::unique_ptr<Connection> connection;
  DeviceIdentity identity;
  AudioFormat format;
  std::uint32_t blockBytes = 3528;
  // Atomic because SetGain may run on any thread while OnReadable reads the gain on the loop
  // thread.
  std::atomic<double> gain{1.0};
  pa_stream* stream = nullptr;
  pa_stream* playback = nullptr;  // the listening test's stream to the default sink
  bool listening = false;
  double playbackVolume = 1.0;  // loop lock
  std::atomic<int> streamState{PA_STREAM_UNCONNECTED};
  AudioBlockCallback callback;
  // Bytes read from the stream that do not yet make up a whole block.
  std::vector<std::uint8_t> pending;
  // Counts only delivered blocks and is reset for each new stream, so block times start at zero.
  std::uint64_t bytesDelivered = 0;

  // Loop thread, loop lock held.
  void OnReadable() {
    const void* data = nullptr;
    std::size_t size = 0;
    while (stream && pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &data, &size) < 0 || size == 0) break;
      if (data) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        pending.insert(pending.end(), bytes, bytes + size);
      } else {
        // A null pointer with a nonzero size is a hole in the stream.
        pending.insert(pending.end(), size, format.bitsPerSample == 8 ? 0x80 : 0);  // a hole is silence
      }
      pa_stream_drop(stream);
    }
    std::size_t offset = 0;
    while (pending.size() - offset >= blockBytes) {
      std::uint8_t* block = pending.data() + offset;
      // The gain is applied in place before the callback and the playback write, so both receive
      // the gained samples.
      ApplyGain(block, blockBytes, format.bitsPerSample, gain);
      // The time is the number of bytes before this block divided by BytesPerSecond, counted from
      // the stream's start.
      double seconds = double(bytesDelivered) / format.BytesPerSecond();
      if (callback) callback(AudioBlock{block, blockBytes, seconds});
      // A block is written to the speakers only while the playback stream is ready and has room.
      // Otherwise that block is skipped for listening, and recording is not affected.
      if (playback && pa_stream_get_state(playback) == PA_STREAM_READY &&
          pa_stream_writable_size(playback) >= blockBytes) {
        pa_stream_write(playback, block, blockBytes, nullptr, 0, PA_SEEK_RELATIVE);
      }
      bytesDelivered += blockBytes;
      offset += blockBytes;
    }
    // The consumed prefix is erased once, after the loop, leaving fewer than blockBytes bytes.
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(offset));
  }

  // Loop lock held.
  void DropStream() {
    if (playback) {
      pa_stream_disconnect(playback);
      pa_stream_unref(playback);
      playback = nullptr;
    }
    if (!stream) return;
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
    callback = nullptr;
    pending.clear();
  }
};

Microphone::Microphone(std::unique_ptr<State> state) : m_state(std::move(state)) {}

Microphone::~Microphone() { Stop(); }

// First lists the sources to check that `id` exists, then makes a separate Connection that the
// Microphone keeps for its lifetime.
std::unique_ptr<Microphone> Microphone::Open(const std::string& id, DeviceError* error) {
  DeviceError local = DeviceError::Ok;
  std::vector<DeviceIdentity> list = ListMicrophones(&local);
  auto found = std::find_if(list.begin(), list.end(), [&](const DeviceIdentity& d) { return d.id == id; });
  std::unique_ptr<Microphone> microphone;
  // A listing error is returned as it is. NotFound applies only when the listing succeeded but had
  // no such id.
  if (local == DeviceError::Ok && found == list.end()) local = DeviceError::NotFound;
  if (local == DeviceError::Ok) {
    auto state = std::make_unique<State>();
    state->connection = Connection::Make(local);
    state->identity = *found;
    // If Make failed, `local` already holds its error and a null Microphone is returned.
    if (state->connection) microphone.reset(new Microphone(std::move(state)));
  }
  if (error) *error = local;
  return microphone;
}

const DeviceIdentity& Microphone::Identity() const { return m_state->identity; }

DeviceError Microphone::SetFormat(const AudioFormat& format, std::uint32_t blockBytes) {
  // Checked without the lock. The block must be nonzero and hold a whole number of frames.
  if (!ValidFormat(format) || blockBytes == 0 || blockBytes % format.BytesPerFrame() != 0) {
    return DeviceError::InvalidArgument;
  }
  auto guard = m_state->connection->Lock();
  // A paused stream still exists, so Pause does not make the format changeable. Only Stop does.
  if (m_state->stream) return DeviceError::FormatRefused;
  m_state->format = format;
  m_state->blockBytes = blockBytes;
  return DeviceError::Ok;
}

AudioFormat Microphone::Format() const { return m_state->format; }
std::uint32_t Microphone::BlockBytes() const { return m_state->blockBytes; }
// Not locked, because the field is atomic. The new gain applies from the next block handed out.
void Microphone::SetGain(double gain) { m_state->gain = gain; }
void Microphone::SetListening(bool on) {
  // Read only when Start creates a new stream, so a change takes effect only after Stop and the
  // next Start.
  auto guard = m_state->connection->Lock();
  m_state->listening = on;
}

namespace {
pa_cvolume PlaybackVolume(double volume, std::uint32_t channels) {
  pa_cvolume levels;
  pa_cvolume_set(&levels, channels, pa_sw_volume_from_linear(volume));
  return levels;
}
}  // namespace

DeviceError Microphone::SetPlaybackVolume(double volume) {
  // Written as a negated range test, so NaN is refused as well.
  if (!(volume >= 0 && volume <= 1)) return DeviceError::InvalidArgument;
  auto guard = m_state->connection->Lock();
  m_state->playbackVolume = volume;
  // The value is always kept. It is applied now only to a ready playback stream; otherwise Start
  // uses it when it connects the next playback stream.
  if (!m_state->playback || pa_stream_get_state(m_state->playback) != PA_STREAM_READY) return DeviceError::Ok;
  const pa_cvolume levels = PlaybackVolume(volume, m_state->format.channels);
  // No completion callback is passed and the result is not awaited, so the volume change is
  // asynchronous.
  pa_operation* operation = pa_context_set_sink_input_volume(
      m_state->connection->Context(), pa_stream_get_index(m_state->playback), &levels, nullptr, nullptr);
  if (!operation) return DeviceError::Unavailable;
  pa_operation_unref(operation);
  return DeviceError::Ok;
}
double Microphone::Gain() const { return m_state->gain; }

DeviceError Microphone::Start(AudioBlockCallback onBlock) {
  if (!onBlock) return DeviceError::InvalidArgument;
  Connection& connection = *m_state->connection;
  // Start waits for a state change that is delivered on the loop thread, so calling it from a
  // callback is refused.
  if (connection.InLoopThread()) return DeviceError::InvalidArgument;
  {
    auto guard = connection.Lock();
    m_state->callback = std::move(onBlock);
    // A stream that already exists is a paused one. Start uncorks it with the new callback and
    // returns without waiting.
    if (m_state->stream) {
      pa_operation* operation = pa_stream_cork(m_state->stream, 0, nullptr, nullptr);
      if (operation) pa_operation_unref(operation);
      return DeviceError::Ok;
    }
    pa_sample_spec spec{};
    SampleFormatFor(m_state->format.bitsPerSample, spec.format);
    spec.rate = m_state->format.sampleRate;
    spec.channels = std::uint8_t(m_state->format.channels);
    m_state->stream = pa_stream_new(connection.Context(), "capture", &spec, nullptr);
    if (!m_state->stream) return DeviceError::StartFailed;
    // Reset before connecting, so the wait below cannot see a previous stream's state.
    m_state->streamState = PA_STREAM_UNCONNECTED;
    m_state->bytesDelivered = 0;
    pa_stream_set_state_callback(
        m_state->stream,
        [](pa_stream* stream, void* user) {
          auto* state = static_cast<State*>(user);
          state->streamState = pa_stream_get_state(stream);
          state->connection->Notify();
        },
        m_state.get());
    pa_stream_set_read_callback(
        m_state->stream, [](pa_stream*, std::size_t, void* user) { static_cast<State*>(user)->OnReadable(); },
        m_state.get());
    pa_buffer_attr attributes{};
    // A value of -1 leaves that field to the server. Setting fragsize to blockBytes asks for reads
    // of about one block.
    attributes.maxlength = std::uint32_t(-1);
    attributes.fragsize = m_state->blockBytes;
    attributes.tlength = attributes.prebuf = attributes.minreq = std::uint32_t(-1);
    if (pa_stream_connect_record(m_state->stream, m_state->identity.id.c_str(), &attributes,
                                 PA_STREAM_ADJUST_LATENCY) < 0) {
      m_state->DropStream();
      return DeviceError::StartFailed;
    }
    if (m_state->listening) {
      // Best effort: the recording goes on when the speakers cannot be reached.
      m_state->playback = pa_stream_new(connection.Context(), "listening", &spec, nullptr);
      const pa_cvolume levels = PlaybackVolume(m_state->playbackVolume, spec.channels);
      if (m_state->playback && pa_stream_connect_playback(m_state->playback, nullptr, nullptr,
                                                          pa_stream_flags_t(0), &levels, nullptr) < 0) {
        pa_stream_unref(m_state->playback);
        m_state->playback = nullptr;
      }
    }
  }
  // The wait happens outside the loop lock, so the loop thread can run the state callback.
  bool ready = connection.WaitFor([&] {
    int s = m_state->streamState;
    return s == PA_STREAM_READY || s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED;
  });
  // A timeout gives TimedOut and a failed or terminated stream gives StartFailed. In both cases
  // the stream is dropped under the lock.
  if (!ready || m_state->streamState != PA_STREAM_READY) {
    auto guard = connection.Lock();
    m_state->DropStream();
    return ready ? DeviceError::StartFailed : DeviceError::TimedOut;
  }
  return DeviceError::Ok;
}

// Corking keeps the stream, callback and partial block, so a later Start resumes where recording
// left off. With no stream, Pause does nothing and succeeds.
DeviceError Microphone::Pause() {
  auto guard = m_state->connection->Lock();
  if (!m_state->stream) return DeviceError::Ok;
  pa_operation* operation = pa_stream_cork(m_state->stream, 1, nullptr, nullptr);
  if (!operation) return DeviceError::PauseFailed;
  pa_operation_unref(operation);
  return DeviceError::Ok;
}

// From the loop thread, meaning inside a callback, Stop does nothing. Elsewhere, holding the loop
// lock keeps any callback from running while the stream is dropped.
void Microphone::Stop() {
  if (!m_state->connection || m_state->connection->InLoopThread()) return;
  auto guard = m_state->connection->Lock();
  m_state->DropStream();
}

}  // namespace melno::devices
