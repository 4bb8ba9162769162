#include "shell/external/CExternal.h"

#include "Capture/rtmp/StreamHosts.h"
#include "im/inclass/InClassJson.h"
#include "im/inclass/InClassSenders.h"
#include "services/json/JsonBody.h"
#include "im/xmpp/CXMPPClient.h"
#include "runtime/Log.h"
#include "runtime/Registry.h"
#include "services/storage/SecretStore.h"
#include "services/storage/TCurrentUser.h"
#include "services/storage/TRoomSession.h"
#include "shell/dialogs/CBroltVideoDlg.h"
#include "shell/external/CCorvaneApp.h"
#include "shell/pages/ContactPageJson.h"
#include "shell/external/ExternalPosts.h"
#include "shell/messaging/ImFacade.h"
#include "shell/pages/LoginPageJson.h"
#include "shell/pages/RoomPageJson.h"
#include "shell/external/ScoreViewer.h"
#include "shell/hall/RoomGate.h"
#include "shell/messaging/SendImMessage.h"
#include "ui/core/Kit.h"
#include "ui/web/ExternalDispatch.h"

#include <cstdlib>
#include <optional>
#include <utility>

namespace {

constexpr const char* kTag = "shell";
constexpr int kImPort = 5222;

bool LoggedIn() { return CXMPPClient::Instance().IsLoggedIn(); }

// A speaker-control message without the user's stream address would leave the room without sound:
// the page's call fails instead, and the log names the field.
void RefuseWithoutStreamAddress(const char* method, const std::string& userId)
{
    const std::string fault = TRoomSession::Instance().StreamAddressFault(userId);
    if (fault.empty())
        return;
    LOG_WARN(kTag, "%s refused: %s", method, fault.c_str());
    throw melno::web::ScriptError(std::string(method) + ": " + fault);
}

// One room at a time: while a room is requested or open, a request for another is refused before it
// writes anything (the open room reads the session and the recording texts); the page's call fails.
void RefuseWhileARoomIsOpen(const char* method)
{
    if (!melno::shell::RoomGate::Instance().Taken())
        return;
    LOG_WARN(kTag, "%s refused: a lesson room is open already", method);
    throw melno::web::ScriptError(std::string(method) + ": a lesson room is open already");
}

// Posts a room request to the hall, taking the room gate for it; the hall gives the gate back when
// the room has closed. Nothing when the hall is not a window.
void PostRoomRequest(HWND hall, UINT message, WPARAM code)
{
    if (hall == nullptr || !IsWindow(hall) || !melno::shell::RoomGate::Instance().TryTake())
        return;
    if (!PostMessage(hall, message, code, 0)) {
        LOG_WARN(kTag, "a room request could not be posted to the hall");
        melno::shell::RoomGate::Instance().Release();
    }
}

// Why the live room cannot open with these ids, "" when it can. The ids become parts of the stream
// names this client publishes and plays (own and lecturer's), under the rule and length bound every
// participant applies; the room id is also the local part of the lesson room's XMPP address.
std::string LiveRoomIdFault(const std::string& room, const std::string& course, const std::string& lecturer,
                            const std::string& ownId)
{
    if (room.find('@') != std::string::npos)
        return "the room id holds '@', which would change the lesson room's address";
    if (const StreamName own = MakeStreamName(room, ownId, course); !own.fault.empty())
        return own.fault;
    if (const auto fault = StreamIdFault(lecturer))
        return "the lecturer id " + *fault;
    return MakeStreamName(room, lecturer, course).fault;
}

// Posts an owned UTF-8 text to a window when it is one; the text is freed when the post is dropped.
void PostOwnedText(HWND window, UINT message, std::string text, bool inWParam)
{
    if (window == nullptr || !IsWindow(window))
        return;
    auto* payload = new std::string(std::move(text));
    const auto value = reinterpret_cast<std::uintptr_t>(payload);
    PostMessageOwned(window, message, inWParam ? static_cast<WPARAM>(value) : 0,
                     inWParam ? 0 : static_cast<LPARAM>(value), [inWParam](WPARAM wParam, LPARAM lParam) {
                         delete reinterpret_cast<std::string*>(inWParam ? static_cast<std::uintptr_t>(wParam)
                                                                        : static_cast<std::uintptr_t>(lParam));
                     });
}

// The page's score: the pages, the "index" (read and not used) and the five numbers. Nothing when
// the text is not a JSON object or holds a member of a type the reading cannot take.
struct ScoreRequest {
    std::vector<std::string> pages;
    ScoreFlags flags;
};

std::optional<ScoreRequest> ReadScoreRequest(const std::string& json)
{
    const auto root = inclass::ParseJsonObject(json);
    if (!root)
        return std::nullopt;
    ScoreRequest request;
    const Json::Value& files = (*root)["files"];
    if (files.isObject())
        return std::nullopt;
    if (files.isArray()) {
        for (const Json::Value& file : files) {
            auto page = inclass::JsonToText(file);
            if (!page)
                return std::nullopt;
            request.pages.push_back(std::move(*page));
        }
    }
    if (!inclass::JsonToText((*root)["index"]))
        return std::nullopt;
    struct Flag {
        const char* key;
        int ScoreFlags::*field;
    };
    const Flag flags[] = {{"id", &ScoreFlags::id},         {"isPraise", &ScoreFlags::isPraise},
                          {"isCollect", &ScoreFlags::isCollect}, {"isSelf", &ScoreFlags::isSelf},
                          {"isLogin", &ScoreFlags::isLogin}};
    for (const Flag& flag : flags) {
        const auto value = inclass::JsonToInt((*root)[flag.key]);
        if (!value)
            return std::nullopt;
        request.flags.*flag.field = *value;
    }
    return request;
}

} // namespace

