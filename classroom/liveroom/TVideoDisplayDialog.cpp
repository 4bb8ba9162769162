/*
 * Turns the room's speaker-control messages into media actions for the video pane, and owns that
 * pane's camera, preview, publisher and two players. The handler is registered with the chat
 * client for each type in kSpeakerControlTypes. Its inbox takes incoming text and later drains it
 * into Handle, which parses the JSON, drops messages for other rooms, maps MType/MMType to a Step
 * and calls the pane's reactions. StartClass resolves devices, opens the camera and preview, then
 * records or publishes and announces the start; StopMedia and OnDestroy undo this. Player failures
 * come back as WM_PLAYER_FAILED and reopen the stored URL unless m_closing is 1.
 */
#include "classroom/liveroom/TVideoDisplayDialog.h"

#include "Capture/devices/CaptureSettings.h"
#include "Capture/devices/DeviceSets.h"
#include "Capture/flv/FlvFileWriter.h"
#include "Capture/devices/TestVedioAndAudio.h"
#include "classroom/liveroom/TPlayDispalyDialog.h"
#include "im/inclass/InClassJson.h"
#include "im/inclass/SpeakerControl.h"
#include "im/inclass/TRoomStateCache.h"
#include "im/xmpp/CXMPPClient.h"
#include "runtime/Log.h"
#include "runtime/Registry.h"
#include "runtime/StringUtil.h"
#include "services/storage/TCurrentUser.h"
#include "services/storage/TRoomSession.h"
#include "ui/core/Kit.h"
#include "ui/core/Services.h"

#include <algorithm>
#include <optional>

namespace {
constexpr const char* kTag = "liveroom";
// Key under which OnInitDialog registers the pane in the named-object registry; the destructor
// unregisters it under the same key.
constexpr const char* kPaneName = "TVideoDisplayDialog";
// OnPaint fills with this colour while m_highlight is set, and with kPlainColour otherwise.
constexpr COLORREF kHighlightColour = RGB(34, 58, 100);
constexpr COLORREF kPlainColour = RGB(34, 58, 82);
} // namespace

// Registration and unregistration both walk this one array, so every type registered is also
// unregistered.
const unsigned char kSpeakerControlTypes[14] = {35, 36, 37, 38, 39, 40, 42, 43, 46, 47, 48, 49, 50, 52};

// ---- the speaker-control handler ---------------------------------------------------------------

namespace {

// One reaction per row group: both handler names map to Handler, and several names are recognised
// only so that they are ignored.
enum class Step {
    TeacherBegin,
    TeacherEnd,
    TeacherPause,
    NoPeopleBegin,
    NoPeopleEnd,
    StudentBegin,
    StudentEnd,
    Handler,
    SeeStudent,
    ListenStudent,
    ToVip,
    ToVipVoiceOnly,
    VipNoLesson,
};

struct StepRow {
    const char* name;
    // Each row is also tested against MType by its name.
    bool byMMType; // also taken when "MMType" reads as this name
    Step step;
};

// First match wins.
constexpr StepRow kSteps[] = {
    {"TEACHER_BEGIN_SPEAKER", true, Step::TeacherBegin},
    {"TEACHER_END_SPEAKER", true, Step::TeacherEnd},
    {"TEACHER_PAUSE_SPEAKER", true, Step::TeacherPause},
    {"STUDENT_BEGIN_NO_PEOPLE_SPEAKER", true, Step::NoPeopleBegin},
    {"STUDENT_END_NO_PEOPLE_SPEAKER", false, Step::NoPeopleEnd},
    {"STUDENT_BEGIN_SPEAKER", true, Step::StudentBegin},
    {"STUDENT_END_SPEAKER", true, Step::StudentEnd},
    {"STUDENT_BEGIN_HANDLER", false, Step::Handler},
    {"STUDENT_END_HANDLER", false, Step::Handler},
    {"TEACHER_TO_SEE_STUDENT", false, Step::SeeStudent},
    {"TEACHER_TO_LISTEN_STUDENT", false, Step::ListenStudent},
    {"TEACHER_BEGIN_SPEAKER_TO_VIP", false, Step::ToVip},
    {"TEACHER_BEGIN_SPEAKER_TO_VIP_TO_DISPLAY_ONLY_VOICE", false, Step::ToVipVoiceOnly},
    {"VIP_STUDENT_BEGIN_NO_LESSON", false, Step::VipNoLesson},
};

// Walks the rows in order. A row matches when MType equals its name, or, for byMMType rows, when
// MMType does. The "42" test runs at the NoPeopleBegin row, so it is reached only after the first
// three rows fail. Example: MType "STUDENT_END_SPEAKER" with MMType "42" yields NoPeopleBegin,
// because that row comes before StudentEnd. MType "TEACHER_BEGIN_SPEAKER" with MMType "42" still
// yields TeacherBegin.
std::optional<Step> FindStep(const std::string& mtype, const std::string& mmtype)
{
    for (const StepRow& row : kSteps) {
        if (mtype == row.name || (row.byMMType && mmtype == row.name))
            return row.step;
        // The no-people start also answers to the number of a student's floor.
        if (row.step == Step::NoPeopleBegin && mmtype == "42")
            return row.step;
    }
    // No row matched, so Handle drops the message.
    return std::nullopt;
}

// Role 0 in mode 2. This gates the enter/leave journal calls, the notices and all student
// publishing.
bool IsLiveStudent(const TRoomSession& session) { return session.Role == 0 && session.Mode == 2; }

} // namespace

