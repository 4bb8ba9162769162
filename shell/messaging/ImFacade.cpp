/*
 * Forwards page requests about chat, friends, groups and rooms to the single XMPP client instance,
 * mostly moving each string argument through. Every room operation first checks the room name and
 * drops the request if it fails. Login does nothing once the client is logged in, and otherwise
 * prepares upload state for the user.
 */
#include "shell/messaging/ImFacade.h"

#include "im/xmpp/CXMPPClient.h"
#include "platform/TextConvert.h"
#include "runtime/Log.h"
#include "services/upload/RecorderOutput.h"
#include "shell/messaging/HallWindowHandle.h"

#include <utility>

namespace {

constexpr const char* kTag = "shell";

// Works on single UTF-16 units, so a character outside the Basic Multilingual Plane arrives as two
// surrogate halves, which match nothing here and pass.
bool IsWhiteSpaceOrControl(char16_t unit)
{
    if (unit < 0x20 || (unit >= 0x7F && unit <= 0xA0)) // C0, DEL, C1, no-break space
        return true;
    switch (unit) {
    case u' ':
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // The run from 0x2000 to 0x200A is inclusive at both ends, so 0x200A is refused but 0x200B
        // is not.
        return unit >= 0x2000 && unit <= 0x200A;
    }
}

// Logs a refused room name by its length only: the name came from a page.
bool RoomNameAccepted(const std::string& room, const char* operation)
{
    if (IsRoomNameUsable(room))
        return true;
    LOG_WARN(kTag, "%s refused: a room name of %zu bytes holds \"@\", \"/\", white space or a control character",
             operation, room.size());
    return false;
}

} // namespace

bool IsRoomNameUsable(const std::string& room)
{
    // An empty name yields no units, so the loop never runs and the name is accepted.
    for (const char16_t unit : platform::Utf8ToUtf16(room))
        if (unit == u'@' || unit == u'/' || IsWhiteSpaceOrControl(unit))
            return false;
    return true;
}

void StartImLogin(int port, std::string user, std::string password, std::string server)
{
    CXMPPClient& client = CXMPPClient::Instance();
    // A repeat call while logged in returns early, leaving the upload database and recorder output
    // untouched.
    if (client.IsLoggedIn())
        return;
    // Set before Login so it is in place when the login runs; if the hall does not exist yet, the
    // handle passed is null.
    client.SetNotifyWindow(HallWindowHandle(), WM_XMPP_NOTIFY);
    // user is not moved here because OpenUserUploadDatabase still needs it.
    client.Login(port, user, std::move(password), std::move(server)); // the outcome reaches the hall
    // Before any upload of this login starts.
    OpenUserUploadDatabase(user);
    CleanRecorderOutput();
}

void SetImNickName(std::string nick) { CXMPPClient::Instance().SetOwnDisplayName(nick); }

std::string GetImOwnJid() { return CXMPPClient::Instance().GetOwnJid(); }

void SetFriendUnread(std::string user, int count) { CXMPPClient::Instance().SetFriendState(std::move(user), count); }

void ImRemoveFriend(std::string user) { CXMPPClient::Instance().RemoveFriend(std::move(user)); }

void ImAddFriend(std::string user, std::string group)
{
    CXMPPClient::Instance().AddFriend(std::move(user), std::move(group));
}

void ImDeleteGroup(std::string group) { CXMPPClient::Instance().DeleteGroup(std::move(group)); }

void ImAddGroup(std::string group) { CXMPPClient::Instance().AddGroup(std::move(group)); }

void ImSendChat(std::string user, std::string text)
{
    CXMPPClient::Instance().SendChat(std::move(user), std::move(text));
}

void ImDeleteRecentChat(std::string user) { CXMPPClient::Instance().DeleteRecentChat(std::move(user)); }

void ImRenameFriend(std::string user, std::string name)
{
    CXMPPClient::Instance().RenameFriend(std::move(user), std::move(name));
}

void ImDeclineFriendRequest(std::string user)
{
    // user is passed without a move so it is still intact for the removal if the decline reports
    // failure.
    if (!CXMPPClient::Instance().DeclineFriendRequest(user))
        ImRemoveFriend(std::move(user));
}

// The second argument is unnamed and ignored.
void ImEnterRoom(std::string room, std::string)
{
    if (RoomNameAccepted(room, "entering a room"))
        CXMPPClient::Instance().EnterRoom(std::move(room));
}

void ImInviteToRoom(std::string room, std::string user, std::string reason)
{
    if (RoomNameAccepted(room, "a room invitation"))
        CXMPPClient::Instance().InviteToRoom(std::move(room), std::move(user), std::move(reason));
}

void ImSendRoomText(std::string room, std::string text)
{
    if (RoomNameAccepted(room, "room text"))
        CXMPPClient::Instance().SendRoomText(std::move(room), std::move(text));
}

void ImDestroyRoom(std::string room)
{
    if (RoomNameAccepted(room, "destroying a room"))
        CXMPPClient::Instance().DestroyRoom(std::move(room));
}

// Always returns an empty string, whatever room is given.
std::string ImGetRoomItems(std::string) { return std::string(); }
