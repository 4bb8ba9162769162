#include "Capture/publish/TPublisher.h"

#include "Capture/CaptureLog.h"
#include "Capture/devices/CaptureSettings.h"
#include "platform/Thread.h"

TPublisher::TPublisher(std::unique_ptr<IRtmpLink> link)
    : m_sender(std::move(link))
    , m_recorder(std::make_unique<TWriteFlvFileThread>())
{
    m_desktop.SetOutput(&m_video);
    m_microphone.SetOutput(&m_audio);
    m_video.SetPauses(&m_pauses);
    m_audio.SetPauses(&m_pauses);
}

TPublisher::~TPublisher()
{
    Stop();
}

bool TPublisher::Start(std::string url, int mode, std::string recordDir, std::string recordName, bool publish,
                       TVideoDevice video, TAudioDevice audio)
{
    // A start without a recording name records nothing this time; the owner's switch stays as it is.
    const bool record = !m_noRecord && !recordDir.empty() && !recordName.empty();
    Stop();
    if (url.empty())
        return false;
    m_pauses.Reset();
    m_sender.SetUrl(url);

    const bool wantsVideo = mode == int(PublishMode::Video) || mode == int(PublishMode::VideoAndAudio);
    const bool wantsAudio = mode == int(PublishMode::Audio) || mode == int(PublishMode::VideoAndAudio);
    bool videoStarted = false, audioStarted = false;
    if (wantsVideo) {
        StartVideo(video);
        m_video.Start();
        if (m_desktopSource)
            m_desktop.SetDelivery(true);
        videoStarted = true;
    }
    if (wantsAudio) {
        m_microphone.SetDelivery(false);
        m_microphone.Close();
        m_microphoneRunning = false;
        if (StartAudio(audio)) {
            m_audio.Start();
            m_microphone.SetDelivery(true);
            audioStarted = true;
        }
    }
    m_microphoneMissing = wantsAudio && !audioStarted;
    if (m_microphoneMissing)
        LOG_WARN(kTagCapture, "publisher: no microphone%s", videoStarted ? "; publishing video alone" : "");
    if (!videoStarted && !audioStarted)
        return false;

    bool result = false;
    if (publish)
        result = StartSending();
    if (record)
        StartRecording(recordDir, recordName, audioStarted);
    return result;
}

bool TPublisher::StartVideo(const TVideoDevice& video)
{
    if (m_desktopSource) {
        m_desktop.SetVideo(video);
        m_desktop.Open();
        m_desktop.EnableCapture();
        m_desktop.EnableDrawing();
    }
    return true;
}

bool TPublisher::StartAudio(const TAudioDevice& audio)
{
    m_microphone.Audio() = audio;
    if (!m_microphone.Open())
        return false;
    m_microphone.SetInputLevel(CaptureSettings()->GetMicVol() / 100.0);
    if (!m_microphone.Start())
        return false;
    m_microphoneRunning = true;
    return true;
}

bool TPublisher::StartSending()
{
    m_audio.AddOutput(&m_sender);
    m_video.AddOutput(&m_sender);
    for (std::int32_t type : {kBufferStreamTooFast, kBufferResume}) {
        m_sender.Handle().Subscribe(type, &m_audio.Handle());
        m_sender.Handle().Subscribe(type, &m_video.Handle());
    }
    return m_sender.Start();
}

// What the recording holds: the encoder's override when the owner set one (camera frames), else
// the desktop's frames at their real size and rate, cut to even sizes as the encoder cuts them.
TVideoDevice TPublisher::RecordedVideo()
{
    if (m_video.HasFrameOverride())
        return m_video.FrameOverride();
    TVideoDevice video = m_desktop.Video();
    if (m_desktopSource) {
        int width = 0, height = 0;
        m_desktop.FrameSize(width, height);
        if (width > 0 && height > 0) {
            video.width = width & ~1;
            video.height = height & ~1;
        }
        video.frameRate = m_desktop.FrameRate();
    }
    return video;
}

void TPublisher::StartRecording(const std::string& dir, const std::string& name, bool withAudio)
{
    m_recorder = std::make_unique<TWriteFlvFileThread>();
    m_recordingStart = std::chrono::steady_clock::now();
    const TAudioDevice audio = m_microphone.Audio();
    m_recorder->SetStreamDevices(RecordedVideo(), withAudio ? &audio : nullptr);
    m_audio.AddOutput(m_recorder.get());
    m_video.AddOutput(m_recorder.get());
    if (m_recorder->Open(dir, name) == 0)
        m_recorder->Start();
    else
        LOG_WARN(kTagCapture, "publisher: recording \"%s\" could not be opened", name.c_str());
}

void TPublisher::Stop()
{
    // The recording holds the media captured up to here; the log says when that was on the capture
    // clock (paused time left out), as the recorder says when its first media was captured.
    if (IsRecording()) {
        std::int32_t stopped = std::int32_t(platform::GetTickCount());
        if (CapturePauses::Restamp(&m_pauses, stopped))
            LOG_INFO(kTagCapture, "recording: stopped at capture time %u ms", std::uint32_t(stopped));
        else
            LOG_INFO(kTagCapture, "recording: stopped while paused");
    }
    m_microphone.SetDelivery(false);
    m_desktop.SetDelivery(false);
    m_microphone.Close();
    m_microphoneRunning = false;
    m_desktop.Close();
    // The live stream may drop what is still queued; a recording keeps it: the encoders finish the
    // frames and sound captured before the stop (bounded) and hand them to the recorder alone.
    m_audio.RemoveOutput(&m_sender);
    m_video.RemoveOutput(&m_sender);
    if (IsRecording()) {
        m_video.StopAfterQueued(kRecordingTailBound);
        m_audio.StopAfterQueued(kRecordingTailBound);
    } else {
        m_video.Stop();
    }
    if (m_recordingStart) {
        const auto elapsed = std::chrono::steady_clock::now() - *m_recordingStart;
        const std::int64_t seconds = (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() + 500) / 1000;
        m_recordingStart.reset(); // one report per recording
        if (onRecordingLength)
            onRecordingLength(seconds);
    }
    if (m_recorder) {
        m_audio.RemoveOutput(m_recorder.get());
        m_video.RemoveOutput(m_recorder.get());
    }
    m_video.Stop();
    m_audio.Stop();
    m_sender.Stop();
    if (m_recorder) {
        m_recorder->Stop();
        m_recorder.reset();
    }
}

void TPublisher::SetPaused(bool paused)
{
    m_microphone.SetDelivery(!paused);
    if (m_desktopSource)
        m_desktop.SetDelivery(!paused);
    if (paused)
        m_pauses.Pause(platform::GetTickCount());
    else
        m_pauses.Resume(platform::GetTickCount());
}

void TPublisher::SetUrl(const char* url)
{
    if (url)
        m_sender.SetUrl(url);
}