// The inbox gets the pane's window handle, so the pane's window must already exist.
// RegisterMessageHandler is called from OnInitDialog after the base class has created it. The
// wake-up callback drains every queued entry into Handle.
TIMMessageEventHandler::TIMMessageEventHandler(TVideoDisplayDialog* pane)
    : m_pane(pane)
{
    m_inbox = std::make_unique<inclass::HandlerInbox>(pane->m_hWnd, [this] {
        m_inbox->Drain([this](const inclass::HandlerInbox::Entry& entry) { Handle(entry.text, entry.origin); });
    });
}

TIMMessageEventHandler::~TIMMessageEventHandler() = default;

void TIMMessageEventHandler::OnMessage(std::string msg, const ImMessageOrigin& origin)
{
    // Push fails once Close has run. The message is then only logged and lost.
    if (!m_inbox->Push(std::move(msg), origin))
        LOG_INFO(kTag, "speaker control of msgtype %d dropped: the pane is closing", origin.msgtype);
}

// After this, OnMessage drops whatever still arrives.
void TIMMessageEventHandler::Close() { m_inbox->Close(); }

void TIMMessageEventHandler::ReportEnter()
{
    const TRoomSession& session = TRoomSession::Instance();
    // Reports only once; TeacherPause clears m_enterReported so that the next start reports again.
    if (!IsLiveStudent(session) || m_enterReported != 0)
        return;
    m_enterReported = 1;
    // The journal call depends on the room kind: 0 is the schedule entry, anything else is the
    // lesson entry.
    RoomLinks().journal(session.RoomKind == 0 ? JournalCall::StudentEnterClassSchedule
                                              : JournalCall::StudentEnterClassLesson);
}

void TIMMessageEventHandler::TeacherBack()
{
    // Clearing the flag and repainting removes the image drawn by PaintTeacherAway.
    m_pane->m_teacherAway = 0;
    m_pane->PostMessage(WM_REPAINT_VIDEO, 0, 0);
}

// The message box is modal, so other messages can be handled while it is open.
bool TIMMessageEventHandler::Notice(const wchar_t* text)
{
    // The weak copy is taken before the box opens. If m_alive's object is gone when the box
    // closes, this returns false, and callers must return without touching the handler or the
    // pane.
    std::weak_ptr<int> alive = m_alive;
    melno::ui::DialogService::ShowMessageBox({nullptr, text, L"下课通知", MB_OK});
    return !alive.expired();
}

inclass::FloorEndRights TIMMessageEventHandler::FloorRights(const std::string& namedUser,
                                                               const ImMessageOrigin& origin) const
{
    // The rights depend on the named user, the pane's current speaking student, the message origin
    // and the session.
    return inclass::FloorEndRightsFor(namedUser, m_pane->m_speakingStudentId, origin, TRoomSession::Instance());
}

