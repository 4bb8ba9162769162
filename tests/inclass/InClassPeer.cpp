// One participant of a lesson for the in-class tests against prosody: logs in with the program's
// XMPP client and in-class layer, joins the lesson room, runs the commands it reads line by line
// from a pipe, and prints what reaches its handlers:
//
//   ready | joined | done <command>
//   members <realJid>=<hand>...         the room's members and their hands ("members none" when
//                                       this client is no longer in the room)
//   recv <msgtype> <sender> <what>      every dispatched in-class message, in order
//   metronome <code>                    the tool bar's side of the metronome handler
//   post <message>                      the chat panel's side of the hand-raising handler
//   voice <id> | voice closed           the media pane's second player: the voice of the student
//                                       with the floor, played or closed
//   publishing | publishing stopped     the own voice published on the floor, or stopped
//
// Arguments (name=value): port domain user password ca role (1 teacher) lecturer room commands,
// and optionally conference (the rooms' service) and log (a folder for the program's log files).
//
// Commands: join, speaker N, speaker-with N ID (speaker control N carrying the stream address of
// ID in place of its own), metronome open|close|beat N D|tempo N, hand, lower, clear, floor ID,
// end-floor ID (the page's end of ID's floor), silent (the page's notice that one falls silent),
// raw N TEXT (TEXT sent as the payload of msgtype N), members, use ROOM (join and send in ROOM from
// then on; the lesson's session keeps its room), quit.
#include "im/inclass/IMProExtsionMsg.h"
#include "im/inclass/InClassJson.h"
#include "im/inclass/InClassSenders.h"
#include "im/inclass/JMessageBase.h"
#include "im/inclass/ProcessMetronomeMessage.h"
#include "im/inclass/SenderPolicy.h"
#include "im/inclass/SpeakerControl.h"
#include "im/inclass/TRoomStateCache.h"
#include "im/inclass/XmppInClass.h"
#include "im/xmpp/CXMPPClient.h"
#include "im/xmpp/XmppSettings.h"
#include "runtime/Log.h"
#include "runtime/TestSupport.h"
#include "services/storage/TRoomSession.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

// gloox's GnuTLS client never frees its certificate credentials and session data: leaks inside the
// TLS libraries are not ours to report in sanitizer builds.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgnutls.so\nleak:libtasn1.so\n";
}