void SendImMessage(int msgtype, std::string room, std::string text)
{
    SendImMessageIfLoggedIn(msgtype, std::move(room), std::move(text));
}

template <class R, class... A>
void CExternal::Register(melno::web::ExternalDispatch& dispatch, const char* name, R (CExternal::*method)(A...))
{
    dispatch.Add(name, [this, method](A... args) -> R { return (this->*method)(std::move(args)...); });
    m_registered.emplace_back(name);
}

CExternal::CExternal(CCorvaneApp& app, ExternalOptions options)
    : m_app(app),
      m_options(std::move(options)),
      m_upload(m_options.uploadWindows ? *m_options.uploadWindows : ProcessUploadWindows(), m_options.uploadTimings)
{
    auto& d = melno::web::ExternalDispatch::Instance();
    Register(d, "VcUpload", &CExternal::VcUpload);
    Register(d, "MyOwnFunc1", &CExternal::MyOwnFunc1);
    Register(d, "VCGetUploadTask", &CExternal::VCGetUploadTask);
    Register(d, "VCGetUploadCompleteTask", &CExternal::VCGetUploadCompleteTask);
    Register(d, "VCStopTask", &CExternal::VCStopTask);
    Register(d, "VCDelTask", &CExternal::VCDelTask);
    Register(d, "VCDelCompleteTask", &CExternal::VCDelCompleteTask);
    Register(d, "VCDelCompleteALLTask", &CExternal::VCDelCompleteALLTask);
    Register(d, "VCIMLogin", &CExternal::VCIMLogin);
    Register(d, "VCIMIsLogin", &CExternal::VCIMIsLogin);
    Register(d, "VCIMFriendList", &CExternal::VCIMFriendList);
    Register(d, "VCIMFriendListJid", &CExternal::VCIMFriendListJid);
    Register(d, "VCIMADDFriend", &CExternal::VCIMADDFriend);
    Register(d, "VCIMDelFriend", &CExternal::VCIMDelFriend);
    Register(d, "VCDeclineAddFriend", &CExternal::VCDeclineAddFriend);
    Register(d, "VCIMDelGroup", &CExternal::VCIMDelGroup);
    Register(d, "VCIMAddGroup", &CExternal::VCIMAddGroup);
    Register(d, "VCIMSendMsg", &CExternal::VCIMSendMsg);
    Register(d, "VCIMMSGTABLE", &CExternal::VCIMMSGTABLE);
    Register(d, "VCIMMSG", &CExternal::VCIMMSG);
    Register(d, "VCSEARCHFRIEND", &CExternal::VCSEARCHFRIEND);
    Register(d, "VCCreateRoom", &CExternal::VCCreateRoom);
    Register(d, "VCGetRoomItems", &CExternal::VCGetRoomItems);
    Register(d, "VCNotifyUpdateMsgTable", &CExternal::VCNotifyUpdateMsgTable);
    Register(d, "VCDeleMsgListItem", &CExternal::VCDeleMsgListItem);
    Register(d, "VCSetFriendName", &CExternal::VCSetFriendName);
    Register(d, "VCMucInvite", &CExternal::VCMucInvite);
    Register(d, "VCMucSendMsg", &CExternal::VCMucSendMsg);
    Register(d, "VCMucAllMsg", &CExternal::VCMucAllMsg);
    Register(d, "VCMucAllFriendList", &CExternal::VCMucAllFriendList);
    Register(d, "VCMucMsgTable", &CExternal::VCMucMsgTable);
    Register(d, "VCMucDestroryRoom", &CExternal::VCMucDestroryRoom);
    Register(d, "VCSendBeginSilent", &CExternal::VCSendBeginSilent);
    Register(d, "VCRollStartCall", &CExternal::VCRollStartCall);
    Register(d, "VCRollEndCall", &CExternal::VCRollEndCall);
    Register(d, "VCStudentHand", &CExternal::VCStudentHand);
    Register(d, "VCStudentStopHand", &CExternal::VCStudentStopHand);
    Register(d, "VCTeacherClearHand", &CExternal::VCTeacherClearHand);
    Register(d, "VCSysConfig", &CExternal::VCSysConfig);
    Register(d, "VCSysMucList", &CExternal::VCSysMucList);
    Register(d, "VCLoudSpeakerList", &CExternal::VCLoudSpeakerList);
    Register(d, "VCVideoList", &CExternal::VCVideoList);
    Register(d, "VCWriteBaseConfig", &CExternal::VCWriteBaseConfig);
    Register(d, "VCWriteAudioConfig", &CExternal::VCWriteAudioConfig);
    Register(d, "VCWriteVideoConfig", &CExternal::VCWriteVideoConfig);
    Register(d, "VCPlayMic", &CExternal::VCPlayMic);
    Register(d, "VCStopMic", &CExternal::VCStopMic);
    Register(d, "VCPlayVideo", &CExternal::VCPlayVideo);
    Register(d, "VCShowRecDlg", &CExternal::VCShowRecDlg);
    Register(d, "VCLiveRoom", &CExternal::VCLiveRoom);
    Register(d, "VCGetLiveRoomName", &CExternal::VCGetLiveRoomName);
    Register(d, "VCVideoPreview", &CExternal::VCVideoPreview);
    Register(d, "VCSHOWOPERN", &CExternal::VCSHOWOPERN);
    Register(d, "VCMetronome", &CExternal::VCMetronome);
    Register(d, "VCMelnoVer", &CExternal::VCMelnoVer);
    Register(d, "VCSaveAutoLoginData", &CExternal::VCSaveAutoLoginData);
    Register(d, "VCGetAllLoginUserData", &CExternal::VCGetAllLoginUserData);
    Register(d, "VCGetAutoLoginData", &CExternal::VCGetAutoLoginData);
    // A page that asks for saved passwords waits while the Secret Service prompts; meanwhile the UI
    // thread keeps painting and serving the other calls. The program's loop is the main dialog's:
    // once that is asked to end (its close, a signal), the page's wait gives up so the close goes on.
    SetSecretWait([](const std::function<bool()>& ready, std::chrono::milliseconds bound) -> std::optional<bool> {
        if (!melno::ui::Kit::IsMainUiThread())
            return std::nullopt;
        bool closing = false;
        melno::ui::Kit::RunUntil([&] {
            const HWND main = melno::ui::Kit::MainWindow();
            const auto* dialog = IsWindow(main) ? dynamic_cast<const CDialog*>(CWnd::FromHandle(main)) : nullptr;
            closing = dialog != nullptr && dialog->IsEnding();
            return closing || ready();
        }, bound);
        return !closing && ready();
    });
}

