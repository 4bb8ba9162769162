#pragma once
// Readers of what the peers of a lesson wrote down, each independent of the program's code: nginx's
// access log, prosody's log, the observer's transcript, the web host's request record, screenshots
// (binary PPM, read by tests/support/Pictures.h) and raw sound from a sink's monitor.
#include "tests/support/Pictures.h"
#include "tests/support/Stack.h"

#include <json/json.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace melno::test {

// One line of nginx's access log: `<address> [<time>] <command> <app> <name> "<tcUrl>" <in> <out>`.
struct StreamSession {
    std::string address;
    std::string command; // PUBLISH or PLAY
    std::string app;
    std::string name;
    std::string tcUrl;
};
std::vector<StreamSession> StreamSessions(const std::filesystem::path& accessLog);

// What prosody's log says of each client session that authenticated: the bare JID it
// authenticated as, and whether that session's stream was encrypted before.
struct XmppSession {
    std::string id; // prosody's session name ("c2s55...")
    std::string jid;
    bool encrypted = false;
};
std::vector<XmppSession> XmppSessions(const std::filesystem::path& prosodyLog);

// One body of the observer's transcript, its sender's real bare JID, its JSON (null when the body
// is not a JSON object) and msgtype (-1 when it has none).
struct RoomBody {
    std::string from;
    std::string text;
    Json::Value json;
    int msgtype = -1;
};
std::vector<RoomBody> RoomBodies(const std::vector<std::string>& transcriptLines);
// True when `bodies` hold, in this order (others between them allowed), one body matching each
// step; otherwise `missing` names the first step not found after the previous ones.
struct BodyStep {
    std::string name;
    std::function<bool(const RoomBody&)> matches;
};
bool InOrder(const std::vector<RoomBody>& bodies, const std::vector<BodyStep>& steps, std::string* missing);

// The web host's record (requests.jsonl): one entry per request, oldest first.
struct WebRequest {
    int index = 0;
    std::string method;
    std::string path;
    std::string query;
    std::string host; // the Host header: which origin it went to
    std::string body;
};
std::vector<WebRequest> WebRequests(const LessonStack& stack);
// The value of a query or form field (`a=1&b=2`), percent-decoded; "" when missing.
std::string FormField(const std::string& form, const std::string& name);

// The frequency of the tone in 16-bit mono little-endian samples at `rate`: zero crossings counted
// in the tenths of a second that carry sound (a played stream may have gaps), halved; the median
// over those tenths. 0 when fewer than `minimumTenths` carry sound.
int ToneFrequency(const std::string& samples, int rate, int minimumTenths = 3);

} // namespace melno::test