void TIMMessageEventHandler::Handle(const std::string& msg, const ImMessageOrigin& origin)
{
    // Empty text or a handler without a pane does nothing.
    if (msg.empty() || m_pane == nullptr)
        return;
    const std::optional<Json::Value> parsed = inclass::ParseJsonObject(msg);
    // Text that does not parse as a JSON object is ignored.
    if (!parsed)
        return;
    const Json::Value& object = *parsed;
    // Every field reads as text; a value of another type (array, object) reads as empty text.
    auto field = [&](const char* key) { return inclass::JsonToText(object[key]).value_or(std::string()); };
    const std::string roomId = field("RoomID");
    const std::string userId = field("UserID");
    const std::string speakUrl = field("SpeakUrl");
    const std::string mmtype = field("MMType");
    const std::string mtype = field("MType");

    TRoomSession& session = TRoomSession::Instance();
    // A message without a room ID, or for another room, is ignored.
    if (roomId.empty() || roomId != session.GetRoomID())
        return;
    const std::optional<Step> step = FindStep(mtype, mmtype);
    if (!step)
        return;
    const bool teacher = session.Role == 1;
    // Own is true when the message names this user; StudentBegin and StudentEnd branch on it.
    const bool own = userId == session.GetUserID();
    TVideoDisplayDialog& pane = *m_pane;

    switch (*step) {
    case Step::TeacherBegin:
        // Teachers ignore their own start. For students, a start clears the away picture.
        if (teacher)
            return;
        TeacherBack();
        // After a pause the group room's lecturer plays again.
        if (IsLiveStudent(session) && session.RoomKind == 1 && pane.FirstPlayer().PlayHandle() == 0)
            pane.PlayLecturer();
        ReportEnter();
        return;
    case Step::TeacherEnd:
        if (teacher)
            return;
        // Only a live student sees the notice and reports leaving. Other roles go straight to
        // closing.
        if (IsLiveStudent(session)) {
            // The handler died while the notice was open: nothing more may be touched.
            if (!Notice(L"老师已经下课"))
                return;
            pane.ReportStudentLeave();
        }
        // Set before the close is posted, so player failures during shutdown are not reopened.
        pane.m_closing = 1;
        if (CWnd* frame = pane.RoomFrame())
            frame->PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
    case Step::TeacherPause:
        if (teacher)
            return;
        // Stops the teacher's stream. The students' own publishing is left as it is.
        pane.CloseFirstPlayer();
        // The teacher's next start acts again, replayed or not.
        m_onceToVip = m_onceNoLesson = m_onceVoiceOnly = 0;
        m_enterReported = 0;
        // A live student sees the notice first and stops there if the handler died while it was
        // open.
        if (IsLiveStudent(session) && !Notice(L"老师已经暂时离开"))
            return;
        // The own camera's picture would cover the notice in the pane; the next start shows it again.
        pane.StopPreview();
        // Together with the posted repaint, this makes OnPaint draw the away image.
        pane.m_teacherAway = 1;
        pane.PostMessage(WM_REPAINT_VIDEO, 0, 0);
        return;
    case Step::NoPeopleBegin: {
        // Schedule rooms (kind 0) ignore floor messages; StudentBegin and StudentEnd use the same
        // guard.
        if (session.RoomKind == 0)
            return;
        const inclass::FloorEndRights rights = FloorRights(userId, origin);
        if (rights.closeVoice)
            pane.CloseSecondPlayer();
        // Teachers never stop their own publisher on a student's floor end.
        if (!teacher && rights.stopPublishing)
            pane.StopPublisher();
        return;
    }
    // Recognised so that FindStep returns a step, but nothing is done.
    case Step::NoPeopleEnd:
    case Step::Handler:
        return;
    case Step::StudentBegin:
        if (session.RoomKind == 0)
            return;
        // Stored before acting, so a later floor end and OnDestroy know who speaks.
        pane.m_speakingStudentId = userId;
        if (own)
            pane.StudentStartSpeaking(field("SendUrl"));
        else if (!(teacher && (session.Mode == 1 || session.Mode == 3)))
            pane.OpenSecondStream(speakUrl);
        return;
    case Step::StudentEnd: {
        if (session.RoomKind == 0)
            return;
        const inclass::FloorEndRights rights = FloorRights(userId, origin);
        // The speaker stops publishing, while listeners close the second player, each only when
        // the rights allow it.
        if (own) {
            if (rights.stopPublishing)
                pane.StopPublisher();
        } else if (rights.closeVoice) {
            pane.CloseSecondPlayer();
        }
        return;
    }
    case Step::SeeStudent:
        // m_noCourseware starts at whatever the header sets and is set to 0 by OnCoursewareReady.
        // SeeStudent acts only without courseware, and ListenStudent only with it.
        if (teacher && pane.m_noCourseware == 1)
            pane.SeeStudent(speakUrl);
        return;
    case Step::ListenStudent:
        if (teacher && pane.m_noCourseware == 0)
            pane.ListenToStudent(speakUrl);
        return;
    case Step::ToVip:
    case Step::ToVipVoiceOnly:
    case Step::VipNoLesson: {
        // The reference binds to the member for this step, so setting once marks the member. Each
        // of the three reactions then runs at most once until TeacherPause clears them.
        unsigned char& once = *step == Step::ToVip ? m_onceToVip
                              : *step == Step::ToVipVoiceOnly ? m_onceVoiceOnly
                                                              : m_onceNoLesson;
        if (teacher || once != 0)
            return;
        once = 1;
        TeacherBack();
        // Only schedule rooms report entering here. Group rooms report on TeacherBegin.
        if (session.RoomKind == 0)
            ReportEnter();
        if (*step == Step::ToVip)
            pane.OnTeacherToVip(speakUrl);
        else if (*step == Step::ToVipVoiceOnly)
            pane.OnTeacherVoiceOnly(speakUrl);
        else
            pane.OnVipNoLesson(speakUrl);
        return;
    }
    }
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
    // The record folder is created when the pane is built, before any recording can start.
    CreateDirectoriesForPath(m_recordFolder.c_str());
    // The publisher reports recorded seconds, and these are passed on to the room links.
    m_publisher.onRecordingLength = [](std::int64_t seconds) { RoomLinks().recordingLength(seconds); };
}

