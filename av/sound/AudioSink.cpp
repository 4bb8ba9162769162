/*
 * Three IAudioSink outputs live here: PulseSink plays through a blocking PulseAudio simple stream,
 * NullSink accepts and drops everything, and WavFileSink writes a RIFF/WAVE file. A caller opens a
 * sink with the buffer's format, writes bytes, and closes it. The PulseAudio and WAV sinks also
 * close themselves in their destructors, and calling Close twice does no harm. The factory
 * functions at the end are the only way to build them; the classes stay in an anonymous namespace.
 */
#include "av/sound/AudioSink.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdio>
#include <cstring>

namespace melno::sound {
namespace {

class PulseSink final : public IAudioSink {
 public:
  explicit PulseSink(std::string streamName) : m_streamName(std::move(streamName)) {}
  ~PulseSink() override { Close(); }

  bool Open(const WaveFormat& format, std::string* error) override {
    pa_sample_spec spec{};
    // Bit depths other than 8, 16 and 32 (24, for example) map to PA_SAMPLE_INVALID and are
    // refused just below.
    switch (format.bitsPerSample) {
      case 8: spec.format = PA_SAMPLE_U8; break;
      case 16: spec.format = PA_SAMPLE_S16LE; break;
      case 32: spec.format = PA_SAMPLE_S32LE; break;
      default: spec.format = PA_SAMPLE_INVALID; break;
    }
    if (format.formatTag == 0x0092 || spec.format == PA_SAMPLE_INVALID) {
      if (error) *error = "unsupported sample format";
      return false;
    }
    spec.rate = format.sampleRate;
    // The channel count is narrowed to a byte; pa_sample_spec_valid then rejects zero channels,
    // too many channels, or a bad rate.
    spec.channels = static_cast<std::uint8_t>(format.channels);
    if (!pa_sample_spec_valid(&spec)) {
      if (error) *error = "invalid sample format";
      return false;
    }
    // A short server-side queue keeps the buffer's play cursor close to what is heard.
    pa_buffer_attr attr{};
    // Minus one in a field lets the server choose that value; only the target length is set here.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // The target queue is 30 ms of audio. For 44100 Hz stereo 16-bit (176400 bytes a second) that
    // is 5292 bytes.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(30000, &spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int code = 0;
    // The null server and device select the defaults. pa_simple_write on this stream blocks until
    // the server takes the data, which is why GetPacing reports SinkBlocks.
    m_stream = pa_simple_new(nullptr, "melno", PA_STREAM_PLAYBACK, nullptr, m_streamName.c_str(), &spec,
                             nullptr, &attr, &code);
    if (!m_stream) {
      if (error) *error = pa_strerror(code);
      return false;
    }
    return true;
  }

  Pacing GetPacing() const override { return Pacing::SinkBlocks; }

  bool Write(const std::uint8_t* data, std::size_t bytes) override {
    int code = 0;
    return m_stream && pa_simple_write(m_stream, data, bytes, &code) == 0;
  }

  std::chrono::microseconds Latency() override {
    int code = 0;
    const pa_usec_t latency = m_stream ? pa_simple_get_latency(m_stream, &code) : 0;
    // pa_simple_get_latency returns (pa_usec_t)-1 on failure, and that value is reported as no
    // latency.
    return std::chrono::microseconds(latency == static_cast<pa_usec_t>(-1) ? 0 : latency);
  }

  void Close() override {
    // Nulling the handle makes a second Close, including the one in the destructor, a no-op.
    if (m_stream) pa_simple_free(m_stream);
    m_stream = nullptr;
  }

 private:
  std::string m_streamName;
  pa_simple* m_stream = nullptr;
};

// Accepts every format and write. Its pacing is whatever the factory was given, so a test can pick
// Clock or Manual.
class NullSink final : public IAudioSink {
 public:
  explicit NullSink(Pacing pacing) : m_pacing(pacing) {}
  bool Open(const WaveFormat&, std::string*) override { return true; }
  Pacing GetPacing() const override { return m_pacing; }
  bool Write(const std::uint8_t*, std::size_t) override { return true; }
  void Close() override {}

 private:
  Pacing m_pacing;
};

// Writes the low `bytes` bytes of `value`, least significant first. For example, 0x1234 with 2
// gives 34 12.
void PutLe(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

class WavFileSink final : public IAudioSink {
 public:
  explicit WavFileSink(std::string path) : m_path(std::move(path)) {}
  ~WavFileSink() override { Close(); }

  bool Open(const WaveFormat& format, std::string* error) override {
    // Mode "wb" truncates an existing file at that path.
    m_file = std::fopen(m_path.c_str(), "wb");
    if (!m_file) {
      if (error) *error = "cannot create " + m_path;
      return false;
    }
    m_format = format;
    m_dataBytes = 0;
    return WriteHeader();
  }

  Pacing GetPacing() const override { return Pacing::Clock; }

  bool Write(const std::uint8_t* data, std::size_t bytes) override {
    if (!m_file) return false;
    // WriteHeader leaves the file position just past the 44-byte header, so without this seek each
    // new block would overwrite the first samples.
    if (std::fseek(m_file, 0, SEEK_END) != 0 || std::fwrite(data, 1, bytes, m_file) != bytes) return false;
    // The count is 32-bit, matching the RIFF size fields it fills.
    m_dataBytes += static_cast<std::uint32_t>(bytes);
    // The header is rewritten after every block, so the file on disk stays a valid WAV of
    // everything written so far.
    return WriteHeader();
  }

  void Close() override {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
  }

 private:
  bool WriteHeader() {
    std::uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    // The RIFF size counts the whole file less its first 8 bytes: 36 header bytes plus the data.
    // With 1000 data bytes it is 1036.
    PutLe(header + 4, 36 + m_dataBytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    // The fmt chunk is 16 bytes, the plain PCM layout with no extension size field.
    PutLe(header + 16, 16, 4);
    PutLe(header + 20, 1, 2);  // plain PCM: a reader needs nothing of the extensible part
    PutLe(header + 22, m_format.channels, 2);
    PutLe(header + 24, m_format.sampleRate, 4);
    PutLe(header + 28, m_format.averageBytesPerSecond, 4);
    PutLe(header + 32, m_format.blockAlign, 2);
    PutLe(header + 34, m_format.bitsPerSample, 2);
    std::memcpy(header + 36, "data", 4);
    PutLe(header + 40, m_dataBytes, 4);
    // Flushing makes the rewritten sizes reach the file before Write returns.
    return std::fseek(m_file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, m_file) == sizeof header &&
           std::fflush(m_file) == 0;
  }

  std::string m_path;
  std::FILE* m_file = nullptr;
  WaveFormat m_format;
  std::uint32_t m_dataBytes = 0;
};

}  // namespace

std::unique_ptr<IAudioSink> MakePulseSink(std::string streamName) {
  return std::make_unique<PulseSink>(std::move(streamName));
}
std::unique_ptr<IAudioSink> MakeNullSink(Pacing pacing) { return std::make_unique<NullSink>(pacing); }
std::unique_ptr<IAudioSink> MakeWavFileSink(const std::string& path) { return std::make_unique<WavFileSink>(path); }

}  // namespace melno::sound
