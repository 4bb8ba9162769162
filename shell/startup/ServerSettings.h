#pragma once
// Where the servers are: "Servers.ini" beside the program, read once at start-up and handed to each
// consumer. A missing file or key leaves that consumer's built-in default; a MELNO_* environment
// variable wins over the file (each consumer applies that rule for its own values).
//
//   [Web]     Host=host[:port]  SignOnHost=host[:port]  LessonHosts=host[:port],...
//   [Xmpp]    Server=  Domain=  Port=  Conference=  CaFile=  AllowPlain=0|1
//   [Stream]  Host1=  Host2=  Port=
#include <filesystem>
#include <string>

namespace melno::shell {

inline constexpr const char* kServerSettingsFile = "Servers.ini";

struct ServerSettings {
    std::string webHost;
    std::string signOnHost;
    std::string lessonHosts;
    std::string xmppServer;
    std::string xmppDomain;
    int xmppPort = 0;
    std::string xmppConference;
    std::string xmppCaFile;
    int xmppAllowPlain = -1; // -1 when the file does not say
    std::string streamHost1;
    std::string streamHost2;
    std::string streamPort;
};

// Reads the file; every field missing from it stays empty (0, -1).
ServerSettings ReadServerSettings(const std::filesystem::path& file);

// Hands the values to the web services' API host, the browser's allowed hosts, the XMPP client, the
// recorded-lesson player's lesson hosts, the room session's streaming hosts and the publisher's
// allowed streaming hosts (both streaming hosts of the room session as they stand afterwards).
// UI thread, at start-up, before any page loads or login starts.
void ApplyServerSettings(const ServerSettings& settings);

} // namespace melno::shell