TVideoDisplayDialog::~TVideoDisplayDialog()
{
    // StopMedia sets m_closing first, so failures reported while the players close are not
    // reopened.
    StopMedia();
    m_closing = 1;
    // The registry entry and the handler go after the media, so nothing can reach the pane through
    // them afterwards.
    NamedObjectRegistry::Instance().Unregister(kPaneName);
    UnregisterMessageHandler();
    m_firstPlayer.Close();
    m_secondPlayer.Close();
}

BOOL TVideoDisplayDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    GetClientRect(&m_clientRect);
    // Registered only now: the handler's inbox needs the window handle created by the base class.
    RegisterMessageHandler();
    NamedObjectRegistry::Instance().Register<TVideoDisplayDialog>(this, kPaneName);
    TRoomSession& session = TRoomSession::Instance();
    // A live student in a group room plays the lecturer at once, into the pane itself.
    if (session.Role == 0 && session.Mode == 2 && session.RoomKind == 1)
        PlayLecturer();
    // Load returns 0 on success. Premultiplying the alpha lets Draw blend the transparent image.
    if (m_teacherAwayImage.Load(melno::ui::FromUtf8(GetAppDirectory() + "Skin/TeacherLeave.png")) == 0)
        PremultiplyAlpha(&m_teacherAwayImage);
    return TRUE;
}

void TVideoDisplayDialog::RegisterMessageHandler()
{
    // Calling this twice leaves the first handler in place.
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
    // Unregistered from every type before deletion, so the chat client holds no pointer to a
    // deleted handler.
    for (unsigned char type : kSpeakerControlTypes)
        CXMPPClient::Instance().UnregisterHandler(m_handler, type);
    // What is still queued is dropped with the handler.
    m_handler->Close();
    delete m_handler;
    m_handler = nullptr;
}

CWnd* TVideoDisplayDialog::DisplayArea() const
{
    // Null when the box, its display area or the area's window is missing. Every use of the area
    // goes through this check.
    if (m_videoBox == nullptr || m_videoBox->m_display == nullptr || m_videoBox->m_display->m_hWnd == nullptr)
        return nullptr;
    return m_videoBox->m_display;
}

void TVideoDisplayDialog::ResolveDevices()
{
    std::shared_ptr<ICaptureSettings> settings = CaptureSettings();
    // Read before enumerating, so the stored choice is compared against the fresh device list.
    const std::string storedVideo = settings->GetCurrentVideoName();
    const std::string storedMic = settings->GetCurrentMicName();
    GlobalCameraSet().Enumerate();
    GlobalMicrophoneSet().Enumerate();
    // The desktop pseudo-camera is no camera to open.
    std::vector<TVideoDevice> cameras = GlobalCameraSet().Entries();
    std::erase_if(cameras, [](const TVideoDevice& d) { return d.friendlyName == kDesktopCaptureDeviceName; });

    // Example: stored "Cam A" is unplugged and the list is the desktop pseudo-camera plus "Cam B";
    // the desktop entry is removed, so "Cam B" is chosen. An empty list leaves the name empty.
    std::string videoName;
    if (std::any_of(cameras.begin(), cameras.end(), [&](const TVideoDevice& d) { return d.friendlyName == storedVideo; }))
        videoName = storedVideo;
    else if (!cameras.empty())
        videoName = cameras.front().friendlyName;
    std::string micName = storedMic;
    // A stored microphone that is not found, or no stored one, falls back to the stereo mix device
    // name.
    if (FindAudioInputDeviceByName(storedMic).index < 0 || storedMic.empty())
        micName = FindStereoMixDeviceName();

    // An empty name gives a default-constructed device, which OpenCamera treats as no chosen
    // camera.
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
    // Closed before the loop, so each attempt starts from a closed camera.
    camera->Close();
    // The chosen camera failed: keep the first camera that opens.
    for (const TVideoDevice& device : GlobalCameraSet().Entries()) {
        // The failed camera is not tried again.
        if (device.friendlyName == kDesktopCaptureDeviceName || device.friendlyName == m_videoDevice.friendlyName)
            continue;
        if (camera->OpenByName(device.friendlyName, false, device.width, device.height)) {
            // The camera that opened becomes the current device, so StartPublisher and
            // StoreDeviceNames use it.
            m_videoDevice = device;
            camera->Start();
            return;
        }
        camera->Close();
    }
    // The camera stays closed. StartPreview then does nothing, and StartPublisher adds no encoder
    // output.
    LOG_WARN(kTag, "no camera opens; the class goes on without one");
}

