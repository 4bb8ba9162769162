#pragma once
// The media pane of the live room: the camera and its preview, the publisher that sends camera or
// display area and microphone to the room's stream (or records them), and the two players of the
// other participants. The tool bar starts the class with StartClass and ends it with StopMedia; the
// frame stops everything when the room closes; on destruction the pane tells the room that the
// class ended or paused and makes the leave-class journal call.
//
// UI thread. The players call back on their own threads by posted messages only.
#include "Capture/publish/TPublisher.h"
#include "Capture/devices/TUSBCameraCapture.h"
#include "Capture/devices/TUSBPlayer.h"
#include "classroom/TPlayer.h"
#include "classroom/liveroom/LiveRoomMessages.h"
#include "im/inclass/HandlerInbox.h"
#include "im/inclass/SenderPolicy.h"
#include "im/xmpp/IMMessageEventHandler.h"
#include "runtime/TDevice.h"
#include "ui/core/Dialog.h"
#include "ui/core/Gdi.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class TVideoDisplayDialog;
class TVideoBoxDialog;

// The pane's speaker-control handler, registered for the pane's fourteen message types.
//
// OnMessage runs on the XMPP receive thread and only queues the text in the handler's inbox; the
// pane's thread takes the messages in arrival order (Handle): gates, once-flags, reactions, message
// boxes and journal calls. A message's box closes before the next message starts.
class TIMMessageEventHandler : public IMMessageEventHandler {
public:
    explicit TIMMessageEventHandler(TVideoDisplayDialog* pane);
    ~TIMMessageEventHandler() override;
    TIMMessageEventHandler(const TIMMessageEventHandler&) = delete;
    TIMMessageEventHandler& operator=(const TIMMessageEventHandler&) = delete;

    // Receive thread: queues the text for the pane's thread.
    void OnMessage(std::string msg, const ImMessageOrigin& origin) override;
    // UI thread: one speaker-control text through the room, role, mode and kind gates; `origin`
    // names its real sender, which decides whose floor it may end.
    void Handle(const std::string& msg, const ImMessageOrigin& origin);
    // Drops what is queued and takes nothing more (the pane unregisters).
    void Close();

    TVideoDisplayDialog* m_pane;
    // Each of these one-to-one starts acts once per teacher start: a replayed copy does nothing; the
    // teacher's pause lets the next start act again.
    unsigned char m_onceToVip = 0;
    unsigned char m_onceNoLesson = 0;
    unsigned char m_onceVoiceOnly = 0;
    // A student reported entering since the room opened or since the teacher's last pause.
    unsigned char m_enterReported = 0;

private:
    // The student's enter-class journal call, once per teacher start.
    void ReportEnter();
    // The teacher is back: the away picture goes.
    void TeacherBack();
    // An ownerless notice box; false when the handler was deleted while it was open.
    bool Notice(const wchar_t* text);
    // What a message from `origin` ending the floor of `namedUser` may do here.
    inclass::FloorEndRights FloorRights(const std::string& namedUser, const ImMessageOrigin& origin) const;

    std::unique_ptr<inclass::HandlerInbox> m_inbox;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The message types the pane's handler is registered for, in registration order.
extern const unsigned char kSpeakerControlTypes[14];

class TVideoDisplayDialog : public CDialogEx {
public:
    TVideoDisplayDialog();
    ~TVideoDisplayDialog() override;

    BOOL OnInitDialog() override;

    // The teacher's start of the class or of a recording.
    void StartClass();
    // Stops the publisher, the preview, the camera and both players.
    void StopMedia();

    // Steps of a start, also used by the speaker-control reactions. Virtual for tests.
    virtual void ResolveDevices();
    virtual void OpenCamera();
    virtual void StartPreview();
    virtual void StartPublisher(const std::string& url, bool camera, int mode);
    void StartRecording(const std::string& url);
    // The publisher's start of a recording of display area and microphone into the recording folder.
    virtual void RecordTo(const std::string& url, const std::string& name);
    void DetachCameraFromPublisher();
    // Points the publisher's screen capture at the display area (mode 2, its screen rectangle).
    void UseDisplayAreaAsVideo();
    // The display area's screen rectangle to the publisher's screen capture; the frame calls it when
    // it moves or sizes.
    void UpdateCaptureRect();

