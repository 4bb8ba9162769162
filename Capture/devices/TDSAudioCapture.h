#pragma once
// Microphone capture over the device layer's sound-server recording. TDSAudioCapture opens the
// microphone at the record's index, starts, pauses and stops it, sets the input level (software
// gain) and can play the microphone to the speakers. TTDSAudioCapture adds what the live room
// needs: each buffer becomes a raw PCM buffer for the audio encoder and goes to the level meter; in
// test mode it only adds up a loudness figure.
//
// Failures show their message boxes through the window kit's dialog service.
#include "Capture/devices/TCapture.h"
#include "av/devices/Microphone.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class TAudioEncode;

class TDSAudioCapture : public TAudioCapture {
public:
    // Bytes of each delivered buffer per channel.
    static constexpr int kBlockBytesPerChannel = 2048;

    TDSAudioCapture();
    ~TDSAudioCapture() override;

    // Close, then opens the microphone at the record's index in the microphone list. False with no
    // message for a negative index or no such microphone.
    virtual bool Open();
    // Closes the microphone. True.
    virtual bool Close();
    // Starts (or resumes) delivery. False, with a message, when the microphone does not start.
    virtual bool Start();
    // True without a microphone.
    virtual bool Stop();
    virtual bool Pause();
    virtual bool PauseGraph();
    // Opens the microphone and plays it to the default speakers while it records.
    virtual bool StartListening();
    virtual bool RemoveRenderers();
    // 0 <= level <= 1 on an open microphone: its gain; else false.
    virtual bool SetInputLevel(double level);
    // 0 <= volume <= 1 on an open microphone: the volume of the listening playback (applied at
    // once while listening, else at its next start); else false.
    virtual bool SetPlaybackVolume(double volume);
    // 50 ms buffers of the given format; true. Applied at the next start.
    virtual bool SetFormat(bool outputPins, int rate, int bits, int channels);

    bool IsOpen() const;
    // The buffer size asked of the microphone.
    std::uint32_t BlockBytes() const;
    // The buffer SetFormat asks for: bytes per second x 0.05 (50 ms).
    static int FormatBufferBytes(int rate, int bits, int channels) { return int(rate * bits * channels / 8 * 0.05); }

protected:
    // Sound server thread: one PCM buffer.
    virtual void OnBuffer(double time, const std::uint8_t* data, int bytes);

private:
    bool StartMicrophone();

    mutable std::mutex m_lock; // the microphone pointer and format; never held in OnBuffer
    std::unique_ptr<melno::devices::Microphone> m_microphone;
    std::uint32_t m_blockBytes = 0;
    bool m_listening = false;
};

class TTDSAudioCapture : public TDSAudioCapture {
public:
    ~TTDSAudioCapture() override;

    void SetOutput(TAudioEncode* encoder) { m_output = encoder; }
    void SetDelivery(bool on) { m_delivery = on; }
    bool Delivery() const { return m_delivery; }
    void SetTestMode(bool on) { m_testMode = on; }
    // The loudness figure added up in test mode.
    int Loudness() const { return m_loudness.load(); }
    void ResetLoudness() { m_loudness = 0; }

    // Test mode: the loudness of one buffer. 8-bit: sum |s - 128| / bytes; 16-bit (or 0): sum |s|
    // over the 16-bit samples / bytes; other widths 0.
    static int LoudnessOf(const std::uint8_t* data, int bytes, int bitsPerSample);

    bool Open() override;

protected:
    void OnBuffer(double time, const std::uint8_t* data, int bytes) override;

private:
    std::atomic<TAudioEncode*> m_output{nullptr};
    std::atomic<bool> m_delivery{false};
    std::atomic<bool> m_testMode{false};
    std::atomic<int> m_loudness{0};
};