void TVideoDisplayDialog::StartPreview()
{
    TUSBCameraCapture* camera = m_camera.Camera();
    // Stopped first, so a second call does not leave an earlier preview running. Without an open
    // camera, no preview is left running.
    m_preview.Stop();
    if (!camera->IsOpened())
        return;
    camera->AddOutput(&m_preview);
    // The preview renders into the pane's own window.
    m_preview.SetWindow(m_hWnd);
    m_preview.SetSource(camera);
    m_preview.Start();
}

void TVideoDisplayDialog::StartPublisher(const std::string& url, bool camera, int mode)
{
    // In audio mode, and when the camera is not the source, the source chosen earlier stays (the
    // display area for teachers).
    if (mode != int(PublishMode::Audio)) {
        if (camera) {
            m_publisher.SetDesktopSource(false);
            m_publisher.Desktop().SetVideo(m_videoDevice);
            // Camera frames reach the encoder only if the camera is open; otherwise the publisher
            // starts without them.
            if (m_camera.Camera()->IsOpened())
                m_camera.Camera()->AddOutput(&m_publisher.VideoEncoder());
        }
    }
    // Starts with an empty folder and name, unlike RecordTo, which passes both.
    m_publisher.Start(url, mode, {}, {}, true, m_videoDevice, m_audioDevice);
}

void TVideoDisplayDialog::DetachCameraFromPublisher()
{
    // Camera frames stop reaching the encoder; the camera and its preview keep running.
    m_camera.Camera()->RemoveOutput(&m_publisher.VideoEncoder());
}

void TVideoDisplayDialog::UseDisplayAreaAsVideo()
{
    m_publisher.SetDesktopSource(true);
    // Captures one window's rectangle on screen, as set by UpdateCaptureRect.
    m_publisher.Desktop().SetSourceMode(int(DesktopSource::OneWindow));
    UpdateCaptureRect();
}

void TVideoDisplayDialog::UpdateCaptureRect()
{
    CWnd* area = DisplayArea();
    if (area == nullptr)
        return;
    CRect rect;
    // Screen coordinates at the time of the call. If the area moves later, the rectangle does not
    // follow unless this is called again.
    area->GetWindowRect(&rect);
    m_publisher.Desktop().SetSourceRect({rect.left, rect.top, rect.right, rect.bottom});
}

std::string TVideoDisplayDialog::RecordingName() const
{
    // Example: the stored full path is "<folder>Course" and the user's pending name equals it, so
    // the part after the last '/' is returned: "Course". With no '/', npos + 1 is 0 and the whole
    // name is returned.
    const std::string pending = TCurrentUser::Instance().RecordName();
    if (pending.empty())
        return m_recordBaseName;
    if (!m_storedRecordName.empty() && pending == m_storedRecordName)
        return pending.substr(pending.find_last_of('/') + 1);
    // A pending name that is not a plain file name is replaced by "Course".
    return FlvFileWriter::IsPlainFileName(pending) ? pending : "Course";
}

void TVideoDisplayDialog::StartRecording(const std::string& url)
{
    const std::string name = RecordingName();
    RoomLinks().recordingStarted(m_recordFolder, name);
    // The full path is stored and given to the user, so the next RecordingName call takes the
    // second branch and reuses the same name.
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
    // A camera name is saved only when asked, when one is chosen and when it differs from the
    // stored name.
    if (camera && !video.empty() && settings->GetCurrentVideoName() != video)
        settings->SaveCurrentVideoName(video);
    // Nor does a monitor of the speakers, used where no other input is listed, replace a saved
    // microphone that is not plugged in now.
    const std::string storedMic = settings->GetCurrentMicName();
    // Example: the saved microphone is unplugged and the stereo mix monitor stands in. The monitor
    // is not saved, so the microphone is chosen again once it returns.
    const bool monitorOverMicrophone =
        m_audioDevice.monitor && !storedMic.empty() && !FindAudioInputDeviceByName(storedMic).monitor;
    if (microphone && !mic.empty() && storedMic != mic && !monitorOverMicrophone)
        settings->SaveCurrentMicName(mic);
}

