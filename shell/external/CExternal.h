#pragma once
// window.external: the one object every hosted page of the web host and the sign-on host gets. Its
// 58 methods are registered in the browser bridge's table (ExternalDispatch) when the object is made
// and removed when it goes. They forward to the upload manager, the settings and login page data,
// the IM facade and the in-class senders, fill the room session and post to the hall; the IM
// methods answer only while the XMPP client is logged in ("" or false otherwise).
//
// UI thread: the pages call every method there. Methods that need a window only post, so a page's
// call returns before that window opens. No method logs a password.
#include "im/inclass/TMetronomeWindow.h"
#include "services/upload/CCVCUPLOAD.h"
#include "shell/pages/TSysConfigPage.h"

#include <functional>
#include <string>
#include <vector>

class CCorvaneApp;

namespace melno::web {
class ExternalDispatch;
}

struct ExternalOptions {
    // The XMPP domain the IM login names: "" takes MELNO_XMPP_DOMAIN, else "localhost".
    std::string xmppDomain;
    // Where the upload manager posts and reports: null for the hall through the window kit.
    IUploadWindows* uploadWindows = nullptr;
    UploadTimings uploadTimings;
    // Runs the camera preview for a camera index; unset, VCPlayVideo runs the preview dialog modally.
    std::function<void(int cameraIndex)> cameraPreview;
};

class CExternal {
public:
    CExternal(CCorvaneApp& app, ExternalOptions options);
    ~CExternal();
    CExternal(const CExternal&) = delete;
    CExternal& operator=(const CExternal&) = delete;

    CCVCUPLOAD& Uploads() { return m_upload; }
    TSysConfigPage& Settings() { return m_settings; }

    // ---- The methods, in the table's order ----
    void VcUpload(int userId, std::string type, int relateId, std::string uuid, std::string clientPath,
                  std::string subordinate);
    void MyOwnFunc1();
    std::string VCGetUploadTask(int userId);
    std::string VCGetUploadCompleteTask(int userId);
    void VCStopTask(std::string type, int relateId, std::string uuid, std::string clientPath);
    bool VCDelTask(std::string type, int relateId, std::string uuid, std::string clientPath);
    void VCDelCompleteTask(int userId, std::string type, int relateId, std::string uuid, std::string clientPath);
    void VCDelCompleteALLTask(int userId);
    void VCIMLogin(std::string user, std::string password, std::string nickname);
    bool VCIMIsLogin();
    std::string VCIMFriendList();
    std::string VCIMFriendListJid();
    void VCIMADDFriend(std::string user, std::string group);
    void VCIMDelFriend(std::string user);
    void VCDeclineAddFriend(std::string user);
    void VCIMDelGroup(std::string group);
    void VCIMAddGroup(std::string group);
    void VCIMSendMsg(std::string user, std::string text);
    std::string VCIMMSGTABLE();
    std::string VCIMMSG(std::string user);
    std::string VCSEARCHFRIEND(std::string text);
    void VCCreateRoom(std::string room);
    std::string VCGetRoomItems(std::string room);
    void VCNotifyUpdateMsgTable();
    void VCDeleMsgListItem(std::string user);
    void VCSetFriendName(std::string user, std::string name);
    void VCMucInvite(std::string room, std::string user, std::string reason);
    void VCMucSendMsg(std::string room, std::string text);
    std::string VCMucAllMsg(std::string room);
    std::string VCMucAllFriendList(std::string room);
    std::string VCMucMsgTable(std::string ignored);
    void VCMucDestroryRoom(std::string room);
    void VCSendBeginSilent(std::string unused);
    void VCRollStartCall(std::string unused, std::string studentId);
    void VCRollEndCall(std::string unused, std::string studentId);
    void VCStudentHand(std::string room, std::string studentId);
    void VCStudentStopHand(std::string room, std::string studentId);
    void VCTeacherClearHand(std::string room);
    std::string VCSysConfig(std::string userId);
    std::string VCSysMucList();
    std::string VCLoudSpeakerList();
    std::string VCVideoList();
    bool VCWriteBaseConfig(std::string userId, std::string json);
    bool VCWriteAudioConfig(std::string userId, std::string json);
    bool VCWriteVideoConfig(std::string userId, std::string json);
    void VCPlayMic(int deviceIndex);
    void VCStopMic();
    void VCPlayVideo(int cameraIndex);
    void VCShowRecDlg(std::string recordingName, int teacherFlag, std::string callbackArgument);
    void VCLiveRoom(std::string room, std::string course, std::string schedule, std::string lecturer,
                    int teacherFlag, std::string unused);
    std::string VCGetLiveRoomName();
    void VCVideoPreview(std::string text);
    void VCSHOWOPERN(std::string json);
    void VCMetronome();
    void VCMelnoVer(std::string text);
    void VCSaveAutoLoginData(std::string json);
    std::string VCGetAllLoginUserData();
    std::string VCGetAutoLoginData();

private:
    template <class R, class... A>
    void Register(melno::web::ExternalDispatch& dispatch, const char* name, R (CExternal::*method)(A...));
    std::string ImServerName() const;

    CCorvaneApp& m_app;
    ExternalOptions m_options;
    CCVCUPLOAD m_upload;
    TSysConfigPage m_settings;
    TMetronomeWindow m_metronome;
    std::vector<std::string> m_registered;
};
