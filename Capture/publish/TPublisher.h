#pragma once
// One live publication: desktop capture and microphone into the video and audio encoders, the
// encoders into the RTMP sender and an optional FLV recording. Wired once at construction; Start
// configures and starts the pieces for a stream URL and a mode, Stop takes everything down in a
// fixed order and reports how long the recording ran.
//
// UI thread of the live room: every operation but SetUrl, which any thread may call.
#include "Capture/encode/TAudioEncode.h"
#include "Capture/devices/TDSAudioCapture.h"
#include "Capture/devices/TDesktopCapture.h"
#include "Capture/output/TSendStream.h"
#include "Capture/encode/TVideoEncode.h"
#include "Capture/output/TWriteFlvFileThread.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

enum class PublishMode : int { Video = 0, Audio = 1, VideoAndAudio = 2 };

class TPublisher {
public:
    explicit TPublisher(std::unique_ptr<IRtmpLink> link = MakeLibRtmpLink());
    virtual ~TPublisher();
    TPublisher(const TPublisher&) = delete;
    TPublisher& operator=(const TPublisher&) = delete;

    // mode: 0 video, 1 audio, 2 both. True only when the sender thread was started.
    // Stops first. With an empty URL nothing starts. The recording is made when both recordDir and
    // recordName are given (and the owner's no-record flag is clear), also without publishing.
    // In mode 2 a microphone that does not start leaves a video-only publication (see
    // MicrophoneMissing); in mode 1 it leaves nothing to publish.
    bool Start(std::string url, int mode, std::string recordDir, std::string recordName, bool publish,
               TVideoDevice video, TAudioDevice audio);
    // Stops everything; safe when nothing runs. The first Stop after a recording reports its length.
    void Stop();
    // A null URL leaves the URL as it was. The running sender uses the new one from its next pass.
    void SetUrl(const char* url);

    // Called by Stop with the recording's length in whole seconds, once per recording. The
    // application stores it as its LastPublishSeconds.
    std::function<void(std::int64_t seconds)> onRecordingLength;

    // 1 = video comes from the desktop capture, 0 = from sources the owner attaches (the camera).
    void SetDesktopSource(bool on) { m_desktopSource = on; }
    bool DesktopSource() const { return m_desktopSource; }
    // The owner's switch: when set, no start records.
    void SetNoRecord(bool on) { m_noRecord = on; }
    bool NoRecord() const { return m_noRecord; }
    // Whether the microphone runs; read before changing the microphone level.
    bool MicrophoneRunning() const { return m_microphoneRunning; }
    // The last start asked for audio and the microphone did not start.
    bool MicrophoneMissing() const { return m_microphoneMissing; }
    bool IsRecording() const { return m_recorder != nullptr && !m_recorder->IsStopped(); }

    TTDesktopCapture& Desktop() { return m_desktop; }
    TTDSAudioCapture& Microphone() { return m_microphone; }
    TVideoEncode& VideoEncoder() { return m_video; }
    TAudioEncode& AudioEncoder() { return m_audio; }
    TSendStream& Sender() { return m_sender; }
    // The current recorder, null when none.
    TWriteFlvFileThread* Recorder() { return m_recorder.get(); }

private:
    bool StartVideo(const TVideoDevice& video);
    bool StartAudio(const TAudioDevice& audio);
    bool StartSending();
    void StartRecording(const std::string& dir, const std::string& name, bool withAudio);
    TVideoDevice RecordedVideo();

    TTDesktopCapture m_desktop;
    TTDSAudioCapture m_microphone;
    TVideoEncode m_video;
    TAudioEncode m_audio;
    TSendStream m_sender;
    std::unique_ptr<TWriteFlvFileThread> m_recorder;
    bool m_desktopSource = true;
    bool m_noRecord = false;
    bool m_microphoneRunning = false;
    bool m_microphoneMissing = false;
    std::optional<std::chrono::steady_clock::time_point> m_recordingStart;
};

// The live-room video pane's publisher.
class TSpeaker : public TPublisher {
public:
    using TPublisher::TPublisher;
};