void TVideoDisplayDialog::StartClass()
{
    // Clears anything from an earlier start; this also sets m_closing until the end of this
    // method.
    StopMedia();
    ResolveDevices();
    TRoomSession& session = TRoomSession::Instance();
    const std::string url = session.OwnStreamUrlHost1().value_or(std::string());
    // Recording modes 1 and 3 record, while a teacher in mode 0 publishes live. Any other session
    // only marks the class as started.
    const bool recording = session.Mode == 1 || session.Mode == 3;
    const bool teacherLive = session.Role == 1 && session.Mode == 0;
    int message = 0;
    if (recording || teacherLive) {
        // The camera is the source only for a live teacher in a schedule room with no courseware.
        // Otherwise the display area is captured.
        const bool camera = teacherLive && session.RoomKind == 0 && m_noCourseware == 1;
        if (camera)
            m_publisher.SetDesktopSource(false);
        else
            UseDisplayAreaAsVideo();
        m_publisher.SetUrl(url.c_str());
        OpenCamera();
        StartPreview();
        // Recording sends no speaker control. A live teacher sends 35 in group rooms, and 46 or 49
        // depending on the source.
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
    // Set last, so the first publish on OnCoursewareReady waits for a started class.
    m_classStarted = 1;
    // A new start reopens failed players again.
    m_closing = 0;
}

void TVideoDisplayDialog::StopMedia()
{
    // Set first, so failure reports that arrive during the stop are ignored.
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
    // The URL is kept so that ReopenPlayer can reopen the same stream after a failure.
    m_firstStreamUrl = url;
    m_firstPlayer.Close();
    // The render window is set between Close and Open, so the new stream uses it; null for the
    // second player.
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
    // The text is built from the host-2 stream URL. Empty text means nothing is sent and nothing
    // is cached.
    const std::string speakUrl = session.OwnStreamUrlHost2().value_or(std::string());
    const std::string text = inclass::MakeSpeakerControl(msgtype, session, speakUrl, studentId);
    if (text.empty())
        return;
    // Only these four types are cached in the room-state cache.
    if (msgtype == 35 || msgtype == 46 || msgtype == 48 || msgtype == 49)
        TRoomStateCache::Instance().SetSpeakerMessage(text);
    RoomLinks().sendRoomMessage(msgtype, session.GetRoomID(), text);
}

LRESULT TVideoDisplayDialog::OnSetMicVolume(WPARAM wParam, LPARAM lParam)
{
    // The level is the ratio of the two values. Example: 30 and 100 give 0.3. A zero denominator,
    // or a microphone that is not running, changes nothing.
    if (m_publisher.MicrophoneRunning() && lParam != 0)
        m_publisher.Microphone().SetInputLevel(double(wParam) / double(lParam));
    return 0;
}

LRESULT TVideoDisplayDialog::OnSetSpeakerVolume(WPARAM wParam, LPARAM lParam)
{
    if (lParam == 0)
        return 0;
    const double volume = double(wParam) / double(lParam);
    // Only players with a play handle are changed.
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
    // Any player pointer other than the first is treated as the second.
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
    // Reopens without closing first. The render window stays as the last
    // OpenFirstStream/OpenSecondStream set it.
    if (first)
        m_firstPlayer.Open(StringToWide(m_firstStreamUrl), this);
    else
        m_secondPlayer.Open(StringToWide(m_secondStreamUrl), this);
}

LRESULT TVideoDisplayDialog::OnPlayerState(WPARAM, LPARAM) { return 0; }

LRESULT TVideoDisplayDialog::OnRepaintVideo(WPARAM, LPARAM)
{
    // Erases as well, and UpdateWindow paints at once instead of waiting for the queue.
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
    // Only students (role 0) with the away flag at 1 and a loaded image see it.
    if (TRoomSession::Instance().Role != 0 || m_teacherAway != 1 || m_teacherAwayImage.IsNull())
        return;
    CRect client;
    GetClientRect(&client);
    // Example: a 400 x 300 client area draws the image at x 100, y 50 (centre 150 less 100).
    m_teacherAwayImage.Draw(&dc, client.Width() / 4, (client.top + client.bottom) / 2 - 100);
}

void TVideoDisplayDialog::OnMouseMove(UINT flags, CPoint point)
{
    if (m_mouseTracking == 0) {
        TRACKMOUSEEVENT request;
        request.dwFlags = TME_HOVER | TME_LEAVE;
        request.hwndTrack = m_hWnd;
        request.dwHoverTime = 0;
        // TrackMouseEvent returns nonzero on success, so tracking is not requested again until
        // OnMouseLeave clears the flag.
        m_mouseTracking = TrackMouseEvent(&request);
    }
    CRect client;
    GetClientRect(&client);
    // The bottom 5 pixels are left out. Example: with a client height of 200, y up to 194 shows
    // the tool bar and y 195 to 199 goes to the box.
    client.bottom -= 5;
    if (client.PtInRect(point) && m_videoBox != nullptr && m_videoBox->m_display != nullptr) {
        // The flag is set before the call, so ShowToolBar shows the bar.
        m_videoBox->m_display->m_toolBarFlag = 1;
        m_videoBox->m_display->ShowToolBar(true);
    } else if (m_videoBox != nullptr && HasWindow(*m_videoBox)) {
        // The pane covers its box: the box's own bottom band hears the moves there.
        CPoint inBox = point;
        ClientToScreen(&inBox);
        // Converted through screen coordinates into the box's client space before forwarding.
        m_videoBox->ScreenToClient(&inBox);
        m_videoBox->SendMessage(WM_MOUSEMOVE, flags, MAKELPARAM(inBox.x, inBox.y));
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
    // The base handler runs first; m_destroyed makes the teardown run only once.
    CDialogEx::OnDestroy();
    m_closing = 1;
    if (m_destroyed)
        return;
    m_destroyed = true;
    // The handler goes first, so no queued message drains into a pane being torn down.
    UnregisterMessageHandler();
    m_publisher.Stop();
    m_secondPlayer.Close();
    m_firstPlayer.Close();
    m_preview.Stop();
    m_camera.Camera()->Close();
    // StopMedia repeats the stops above and resets m_classStarted.
    StopMedia();

    TRoomSession& session = TRoomSession::Instance();
    // After the class ends, a live teacher sends 36 and any known speaker's floor is ended with
    // 43. Otherwise a teacher outside recording modes 1 and 3 sends 52.
    if (session.ClassEnded == 1) {
        if (session.Role == 1 && session.Mode == 0)
            SendSpeakerControl(36);
        // A student ends only its own floor: the room drops a student's 43 for anyone else.
        if (!m_speakingStudentId.empty() && (session.Role != 0 || m_speakingStudentId == session.GetUserID()))
            SendSpeakerControl(43, m_speakingStudentId);
        if (session.Role == 1 && session.Mode == 0)
            RoomLinks().journal(session.RoomKind == 0 ? JournalCall::LecturerLeaveClassSchedule
                                                      : JournalCall::LecturerLeaveClassLesson);
        else if (session.Role == 0 && session.Mode == 2)
            ReportStudentLeave();
    } else if (session.Role == 1 && session.Mode != 1 && session.Mode != 3) {
        SendSpeakerControl(52);
    }
}

// ---- speaker-control reactions -----------------------------------------------------------------

void TVideoDisplayDialog::PlayLecturer()
{
    // Nothing happens without a lecturer URL. The stream renders into the pane itself.
    if (auto url = TRoomSession::Instance().LecturerStreamUrlHost2())
        OpenFirstStream(*url, this);
}

void TVideoDisplayDialog::ReportStudentLeave()
{
    // Reported at most once per pane.
    if (m_leaveReported != 0)
        return;
    m_leaveReported = 1;
    RoomLinks().journal(JournalCall::StudentLeaveClassLesson);
}

CWnd* TVideoDisplayDialog::RoomFrame() const
{
    CWnd* area = DisplayArea();
    if (area == nullptr)
        return nullptr;
    TPlayDispalyDialog* display = m_videoBox->m_display;
    // m_frame2 is preferred once it is set. Otherwise the display area's parent window is used.
    if (display->m_frame2 != nullptr)
        return display->m_frame2;
    return display->GetParent();
}

CWnd* TVideoDisplayDialog::CoursewareView() const
{
    if (DisplayArea() == nullptr)
        return nullptr;
    return m_videoBox->m_display->m_courseBox.View();
}

void TVideoDisplayDialog::OnCoursewareReady()
{
    // Set on every call, so the student handlers see courseware even after the first switch.
    m_noCourseware = 0;
    // Only the first call switches. A call before the class started still marks the switch, so a
    // later call does not republish.
    if (m_switchedToCourseware == 1)
        return;
    if (m_classStarted == 1) {
        // The camera stream stops, the display area is published instead and 48 announces it.
        CloseFirstPlayer();
        RepublishFromDisplay();
        SendSpeakerControl(48);
        if (CWnd* view = CoursewareView())
            view->Invalidate();
    }
    m_switchedToCourseware = 1;
}

void TVideoDisplayDialog::RepublishFromDisplay()
{
    TRoomSession& session = TRoomSession::Instance();
    // Only a live teacher in a schedule room republishes.
    if (session.Role != 1 || session.Mode != 0 || session.RoomKind != 0)
        return;
    const std::string url = session.OwnStreamUrlHost1().value_or(std::string());
    if (DisplayArea() == nullptr)
        return;
    UseDisplayAreaAsVideo();
    m_publisher.SetUrl(url.c_str());
    // The camera keeps running for the preview but no longer feeds the encoder.
    DetachCameraFromPublisher();
    StartPublisher(url, false, int(PublishMode::VideoAndAudio));
}

void TVideoDisplayDialog::StopPublisher() { m_publisher.Stop(); }

void TVideoDisplayDialog::StopPreview()
{
    // The camera pointer is checked before use.
    if (TUSBCameraCapture* camera = m_camera.Camera())
        camera->RemoveOutput(&m_preview);
    m_preview.Stop();
    // The last frame's surface goes too, so that the pane's own painting shows.
    m_preview.SetWindow(nullptr);
}

void TVideoDisplayDialog::StopCamera()
{
    // The encoder is detached before the camera closes. The publisher itself keeps running.
    DetachCameraFromPublisher();
    m_preview.Stop();
    m_camera.Camera()->Close();
}

void TVideoDisplayDialog::CheckMicrophones()
{
    TestVedioAndAudio check(m_hWnd);
    check.CheckMicrophones();
}

void TVideoDisplayDialog::SeeStudent(const std::string& address)
{
    CloseFirstPlayer();
    m_firstStreamUrl = address;
    // Without a courseware view, the URL is stored but nothing opens.
    if (CWnd* view = CoursewareView())
        OpenFirstStream(address, view);
}

void TVideoDisplayDialog::ListenToStudent(const std::string& address)
{
    CloseFirstPlayer();
    m_firstStreamUrl = address;
    // Opened with no render window.
    OpenFirstStream(address, nullptr);
}

void TVideoDisplayDialog::OnTeacherToVip(const std::string& address)
{
    m_firstStreamUrl = address;
    CloseFirstPlayer();
    if (CWnd* view = CoursewareView())
        OpenFirstStream(address, view);
    // The camera is published only for a live student in a schedule room, as PrepareStudentPublish
    // checks.
    PublishStudentCamera();
}

void TVideoDisplayDialog::OnTeacherVoiceOnly(const std::string& address)
{
    m_firstStreamUrl = address;
    CloseFirstPlayer();
    // The camera stops before the voice-only publish, so no picture is sent.
    StopCamera();
    PlayTeacherInCourseware(m_firstStreamUrl);
    PublishStudentVoice();
}

void TVideoDisplayDialog::OnVipNoLesson(const std::string& address)
{
    const TRoomSession& session = TRoomSession::Instance();
    // Only a live student in a schedule room reacts.
    if (!IsLiveStudent(session) || session.RoomKind != 0)
        return;
    StopCamera();
    CloseFirstPlayer();
    PlayTeacherInCourseware(address);
    PublishStudentVoice();
}

void TVideoDisplayDialog::PlayTeacherInCourseware(const std::string& address)
{
    m_firstStreamUrl = address;
    CWnd* view = CoursewareView();
    if (view == nullptr)
        return;
    // The display area needs the notice only after the stream really plays in its view.
    OpenFirstStream(address, view);
    // Same thread: the display area takes the notice at once.
    m_videoBox->m_display->SendMessage(WM_COURSEWARE_STREAM, 0, 0);
}

std::optional<std::string> TVideoDisplayDialog::PrepareStudentPublish()
{
    TRoomSession& session = TRoomSession::Instance();
    // Every student publish goes through this guard. It returns no URL for anyone else.
    if (!IsLiveStudent(session) || session.RoomKind != 0)
        return std::nullopt;
    ResolveDevices();
    std::string url = session.OwnStreamUrlHost1().value_or(std::string());
    // The student publishes from the camera source, never from the display area.
    m_publisher.SetDesktopSource(false);
    m_publisher.SetUrl(url.c_str());
    return url;
}

void TVideoDisplayDialog::PublishStudentCamera()
{
    const std::optional<std::string> prepared = PrepareStudentPublish();
    if (!prepared)
        return;
    const std::string& url = *prepared;
    OpenCamera();
    StartPreview();
    StartPublisher(url, true, int(PublishMode::VideoAndAudio));
    // Type 47 follows a camera publish; PublishStudentVoice sends 50 instead and saves only the
    // microphone.
    SendSpeakerControl(47);
    StoreDeviceNames(true, true);
}

void TVideoDisplayDialog::PublishStudentVoice()
{
    const std::optional<std::string> prepared = PrepareStudentPublish();
    if (!prepared)
        return;
    const std::string& url = *prepared;
    StartPublisher(url, false, int(PublishMode::Audio));
    SendSpeakerControl(50);
    StoreDeviceNames(false, true);
}

void TVideoDisplayDialog::StudentStartSpeaking(const std::string& address)
{
    // Stopped for every caller, even those the live-student check later turns away.
    StopPublisher();
    // The microphone check runs once per pane.
    if (m_microphonesTested == 0) {
        m_microphonesTested = 1;
        CheckMicrophones();
    }
    const TRoomSession& session = TRoomSession::Instance();
    if (!IsLiveStudent(session))
        return;
    // The stored devices by exact name only: a student speaks with what the settings page chose.
    std::shared_ptr<ICaptureSettings> settings = CaptureSettings();
    // Unlike ResolveDevices, there is no fallback: a stored device that is missing gives whatever
    // the lookup returns.
    m_videoDevice = FindVideoDeviceByName(settings->GetCurrentVideoName());
    m_audioDevice = FindAudioInputDeviceByName(settings->GetCurrentMicName());
    m_publisher.SetUrl(address.c_str());
    m_publisher.SetDesktopSource(false);
    // Schedule rooms publish video and audio, and other rooms audio only.
    StartPublisher(address, false, int(session.RoomKind == 0 ? PublishMode::VideoAndAudio : PublishMode::Audio));
}