CExternal::~CExternal()
{
    SetSecretWait(nullptr);
    auto& dispatch = melno::web::ExternalDispatch::Instance();
    for (const std::string& name : m_registered)
        dispatch.Remove(name);
}

std::string CExternal::ImServerName() const
{
    if (!m_options.xmppDomain.empty())
        return m_options.xmppDomain;
    const char* domain = std::getenv("MELNO_XMPP_DOMAIN");
    return domain != nullptr && *domain != '\0' ? domain : "localhost";
}

// ---- Uploads ----

void CExternal::VcUpload(int userId, std::string type, int relateId, std::string uuid, std::string clientPath,
                         std::string subordinate)
{
    m_upload.AddTask(userId, type, relateId, uuid, clientPath, subordinate);
}

void CExternal::MyOwnFunc1() {}

std::string CExternal::VCGetUploadTask(int userId) { return m_upload.GetUploadTaskJson(userId); }

std::string CExternal::VCGetUploadCompleteTask(int userId) { return m_upload.GetCompleteTaskJson(userId); }

void CExternal::VCStopTask(std::string type, int relateId, std::string uuid, std::string clientPath)
{
    m_upload.StopTask(type, relateId, uuid, clientPath);
}

bool CExternal::VCDelTask(std::string type, int relateId, std::string uuid, std::string clientPath)
{
    return m_upload.DeleteTask(type, relateId, uuid, clientPath) != 0;
}

