/*
 * Wraps a device-layer microphone behind the capture interface. Open looks up the record's index
 * in the microphone list, sets the format and block size, stores the microphone under m_lock and
 * applies the saved mic volume as gain. Start hands the microphone a callback that reaches the
 * virtual OnBuffer on the sound thread, and OnBuffer runs without m_lock. m_lock guards the
 * microphone pointer, block size and listening flag. TTDSAudioCapture overrides OnBuffer to either
 * add up a loudness figure in test mode or push each buffer as raw PCM to the encoder and feed the
 * level meter.
 */
#include "Capture/devices/TDSAudioCapture.h"

#include "Capture/CaptureLog.h"
#include "Capture/devices/CaptureMessages.h"
#include "Capture/devices/CaptureSettings.h"
#include "Capture/devices/LevelMeter.h"
#include "Capture/encode/TAudioEncode.h"
#include "platform/Thread.h"
#include "runtime/Registry.h"

#include <cstdlib>
#include <cstring>

using melno::devices::DeviceError;

TDSAudioCapture::TDSAudioCapture() = default;

TDSAudioCapture::~TDSAudioCapture()
{
    // The qualified call runs this class's Close, which stops the microphone so its callbacks end
    // before the members are destroyed.
    TDSAudioCapture::Close();
}

bool TDSAudioCapture::IsOpen() const
{
    std::lock_guard guard(m_lock);
    return m_microphone != nullptr;
}

std::uint32_t TDSAudioCapture::BlockBytes() const
{
    std::lock_guard guard(m_lock);
    return m_blockBytes;
}

bool TDSAudioCapture::Open()
{
    // Closing first drops any earlier microphone and clears listening, so a failed reopen leaves
    // nothing open.
    Close();
    if (m_audio.index < 0)
        return false;
    DeviceError error = DeviceError::Ok;
    const auto listed = melno::devices::ListMicrophones(&error);
    // An index past the list covers both a failed listing and a stale index; the warning is logged
    // only when the listing itself reported an error.
    if (std::size_t(m_audio.index) >= listed.size()) {
        if (error != DeviceError::Ok)
            LOG_WARN(kTagCapture, "microphone %d: %s", m_audio.index, melno::devices::Describe(error));
        return false;
    }
    auto microphone = melno::devices::Microphone::Open(listed[std::size_t(m_audio.index)].id, &error);
    if (!microphone) {
        LOG_WARN(kTagCapture, "microphone \"%s\": %s", listed[std::size_t(m_audio.index)].name.c_str(),
                 melno::devices::Describe(error));
        ShowCaptureMessage(L"Add the capture filter to the filter graph failed!");
        return false;
    }
    // These are copied into locals so the registry lambda captures plain ints.
    const int bits = m_audio.bitsPerSample, channels = m_audio.channels;
    NamedObjectRegistry::Instance().Use<ILevelMeter>(
        kLevelMeterName, [&](ILevelMeter& meter) { meter.SetSampleFormat(bits, channels); });
    melno::devices::AudioFormat format{std::uint32_t(m_audio.sampleRate), std::uint32_t(bits), std::uint32_t(channels)};
    // The block is 2048 bytes per channel with at least one channel: stereo gives 4096 bytes, and
    // a zero or negative channel count gives 2048.
    const std::uint32_t block = std::uint32_t(std::max(1, channels) * kBlockBytesPerChannel);
    if (microphone->SetFormat(format, block) != DeviceError::Ok) {
        ShowCaptureMessage(L"Fail to set media type!");
        // The local unique_ptr destroys the microphone on this return, so nothing is stored.
        return false;
    }
    {
        // The pointer and block size are published together so IsOpen and BlockBytes never see one
        // without the other.
        std::lock_guard guard(m_lock);
        m_microphone = std::move(microphone);
        m_blockBytes = block;
    }
    // The saved volume is a percentage: 80 becomes gain 0.8. A value outside 0..100 makes
    // SetInputLevel refuse, and Open still returns true.
    SetInputLevel(CaptureSettings()->GetMicVol() / 100.0);
    return true;
}

bool TDSAudioCapture::Close()
{
    // The microphone is moved out under the lock and stopped after the lock is released. It is
    // then destroyed when this local leaves scope.
    std::unique_ptr<melno::devices::Microphone> microphone;
    {
        std::lock_guard guard(m_lock);
        microphone = std::move(m_microphone);
        m_listening = false;
    }
    if (microphone)
        microphone->Stop(); // no callback runs once this returns
    return true;
}

bool TDSAudioCapture::StartMicrophone()
{
    std::lock_guard guard(m_lock);
    if (!m_microphone)
        return false;
    // Applies the flag StartListening or RemoveRenderers last set, so playback to the speakers
    // follows it on every start.
    m_microphone->SetListening(m_listening);
    const DeviceError error = m_microphone->Start([this](const melno::devices::AudioBlock& block) {
        OnBuffer(block.timeSeconds, block.data, int(block.size));
    });
    if (error != DeviceError::Ok)
        LOG_WARN(kTagCapture, "microphone start: %s", melno::devices::Describe(error));
    return error == DeviceError::Ok;
}

bool TDSAudioCapture::Start()
{
    if (StartMicrophone())
        return true;
    ShowCaptureMessage(L"couldn't start the capture audio!");
    return false;
}

bool TDSAudioCapture::Stop()
{
    std::lock_guard guard(m_lock);
    if (m_microphone)
        m_microphone->Stop();
    return true;
}