    // Players. Virtual for tests.
    virtual void OpenFirstStream(const std::string& url, CWnd* renderWindow);
    virtual void OpenSecondStream(const std::string& url);
    // Opens the player's last address again after it failed.
    virtual void ReopenPlayer(bool first);
    virtual void CloseFirstPlayer() { m_firstPlayer.Close(); }
    virtual void CloseSecondPlayer() { m_secondPlayer.Close(); }
    // A student in a group room plays the lecturer (host 2) in the pane.
    void PlayLecturer();

    // Speaker-control reactions (UI thread). `address` is a stream to play, or for
    // StudentStartSpeaking the address to publish to.
    void SeeStudent(const std::string& address);
    void ListenToStudent(const std::string& address);
    void OnTeacherToVip(const std::string& address);
    void OnTeacherVoiceOnly(const std::string& address);
    void OnVipNoLesson(const std::string& address);
    void PlayTeacherInCourseware(const std::string& address);
    void PublishStudentCamera();
    void PublishStudentVoice();
    void StudentStartSpeaking(const std::string& address);
    // A live student of a one-to-one room: devices resolved, the own address on host 1 set in the
    // publisher (not from the desktop); nothing for anyone else.
    std::optional<std::string> PrepareStudentPublish();
    // Steps of the reactions. Virtual for tests.
    virtual void StopPublisher();
    virtual void StopCamera();
    // The own camera's picture leaves the pane (the camera and the publisher go on).
    void StopPreview();
    // The microphone re-check; shows its own box when no microphone delivers sound.
    virtual void CheckMicrophones();
    // The window the room closes through, when known.
    CWnd* RoomFrame() const;
    // The courseware view of the display area, when known.
    CWnd* CoursewareView() const;
    // The teacher's presentation is converted (teacher, mode 0, one-to-one room): from now on the
    // published picture is the display area; once per room.
    void OnCoursewareReady();
    // Publishes the display area in place of the camera (teacher, mode 0, one-to-one room).
    void RepublishFromDisplay();

    // A speaker-control message to the room; 43 names `studentId`.
    void SendSpeakerControl(int msgtype, const std::string& studentId = {});

    // The recording's file name for a start: the pending name when this room stored it (its name
    // part), a page's plain file name, else the base name "Course".
    std::string RecordingName() const;

    TSpeaker& Publisher() { return m_publisher; }
    TUSBCameraCapture* Camera() const { return m_camera.Camera(); }
    TPlayer& FirstPlayer() { return m_firstPlayer; }
    TPlayer& SecondPlayer() { return m_secondPlayer; }

    // Members, in the order the room's other windows know them.
    unsigned char m_highlight = 1;
    std::string m_recordFolder;       // program folder + "VideoFolder/"
    std::string m_recordBaseName = "Course";
    std::string m_speakingStudentId;
    int m_mouseTracking = 0;
    CRect m_clientRect;
    CImage m_teacherAwayImage;
    TSpeaker m_publisher;
    TUSBPlayer m_preview;
    CameraCaptureWrapper m_camera;
    TPlayer m_firstPlayer;
    TPlayer m_secondPlayer;
    TIMMessageEventHandler* m_handler = nullptr;
    int m_microphonesTested = 0;
    TVideoDevice m_videoDevice;
    TAudioDevice m_audioDevice;
    unsigned char m_teacherAway = 0;
    int m_noCourseware = 1;
    unsigned char m_classStarted = 0;
    unsigned char m_switchedToCourseware = 0;
    TVideoBoxDialog* m_videoBox = nullptr;
    std::string m_secondStreamUrl;
    std::string m_firstStreamUrl;
    int m_closing = 0;
    // The folder + name this pane stored as the pending recording name (empty: none).
    std::string m_storedRecordName;
    // A student reported leaving the class (once per room).
    unsigned char m_leaveReported = 0;

protected:
    void RegisterMessageHandler();
    void UnregisterMessageHandler();
    // The window whose area the publisher shows: the display area, when known.
    CWnd* DisplayArea() const;
public:
    // The student's leave-class journal call, once per room.
    void ReportStudentLeave();
protected:
    void StoreDeviceNames(bool camera, bool microphone);
    void PaintTeacherAway(CDC& dc);

    LRESULT OnSetMicVolume(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetSpeakerVolume(WPARAM wParam, LPARAM lParam);
    LRESULT OnPlayerFailed(WPARAM wParam, LPARAM lParam);
    LRESULT OnPlayerState(WPARAM wParam, LPARAM lParam);
    LRESULT OnRepaintVideo(WPARAM wParam, LPARAM lParam);

public:
    void OnPaint();
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();
    void OnClose();
    void OnDestroy();

protected:
    DECLARE_MESSAGE_MAP()

private:
    bool m_destroyed = false;
};