void CExternal::VCDelCompleteTask(int userId, std::string type, int relateId, std::string uuid,
                                  std::string clientPath)
{
    m_upload.DeleteCompleteTask(userId, type, relateId, uuid, clientPath);
}

void CExternal::VCDelCompleteALLTask(int userId) { m_upload.DeleteAllCompleteTasks(userId); }

// ---- IM: login and the gated forwarders ----

void CExternal::VCIMLogin(std::string user, std::string password, std::string nickname)
{
    // A name the client cannot log in with fails the page's call, logged in or not; the session,
    // the nickname and any running login stay as they were.
    if (const auto fault = UserNameFault(user)) {
        LOG_WARN(kTag, "login refused: the user name %s", fault->c_str());
        throw melno::web::ScriptError("VCIMLogin: the user name " + *fault);
    }
    TRoomSession::Instance().SetUser(user);
    StartImLogin(kImPort, user, std::move(password), ImServerName());
    SetImNickName(std::move(nickname));
}

bool CExternal::VCIMIsLogin() { return LoggedIn(); }

std::string CExternal::VCIMFriendList() { return LoggedIn() ? BuildFriendListJson() : std::string(); }

std::string CExternal::VCIMFriendListJid() { return LoggedIn() ? BuildAllJidsJson() : std::string(); }

void CExternal::VCIMADDFriend(std::string user, std::string group)
{
    if (LoggedIn())
        ImAddFriend(std::move(user), std::move(group));
}

void CExternal::VCIMDelFriend(std::string user)
{
    if (LoggedIn())
        ImRemoveFriend(std::move(user));
}

void CExternal::VCDeclineAddFriend(std::string user)
{
    if (LoggedIn())
        ImDeclineFriendRequest(std::move(user));
}

void CExternal::VCIMDelGroup(std::string group)
{
    if (LoggedIn())
        ImDeleteGroup(std::move(group));
}

void CExternal::VCIMAddGroup(std::string group)
{
    if (LoggedIn())
        ImAddGroup(std::move(group));
}

void CExternal::VCIMSendMsg(std::string user, std::string text)
{
    if (LoggedIn())
        ImSendChat(std::move(user), std::move(text));
}

std::string CExternal::VCIMMSGTABLE() { return LoggedIn() ? BuildRecentChatsJson() : std::string(); }

std::string CExternal::VCIMMSG(std::string user) { return LoggedIn() ? BuildChatHistoryJson(user) : std::string(); }

std::string CExternal::VCSEARCHFRIEND(std::string text)
{
    return LoggedIn() ? BuildFriendSearchJson(text) : std::string();
}