namespace {

std::mutex s_outputLock;

void Print(const std::string& line)
{
    std::lock_guard lock(s_outputLock);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Describe(const std::string& msg)
{
    auto root = inclass::ParseJsonObject(msg);
    if (!root)
        return msg.find("<Melno>") != std::string::npos ? "card" : "-";
    for (const char* key : { "MessageCode", "UserID", "StudentJid" }) {
        if (auto value = inclass::StringMember(*root, key))
            return std::string(key) + "=" + *value;
    }
    return "-";
}

class PrintingHandler : public IMMessageEventHandler {
public:
    explicit PrintingHandler(int msgtype)
        : m_msgtype(msgtype)
    {
    }
    void OnMessage(std::string msg, const ImMessageOrigin& origin) override
    {
        Print("recv " + std::to_string(m_msgtype) + " " + (origin.jid.empty() ? "-" : origin.jid) + " " + Describe(msg));
    }

private:
    int m_msgtype;
};

// The media pane's side of a group room's floor: the floor's voice and the own publishing, ended
// by the rights the pane applies. This mirrors the pane's branches around the rule, to show what
// each participant may do with what the server delivered; the pane's own steps (TVideoDisplayDialog's
// handler) are covered by the step table of melno_classroom_speaker_test, not here.
class PrintingFloor : public IMMessageEventHandler {
public:
    void OnMessage(std::string msg, const ImMessageOrigin& origin) override
    {
        auto root = inclass::ParseJsonObject(msg);
        if (!root)
            return;
        const TRoomSession& session = TRoomSession::Instance();
        const std::string user = inclass::StringMember(*root, "UserID").value_or("");
        const bool own = user == session.GetUserID();
        if (origin.msgtype == 42) {
            m_floor = user;
            Print(own ? "publishing" : "voice " + user);
        } else if (origin.msgtype == 43) {
            const inclass::FloorEndRights rights = inclass::FloorEndRightsFor(user, m_floor, origin, session);
            if (own && rights.stopPublishing)
                Print("publishing stopped");
            else if (!own && rights.closeVoice)
                Print("voice closed");
        }
    }

private:
    std::string m_floor; // receive thread only
};

class PrintingToolBar : public IMetronomeMessageOwner {
public:
    void OnMetronomeMessage(const char* msg) override { Print("metronome " + Describe(msg)); }
};

template <class Message>
std::string Serialized(Message message, const char* code)
{
    message.MessageCode = code;
    message.Serialize();
    return message.text;
}

// Runs one command line; false for "quit".
bool Run(const std::string& line, std::string& room)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    TRoomSession& session = TRoomSession::Instance();
    TRoomStateCache& cache = TRoomStateCache::Instance();
    if (verb == "quit")
        return false;
    if (verb == "use")
        words >> room;
    if (verb == "join") {
        CXMPPClient::Instance().EnterRoom(room);
        const bool joined = testsupport::WaitUntil([&] {
            std::vector<TRoomMember> members;
            CXMPPClient::Instance().GetRoomMembers(room, members);
            return std::any_of(members.begin(), members.end(),
                               [&](const TRoomMember& member) { return member.jid == session.GetUserID(); });
        }, std::chrono::seconds(15));
        if (!joined) {
            Print("join timed out");
            return true;
        }
        Print("joined");
    } else if (verb == "speaker") {
        int type = 0;
        std::string student; // for 43: the student whose floor ends
        words >> type >> student;
        std::string text = inclass::MakeSpeakerControl(type, session, session.OwnStreamUrlHost2().value_or(""), student);
        SendImMessageIfLoggedIn(type, room, text);
        if (type == 35 || type == 46 || type == 48 || type == 49)
            cache.SetSpeakerMessage(text);
    } else if (verb == "speaker-with") {
        int type = 0;
        std::string user;
        words >> type >> user;
        SendImMessageIfLoggedIn(type, room,
                                inclass::MakeSpeakerControl(type, session, session.PeerStreamUrlHost2(user).value_or("")));
    } else if (verb == "metronome") {
        std::string what;
        words >> what;
        if (what == "open" || what == "close") {
            std::string text = what == "open" ? Serialized(TMetronomeOpen(), "5000") : Serialized(TMetronomeClose(), "5001");
            SendImMessageIfLoggedIn(34, room, text);
            cache.SetPlayMessage(text);
        } else if (what == "beat") {
            TMetronomeSetParamBeat beat;
            words >> beat.Numerator >> beat.Denominator;
            std::string text = Serialized(beat, "5002");
            SendImMessageIfLoggedIn(34, room, text);
            cache.SetBeatMessage(text);
        } else if (what == "tempo") {
            TMetronomeSetParamFreqence tempo;
            words >> tempo.Frequence;
            std::string text = Serialized(tempo, "5003");
            SendImMessageIfLoggedIn(34, room, text);
            cache.SetFrequencyMessage(text);
        }
    } else if (verb == "hand") {
        SendHandRaised(room, session.GetUserID());
    } else if (verb == "lower") {
        SendHandLowered(room, session.GetUserID());
    } else if (verb == "clear") {
        SendHandsCleared(room);
    } else if (verb == "raw") {
        int type = 0;
        words >> type;
        std::string text;
        std::getline(words >> std::ws, text);
        SendImMessageIfLoggedIn(type, room, text);
    } else if (verb == "members") {
        std::vector<TRoomMember> members;
        std::string line = "members";
        if (!CXMPPClient::Instance().HasRoom(room))
            line += " none";
        CXMPPClient::Instance().GetRoomMembers(room, members);
        std::sort(members.begin(), members.end(),
                  [](const TRoomMember& a, const TRoomMember& b) { return a.realJid < b.realJid; });
        for (const TRoomMember& member : members)
            line += " " + member.realJid + "=" + (member.handRaised ? "1" : "0");
        Print(line);
    } else if (verb == "floor") {
        std::string student;
        words >> student;
        SendStudentSpeakerStart("", student);
    } else if (verb == "end-floor") {
        std::string student;
        words >> student;
        SendStudentSpeakerEnd("", student);
    } else if (verb == "silent") {
        SendBeginSilentNotice("");
    }
    Print("done " + line);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto equals = arg.find('=');
        if (equals != std::string::npos)
            args[arg.substr(0, equals)] = arg.substr(equals + 1);
    }
    if (!args["log"].empty())
        OpenLogIn(args["log"] + "/", args["log"] + "/inclass_peer");
    const std::string room = args["room"];
    TRoomSession::Instance().EnterLiveRoom(room, "c1", "", args["lecturer"], std::stoi(args["role"]), args["user"]);

    CXMPPClient& client = CXMPPClient::Instance();
    XmppSettings settings;
    settings.server = "127.0.0.1";
    settings.domain = args["domain"];
    settings.port = std::stoi(args["port"]);
    settings.caFile = args["ca"];
    settings.conferenceService = args["conference"];
    client.SetSettings(settings);
    auto wiring = inclass::InstallInClassRouting(client);

    std::vector<std::unique_ptr<PrintingHandler>> printers;
    for (int type = 33; type <= 52; ++type) {
        if (type == 51)
            continue;
        printers.push_back(std::make_unique<PrintingHandler>(type));
        client.RegisterHandler(printers.back().get(), static_cast<unsigned char>(type), 0);
    }
    PrintingToolBar toolBar;
    ProcessMetronomeMessage metronome(&toolBar);
    client.RegisterHandler(&metronome, 34, 0);
    IMProExtsionMsg hands(reinterpret_cast<HWND>(1), [](HWND, UINT message, WPARAM, LPARAM) {
        Print("post " + std::to_string(message));
        return true;
    });
    for (unsigned char type : { 37, 39, 41 })
        client.RegisterHandler(&hands, type, 0);
    PrintingFloor floor;
    for (unsigned char type : { 42, 43 })
        client.RegisterHandler(&floor, type, 0);

    if (!client.Login(std::stoi(args["port"]), args["user"], args["password"], args["domain"])) {
        Print("login failed");
        return 1;
    }
    if (!testsupport::WaitUntil([&] { return client.State() == 2; }, std::chrono::seconds(15))) {
        Print("login timed out");
        return 1;
    }
    Print("ready");

    std::ifstream commands(args["commands"]);
    std::string line;
    std::string commandRoom = room;
    while (std::getline(commands, line)) {
        if (!Run(line, commandRoom))
            break;
    }
    for (auto& printer : printers)
        for (int type = 33; type <= 52; ++type)
            client.UnregisterHandler(printer.get(), static_cast<unsigned char>(type));
    client.UnregisterHandler(&metronome, 34);
    for (unsigned char type : { 37, 39, 41 })
        client.UnregisterHandler(&hands, type);
    for (unsigned char type : { 42, 43 })
        client.UnregisterHandler(&floor, type);
    client.Logout();
    return 0;
}
