#include "classroom/liveroom/TVideoDisplayDialog.h"

#include "Capture/CaptureSettings.h"
#include "Capture/DeviceSets.h"
#include "Capture/FlvFileWriter.h"
#include "classroom/liveroom/TPlayDispalyDialog.h"
#include "im/inclass/SpeakerControl.h"
#include "im/inclass/TRoomStateCache.h"
#include "im/xmpp/CXMPPClient.h"
#include "runtime/Log.h"
#include "runtime/Registry.h"
#include "runtime/StringUtil.h"
#include "services/storage/TCurrentUser.h"
#include "services/storage/TRoomSession.h"
#include "ui/core/Kit.h"

#include <algorithm>

namespace {
constexpr const char* kTag = "liveroom";
constexpr const char* kPaneName = "TVideoDisplayDialog";
constexpr COLORREF kHighlightColour = RGB(34, 58, 100);
constexpr COLORREF kPlainColour = RGB(34, 58, 82);
} // namespace

const unsigned char kSpeakerControlTypes[14] = {35, 36, 37, 38, 39, 40, 42, 43, 46, 47, 48, 49, 50, 52};

void TIMMessageEventHandler::OnMessage(std::string, const ImMessageOrigin&)
{
    // The pane takes no speaker-control step from the room yet.
}

BEGIN_MESSAGE_MAP(TVideoDisplayDialog, CDialogEx)
    ON_MESSAGE(WM_SET_MIC_VOLUME, &TVideoDisplayDialog::OnSetMicVolume)
    ON_MESSAGE(WM_SET_SPEAKER_VOLUME, &TVideoDisplayDialog::OnSetSpeakerVolume)
    ON_MESSAGE(WM_PLAYER_FAILED, &TVideoDisplayDialog::OnPlayerFailed)
    ON_MESSAGE(WM_PLAYER_STATE, &TVideoDisplayDialog::OnPlayerState)
    ON_MESSAGE(WM_REPAINT_VIDEO, &TVideoDisplayDialog::OnRepaintVideo)
    ON_WM_PAINT()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_CLOSE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

TVideoDisplayDialog::TVideoDisplayDialog()
    : CDialogEx(137)
    , m_recordFolder(GetAppDirectory() + "VideoFolder/")
    , m_camera(new TUSBCameraCapture())
{
    CreateDirectoriesForPath(m_recordFolder.c_str());
    m_publisher.onRecordingLength = [](std::int64_t seconds) { RoomLinks().recordingLength(seconds); };
}

TVideoDisplayDialog::~TVideoDisplayDialog()
{
    StopMedia();
    m_closing = 1;
    NamedObjectRegistry::Instance().Unregister(kPaneName);
    UnregisterMessageHandler();
    m_firstPlayer.Close();
    m_secondPlayer.Close();
}

BOOL TVideoDisplayDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    GetClientRect(&m_clientRect);
    RegisterMessageHandler();
    NamedObjectRegistry::Instance().Register<TVideoDisplayDialog>(this, kPaneName);
    TRoomSession& session = TRoomSession::Instance();
    if (session.Role == 0 && session.Mode == 2 && session.RoomKind == 1) {
        if (auto url = session.LecturerStreamUrlHost2())
            OpenFirstStream(*url, this);
    }
    if (m_teacherAwayImage.Load(melno::ui::FromUtf8(GetAppDirectory() + "Skin/TeacherLeave.png")) == 0)
        PremultiplyAlpha(&m_teacherAwayImage);
    return TRUE;
}

void TVideoDisplayDialog::RegisterMessageHandler()
{
    if (m_handler != nullptr)
        return;
    m_handler = new TIMMessageEventHandler(this);
    for (unsigned char type : kSpeakerControlTypes)
        CXMPPClient::Instance().RegisterHandler(m_handler, type, 0);
}

void TVideoDisplayDialog::UnregisterMessageHandler()
{
    if (m_handler == nullptr)
        return;
    for (unsigned char type : kSpeakerControlTypes)
        CXMPPClient::Instance().UnregisterHandler(m_handler, type);
    delete m_handler;
    m_handler = nullptr;
}

CWnd* TVideoDisplayDialog::DisplayArea() const
{
    if (m_videoBox == nullptr || m_videoBox->m_display == nullptr || m_videoBox->m_display->m_hWnd == nullptr)
        return nullptr;
    return m_videoBox->m_display;
}