// While a lesson room is asked for or open, the page's Join of another course (which enters that
// course's room first) is refused before it enters anything. The lesson's own room is entered when
// the program is not in it; when it is, joining again would only replace the room's record while
// the room opens (a double-clicked Join), and the teacher answers no more than two joins a second
// with the room's state, so the open room's own join could go unanswered.
void CExternal::VCCreateRoom(std::string room)
{
    if (!LoggedIn())
        return;
    if (melno::shell::RoomGate::Instance().Taken()) {
        if (room != TRoomSession::Instance().GetRoomID())
            RefuseWhileARoomIsOpen("VCCreateRoom");
        if (CXMPPClient::Instance().HasRoom(room)) {
            LOG_INFO(kTag, "VCCreateRoom: already in the lesson room %s", room.c_str());
            return;
        }
    }
    ImEnterRoom(std::move(room), "yyy");
}

std::string CExternal::VCGetRoomItems(std::string room)
{
    return LoggedIn() ? ImGetRoomItems(std::move(room)) : std::string();
}

void CExternal::VCNotifyUpdateMsgTable() {}

void CExternal::VCDeleMsgListItem(std::string user)
{
    if (LoggedIn())
        ImDeleteRecentChat(std::move(user));
}

void CExternal::VCSetFriendName(std::string user, std::string name)
{
    if (LoggedIn())
        ImRenameFriend(std::move(user), std::move(name));
}

// Forwarded whatever the login state: the facade and the client decide.
void CExternal::VCMucInvite(std::string room, std::string user, std::string reason)
{
    ImInviteToRoom(std::move(room), std::move(user), std::move(reason));
}

void CExternal::VCMucSendMsg(std::string room, std::string text)
{
    if (LoggedIn())
        ImSendRoomText(std::move(room), std::move(text));
}

std::string CExternal::VCMucAllMsg(std::string room) { return LoggedIn() ? BuildRoomMessagesJson(room) : std::string(); }

std::string CExternal::VCMucAllFriendList(std::string room)
{
    return LoggedIn() ? BuildRoomMembersJson(room) : std::string();
}

std::string CExternal::VCMucMsgTable(std::string) { return LoggedIn() ? BuildRoomUnreadJson() : std::string(); }

void CExternal::VCMucDestroryRoom(std::string room)
{
    if (LoggedIn())
        ImDestroyRoom(std::move(room));
}

// ---- Classroom messages ----

void CExternal::VCSendBeginSilent(std::string unused)
{
    if (!LoggedIn())
        return;
    RefuseWithoutStreamAddress("VCSendBeginSilent", TRoomSession::Instance().GetUserID());
    SendBeginSilentNotice(std::move(unused));
}

void CExternal::VCRollStartCall(std::string unused, std::string studentId)
{
    if (!LoggedIn())
        return;
    RefuseWithoutStreamAddress("VCRollStartCall", studentId);
    SendStudentSpeakerStart(std::move(unused), std::move(studentId));
}

void CExternal::VCRollEndCall(std::string unused, std::string studentId)
{
    if (!LoggedIn())
        return;
    RefuseWithoutStreamAddress("VCRollEndCall", studentId);
    SendStudentSpeakerEnd(std::move(unused), std::move(studentId));
}

void CExternal::VCStudentHand(std::string room, std::string studentId)
{
    if (LoggedIn())
        SendHandRaised(std::move(room), std::move(studentId));
}

void CExternal::VCStudentStopHand(std::string room, std::string studentId)
{
    if (LoggedIn())
        SendHandLowered(std::move(room), std::move(studentId));
}

void CExternal::VCTeacherClearHand(std::string room)
{
    if (LoggedIn())
        SendHandsCleared(std::move(room));
}

// ---- Settings and devices ----

std::string CExternal::VCSysConfig(std::string userId) { return TSysConfigPage().BuildSettingsJson(userId); }

std::string CExternal::VCSysMucList() { return BuildMicListJson(); }

std::string CExternal::VCLoudSpeakerList() { return BuildSpeakerListJson(); }

std::string CExternal::VCVideoList() { return BuildCameraListJson(); }

bool CExternal::VCWriteBaseConfig(std::string userId, std::string json)
{
    return TSysConfigPage().WriteBaseConfig(userId, json);
}

bool CExternal::VCWriteAudioConfig(std::string userId, std::string json)
{
    return TSysConfigPage().WriteAudioConfig(userId, json);
}