bool TDSAudioCapture::Pause()
{
    std::lock_guard guard(m_lock);
    if (m_microphone && m_microphone->Pause() != DeviceError::Ok) {
        ShowCaptureMessage(L"Couldn't run the audio graph!");
        return false;
    }
    return true;
}

// Unlike Pause, this fails and shows a message when no microphone is open.
bool TDSAudioCapture::PauseGraph()
{
    std::lock_guard guard(m_lock);
    if (!m_microphone || m_microphone->Pause() != DeviceError::Ok) {
        ShowCaptureMessage(L"Couldn't run the graph!");
        return false;
    }
    return true;
}

bool TDSAudioCapture::RemoveRenderers()
{
    std::lock_guard guard(m_lock);
    // Only clears the flag; playback stops being requested at the next StartMicrophone.
    m_listening = false;
    return true;
}

bool TDSAudioCapture::StartListening()
{
    // Open closes, reopens and resets listening, so the flag set below is the one the start sees.
    if (!Open())
        return false;
    RemoveRenderers();
    // Replaces Open's 2048-per-channel block with a 50 ms buffer of the record's format.
    SetFormat(true, m_audio.sampleRate, m_audio.bitsPerSample, m_audio.channels);
    {
        std::lock_guard guard(m_lock);
        m_listening = true;
    }
    if (StartMicrophone())
        return true;
    ShowCaptureMessage(L"Couldn't run the graph!");
    return false;
}

bool TDSAudioCapture::SetInputLevel(double level)
{
    std::lock_guard guard(m_lock);
    if (!m_microphone || level < 0 || level > 1)
        return false;
    m_microphone->SetGain(level);
    return true;
}

bool TDSAudioCapture::SetPlaybackVolume(double volume)
{
    std::lock_guard guard(m_lock);
    return m_microphone && m_microphone->SetPlaybackVolume(volume) == DeviceError::Ok;
}

bool TDSAudioCapture::SetFormat(bool, int rate, int bits, int channels)
{
    // The buffer is rounded down to whole frames: 22050 Hz, 16-bit mono gives 2205 bytes and a
    // 2-byte frame, so 2204 bytes are asked for.
    const int bytes = FormatBufferBytes(rate, bits, channels);
    const int frame = bits / 8 * channels;
    std::lock_guard guard(m_lock);
    // Returns true whether or not anything was applied; m_audio and m_blockBytes change only when
    // the microphone accepts the format.
    if (!m_microphone || frame <= 0 || bytes <= 0)
        return true;
    melno::devices::AudioFormat format{std::uint32_t(rate), std::uint32_t(bits), std::uint32_t(channels)};
    if (m_microphone->SetFormat(format, std::uint32_t(bytes - bytes % frame)) == DeviceError::Ok) {
        m_audio.sampleRate = rate;
        m_audio.bitsPerSample = bits;
        m_audio.channels = channels;
        m_blockBytes = std::uint32_t(bytes - bytes % frame);
    }
    return true;
}

// The base class ignores buffers; subclasses decide where they go.
void TDSAudioCapture::OnBuffer(double, const std::uint8_t*, int) {}

TTDSAudioCapture::~TTDSAudioCapture()
{
    // Delivery is turned off before the microphone stops, so a buffer arriving during teardown is
    // not pushed to the encoder.
    m_delivery = false;
    TDSAudioCapture::Close();
}

bool TTDSAudioCapture::Open()
{
    return TDSAudioCapture::Open();
}

int TTDSAudioCapture::LoudnessOf(const std::uint8_t* data, int bytes, int bitsPerSample)
{
    if (!data || bytes <= 0)
        return 0;
    // A 64-bit sum avoids overflow over large buffers of 16-bit magnitudes.
    long long sum = 0;
    if (bitsPerSample == 8) {
        for (int i = 0; i < bytes; ++i)
            sum += std::abs(int(data[i]) - 128);
    } else if (bitsPerSample == 16 || bitsPerSample == 0) {
        // The condition i + 1 < bytes skips a trailing odd byte.
        for (int i = 0; i + 1 < bytes; i += 2) {
            std::int16_t sample;
            std::memcpy(&sample, data + i, 2);
            sum += std::abs(int(sample));
        }
    } else {
        return 0;
    }
    // The divisor is bytes, not samples, so 16-bit results are half the mean magnitude: 2048
    // samples of 1000 in 4096 bytes give 500.
    return int(sum / bytes);
}

void TTDSAudioCapture::OnBuffer(double, const std::uint8_t* data, int bytes)
{
    // Test mode returns before both the encoder and the meter.
    if (m_testMode) {
        m_loudness += LoudnessOf(data, bytes, m_audio.bitsPerSample);
        return;
    }
    // The encoder pointer is loaded once, so a concurrent SetOutput cannot change it partway
    // through this buffer.
    TAudioEncode* output = m_output.load();
    if (!m_delivery || !output || bytes <= 0)
        return;
    // A stopped encoder gets nothing, but the meter below still receives the buffer.
    if (!output->IsStopped()) {
        // The buffer is stamped with the tick count, not the device time argument.
        TMBuffer pcm(data, std::size_t(bytes), kBufferRawAudio, std::int32_t(platform::GetTickCount()), 0);
        pcm.Audio().CopyFrom(m_audio);
        output->PushData(std::move(pcm));
    }
    NamedObjectRegistry::Instance().Use<ILevelMeter>(
        kLevelMeterName, [&](ILevelMeter& meter) { meter.SetAudioData(data, bytes); });
}