void TVideoDisplayDialog::ResolveDevices()
{
    std::shared_ptr<ICaptureSettings> settings = CaptureSettings();
    const std::string storedVideo = settings->GetCurrentVideoName();
    const std::string storedMic = settings->GetCurrentMicName();
    GlobalCameraSet().Enumerate();
    GlobalMicrophoneSet().Enumerate();
    // The desktop pseudo-camera is no camera to open.
    std::vector<TVideoDevice> cameras = GlobalCameraSet().Entries();
    std::erase_if(cameras, [](const TVideoDevice& d) { return d.friendlyName == kDesktopCaptureDeviceName; });

    std::string videoName;
    if (std::any_of(cameras.begin(), cameras.end(), [&](const TVideoDevice& d) { return d.friendlyName == storedVideo; }))
        videoName = storedVideo;
    else if (!cameras.empty())
        videoName = cameras.front().friendlyName;
    std::string micName = storedMic;
    if (FindAudioInputDeviceByName(storedMic).index < 0 || storedMic.empty())
        micName = FindStereoMixDeviceName();

    m_videoDevice = videoName.empty() ? TVideoDevice() : FindVideoDeviceByName(videoName);
    m_audioDevice = micName.empty() ? TAudioDevice() : FindAudioInputDeviceByName(micName);
}

void TVideoDisplayDialog::OpenCamera()
{
    TUSBCameraCapture* camera = m_camera.Camera();
    if (!m_videoDevice.friendlyName.empty() &&
        camera->OpenByName(m_videoDevice.friendlyName, false, m_videoDevice.width, m_videoDevice.height)) {
        camera->Start();
        return;
    }
    camera->Close();
    // The chosen camera failed: keep the first camera that opens.
    for (const TVideoDevice& device : GlobalCameraSet().Entries()) {
        if (device.friendlyName == kDesktopCaptureDeviceName || device.friendlyName == m_videoDevice.friendlyName)
            continue;
        if (camera->OpenByName(device.friendlyName, false, device.width, device.height)) {
            m_videoDevice = device;
            camera->Start();
            return;
        }
        camera->Close();
    }
    LOG_WARN(kTag, "no camera opens; the class goes on without one");
}

void TVideoDisplayDialog::StartPreview()
{
    TUSBCameraCapture* camera = m_camera.Camera();
    m_preview.Stop();
    if (!camera->IsOpened())
        return;
    camera->AddOutput(&m_preview);
    m_preview.SetWindow(m_hWnd);
    m_preview.SetSource(camera);
    m_preview.Start();
}

void TVideoDisplayDialog::StartPublisher(const std::string& url, bool camera, int mode)
{
    if (mode != int(PublishMode::Audio)) {
        if (camera) {
            m_publisher.SetDesktopSource(false);
            m_publisher.Desktop().SetVideo(m_videoDevice);
            if (m_camera.Camera()->IsOpened())
                m_camera.Camera()->AddOutput(&m_publisher.VideoEncoder());
        }
    }
    m_publisher.Start(url, mode, {}, {}, true, m_videoDevice, m_audioDevice);
}

void TVideoDisplayDialog::DetachCameraFromPublisher()
{
    m_camera.Camera()->RemoveOutput(&m_publisher.VideoEncoder());
}

void TVideoDisplayDialog::UseDisplayAreaAsVideo()
{
    m_publisher.SetDesktopSource(true);
    m_publisher.Desktop().SetSourceMode(int(DesktopSource::OneWindow));
    UpdateCaptureRect();
}

void TVideoDisplayDialog::UpdateCaptureRect()
{
    CWnd* area = DisplayArea();
    if (area == nullptr)
        return;
    CRect rect;
    area->GetWindowRect(&rect);
    m_publisher.Desktop().SetSourceRect({rect.left, rect.top, rect.right, rect.bottom});
}

std::string TVideoDisplayDialog::RecordingName() const
{
    const std::string pending = TCurrentUser::Instance().RecordName();
    if (pending.empty())
        return m_recordBaseName;
    if (!m_storedRecordName.empty() && pending == m_storedRecordName)
        return pending.substr(pending.find_last_of('/') + 1);
    return FlvFileWriter::IsPlainFileName(pending) ? pending : "Course";
}