bool CExternal::VCWriteVideoConfig(std::string userId, std::string json)
{
    return TSysConfigPage().WriteVideoConfig(userId, json);
}

void CExternal::VCPlayMic(int deviceIndex) { m_settings.Config().PlayMic(deviceIndex); }

void CExternal::VCStopMic() { m_settings.Config().StopMic(); }

void CExternal::VCPlayVideo(int cameraIndex)
{
    if (m_options.cameraPreview) {
        m_options.cameraPreview(cameraIndex);
        return;
    }
    CBroltVideoDlg preview;
    preview.m_cameraIndex = cameraIndex;
    preview.DoModal();
}

// ---- Rooms, player, score viewer, metronome, version ----

void CExternal::VCShowRecDlg(std::string recordingName, int teacherFlag, std::string callbackArgument)
{
    RefuseWhileARoomIsOpen("VCShowRecDlg");
    m_app.LastPublishSeconds = 0;
    m_app.RecordingPath().clear();
    TCurrentUser& user = TCurrentUser::Instance();
    user.SetRecordName(std::move(recordingName));
    user.SetRecordCallbackArg(std::move(callbackArgument));
    TRoomSession::Instance().EnterRecording(teacherFlag);
    PostRoomRequest(CXMPPClient::Instance().GetNotifyWindow(), WM_SHOW_RECORDING_ROOM, 0);
}

void CExternal::VCLiveRoom(std::string room, std::string course, std::string schedule, std::string lecturer,
                           int teacherFlag, std::string)
{
    CXMPPClient& client = CXMPPClient::Instance();
    if (!client.IsLoggedIn())
        return;
    const std::string ownId = GetImOwnJid();
    if (const std::string fault = LiveRoomIdFault(room, course, lecturer, ownId); !fault.empty()) {
        // The page learns it from the failed call; the room does not open half-built.
        LOG_WARN(kTag, "live room refused: %s", fault.c_str());
        throw melno::web::ScriptError("VCLiveRoom: " + fault);
    }
    RefuseWhileARoomIsOpen("VCLiveRoom");
    TRoomSession::Instance().EnterLiveRoom(room, course, schedule, lecturer, teacherFlag, ownId);
    PostRoomRequest(WindowRegistry::Instance().Find(kHallWindowName), WM_XMPP_NOTIFY, kOpenLiveRoomCode);
}

std::string CExternal::VCGetLiveRoomName() { return TRoomSession::Instance().GetRoomName(); }

void CExternal::VCVideoPreview(std::string text)
{
    PostOwnedText(CXMPPClient::Instance().GetNotifyWindow(), WM_PLAY_RECORDED_LESSON, std::move(text), false);
}

void CExternal::VCSHOWOPERN(std::string json)
{
    const auto request = ReadScoreRequest(json);
    if (!request) {
        LOG_WARN(kTag, "score pages: the text (%zu bytes) is not a score object", json.size());
        return;
    }
    IScoreViewer* viewer = CurrentScoreViewer();
    if (viewer == nullptr) {
        LOG_WARN(kTag, "score pages: no score viewer available");
        return;
    }
    viewer->ClearPages();
    viewer->SetScore(request->flags);
    viewer->AddPages(request->pages);
    viewer->CreateHostOnce();
    viewer->LoadCurrentPage();
    viewer->ResetView();
    viewer->ShowWindows();
}

void CExternal::VCMetronome()
{
    if (!m_metronome.ShowMetronomeWindow(1, kMetronomeTitle))
        LOG_WARN(kTag, "metronome: its window could not be shown");
}

void CExternal::VCMelnoVer(std::string text)
{
    PostOwnedText(WindowRegistry::Instance().Find(kHallWindowName), WM_SET_VERSION_TEXT, std::move(text), true);
}

// ---- Saved logins ----

void CExternal::VCSaveAutoLoginData(std::string json) { SaveLoginDataFromJson(json); }

std::string CExternal::VCGetAllLoginUserData() { return BuildSavedLoginsJson(); }

std::string CExternal::VCGetAutoLoginData() { return BuildAutoLoginJson(); }