void TVideoDisplayDialog::StartRecording(const std::string& url)
{
    const std::string name = RecordingName();
    RoomLinks().recordingStarted(m_recordFolder, name);
    m_storedRecordName = m_recordFolder + name;
    TCurrentUser::Instance().SetRecordName(m_storedRecordName);
    RecordTo(url, name);
}

void TVideoDisplayDialog::RecordTo(const std::string& url, const std::string& name)
{
    m_publisher.Start(url, int(PublishMode::VideoAndAudio), m_recordFolder, name, false, m_videoDevice, m_audioDevice);
}

void TVideoDisplayDialog::StoreDeviceNames(bool camera, bool microphone)
{
    // No device at all leaves the stored choice for when it comes back.
    std::shared_ptr<ICaptureSettings> settings = CaptureSettings();
    const std::string& video = m_videoDevice.friendlyName;
    const std::string& mic = m_audioDevice.friendlyName;
    if (camera && !video.empty() && settings->GetCurrentVideoName() != video)
        settings->SaveCurrentVideoName(video);
    if (microphone && !mic.empty() && settings->GetCurrentMicName() != mic)
        settings->SaveCurrentMicName(mic);
}

void TVideoDisplayDialog::StartClass()
{
    StopMedia();
    ResolveDevices();
    TRoomSession& session = TRoomSession::Instance();
    const std::string url = session.OwnStreamUrlHost1().value_or(std::string());
    const bool recording = session.Mode == 1 || session.Mode == 3;
    const bool teacherLive = session.Role == 1 && session.Mode == 0;
    int message = 0;
    if (recording || teacherLive) {
        const bool camera = teacherLive && session.RoomKind == 0 && m_noCourseware == 1;
        if (camera)
            m_publisher.SetDesktopSource(false);
        else
            UseDisplayAreaAsVideo();
        m_publisher.SetUrl(url.c_str());
        OpenCamera();
        StartPreview();
        if (recording) {
            StartRecording(url);
        } else {
            StartPublisher(url, camera, int(PublishMode::VideoAndAudio));
            message = session.RoomKind == 1 ? 35 : (camera ? 46 : 49);
        }
        if (message != 0)
            SendSpeakerControl(message);
        StoreDeviceNames(true, true);
    }
    if (teacherLive) {
        RoomLinks().journal(session.RoomKind == 0 ? JournalCall::LecturerEnterClassSchedule
                                                  : JournalCall::LecturerEnterClassLesson);
    }
    m_classStarted = 1;
    // A new start reopens failed players again.
    m_closing = 0;
}

void TVideoDisplayDialog::StopMedia()
{
    m_closing = 1;
    m_publisher.Stop();
    m_preview.Stop();
    m_camera.Camera()->Close();
    m_firstPlayer.Close();
    m_secondPlayer.Close();
    m_classStarted = 0;
}

void TVideoDisplayDialog::OpenFirstStream(const std::string& url, CWnd* renderWindow)
{
    m_firstStreamUrl = url;
    m_firstPlayer.Close();
    m_firstPlayer.m_renderWindow = renderWindow;
    m_firstPlayer.Open(StringToWide(url), this);
}

void TVideoDisplayDialog::OpenSecondStream(const std::string& url)
{
    m_secondStreamUrl = url;
    m_secondPlayer.Close();
    m_secondPlayer.m_renderWindow = nullptr;
    m_secondPlayer.Open(StringToWide(url), this);
}

void TVideoDisplayDialog::SendSpeakerControl(int msgtype, const std::string& studentId)
{
    TRoomSession& session = TRoomSession::Instance();
    const std::string speakUrl = session.OwnStreamUrlHost2().value_or(std::string());
    const std::string text = inclass::MakeSpeakerControl(msgtype, session, speakUrl, studentId);
    if (text.empty())
        return;
    if (msgtype == 35 || msgtype == 46 || msgtype == 48 || msgtype == 49)
        TRoomStateCache::Instance().SetSpeakerMessage(text);
    RoomLinks().sendRoomMessage(msgtype, session.GetRoomID(), text);
}

LRESULT TVideoDisplayDialog::OnSetMicVolume(WPARAM wParam, LPARAM lParam)
{
    if (m_publisher.MicrophoneRunning() && lParam != 0)
        m_publisher.Microphone().SetInputLevel(double(wParam) / double(lParam));
    return 0;
}

LRESULT TVideoDisplayDialog::OnSetSpeakerVolume(WPARAM wParam, LPARAM lParam)
{
    if (lParam == 0)
        return 0;
    const double volume = double(wParam) / double(lParam);
    for (TPlayer* player : {&m_firstPlayer, &m_secondPlayer}) {
        if (player->PlayHandle() != 0)
            TPlayLibrary::LivePlay().setVolume(player->PlayHandle(), volume);
    }
    return 0;
}

LRESULT TVideoDisplayDialog::OnPlayerFailed(WPARAM wParam, LPARAM lParam)
{
    if (m_closing == 1)
        return 0;
    TPlayer* player = reinterpret_cast<TPlayer*>(wParam);
    const bool first = player == &m_firstPlayer;
    TPlayer& target = first ? m_firstPlayer : m_secondPlayer;
    // A report from a stream closed or reopened since is about nothing that plays now.
    if (int(lParam) != target.PlayHandle())
        return 0;
    ReopenPlayer(first);
    return 0;
}

void TVideoDisplayDialog::ReopenPlayer(bool first)
{
    if (first)
        m_firstPlayer.Open(StringToWide(m_firstStreamUrl), this);
    else
        m_secondPlayer.Open(StringToWide(m_secondStreamUrl), this);
}

LRESULT TVideoDisplayDialog::OnPlayerState(WPARAM, LPARAM) { return 0; }

LRESULT TVideoDisplayDialog::OnRepaintVideo(WPARAM, LPARAM)
{
    Invalidate(TRUE);
    UpdateWindow();
    return 1;
}

void TVideoDisplayDialog::OnPaint()
{
    CPaintDC dc(this);
    FillClient(*this, dc, m_highlight ? kHighlightColour : kPlainColour);
    PaintTeacherAway(dc);
}

void TVideoDisplayDialog::PaintTeacherAway(CDC& dc)
{
    if (TRoomSession::Instance().Role != 0 || m_teacherAway != 1 || m_teacherAwayImage.IsNull())
        return;
    CRect client;
    GetClientRect(&client);
    m_teacherAwayImage.Draw(&dc, client.Width() / 4, (client.top + client.bottom) / 2 - 100);
}

void TVideoDisplayDialog::OnMouseMove(UINT flags, CPoint point)
{
    if (m_mouseTracking == 0) {
        TRACKMOUSEEVENT request;
        request.dwFlags = TME_HOVER | TME_LEAVE;
        request.hwndTrack = m_hWnd;
        request.dwHoverTime = 0;
        m_mouseTracking = TrackMouseEvent(&request);
    }
    CRect client;
    GetClientRect(&client);
    client.bottom -= 5;
    if (client.PtInRect(point) && m_videoBox != nullptr && m_videoBox->m_display != nullptr) {
        m_videoBox->m_display->m_toolBarFlag = 1;
        m_videoBox->m_display->ShowToolBar(true);
    }
    CDialogEx::OnMouseMove(flags, point);
}

void TVideoDisplayDialog::OnMouseLeave()
{
    m_mouseTracking = 0;
    CDialogEx::OnMouseLeave();
}

void TVideoDisplayDialog::OnClose()
{
    m_closing = 1;
    CDialogEx::OnClose();
}

void TVideoDisplayDialog::OnDestroy()
{
    CDialogEx::OnDestroy();
    m_closing = 1;
    if (m_destroyed)
        return;
    m_destroyed = true;
    UnregisterMessageHandler();
    m_publisher.Stop();
    m_secondPlayer.Close();
    m_firstPlayer.Close();
    m_preview.Stop();
    m_camera.Camera()->Close();
    StopMedia();

    TRoomSession& session = TRoomSession::Instance();
    if (session.ClassEnded == 1) {
        if (session.Role == 1 && session.Mode == 0)
            SendSpeakerControl(36);
        if (!m_speakingStudentId.empty())
            SendSpeakerControl(43, m_speakingStudentId);
        if (session.Role == 1 && session.Mode == 0)
            RoomLinks().journal(session.RoomKind == 0 ? JournalCall::LecturerLeaveClassSchedule
                                                      : JournalCall::LecturerLeaveClassLesson);
        else if (session.Role == 0 && session.Mode == 2)
            RoomLinks().journal(JournalCall::StudentLeaveClassLesson);
    } else if (session.Role == 1 && session.Mode != 1 && session.Mode != 3) {
        SendSpeakerControl(52);
    }
}
