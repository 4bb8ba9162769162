/*
 * ReadServerSettings copies the ini keys into a plain struct, leaving "", 0 or -1 for keys that
 * are absent. ApplyServerSettings then pushes that struct into each consumer. The XMPP fields are
 * blanked where the matching MELNO_* variable is set, so the client's own environment handling
 * fills them.
 */
#include "shell/startup/ServerSettings.h"

#include "Capture/rtmp/StreamHosts.h"
#include "im/xmpp/CXMPPClient.h"
#include "platform/Ini.h"
#include "playerengine/LessonAddressPolicy.h"
#include "runtime/Log.h"
#include "services/http/ApiHost.h"
#include "services/storage/TRoomSession.h"
#include "ui/web/WebHosts.h"

#include <cstdlib>

namespace melno::shell {
namespace {

constexpr const char* kTag = "Settings";

// An empty variable counts as unset, so a variable set to nothing does not override the file.
bool InEnvironment(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// The settings' value where the environment does not name one (XmppSettings reads the environment
// for the fields left empty).
std::string UnlessEnvironment(const char* variable, const std::string& value)
{
    return InEnvironment(variable) ? std::string() : value;
}

} // namespace

ServerSettings ReadServerSettings(const std::filesystem::path& file)
{
    const std::string path = file.string();
    auto text = [&](const char* section, const char* key) {
        return platform::GetPrivateProfileString(section, key, "", path);
    };
    ServerSettings settings;
    settings.webHost = text("Web", "Host");
    settings.signOnHost = text("Web", "SignOnHost");
    settings.lessonHosts = text("Web", "LessonHosts");
    settings.xmppServer = text("Xmpp", "Server");
    settings.xmppDomain = text("Xmpp", "Domain");
    settings.xmppPort = platform::GetPrivateProfileInt("Xmpp", "Port", 0, path);
    settings.xmppConference = text("Xmpp", "Conference");
    settings.xmppCaFile = text("Xmpp", "CaFile");
    // The default of -1 keeps "not stated" apart from an explicit AllowPlain=0.
    settings.xmppAllowPlain = platform::GetPrivateProfileInt("Xmpp", "AllowPlain", -1, path);
    settings.streamHost1 = text("Stream", "Host1");
    settings.streamHost2 = text("Stream", "Host2");
    settings.streamPort = text("Stream", "Port");
    return settings;
}

void ApplyServerSettings(const ServerSettings& settings)
{
    // Warns only when the file names a host, the API endpoint rejects it and MELNO_WEB_HOST is
    // unset. With that variable set, a rejected file value passes silently.
    if (!settings.webHost.empty() && !SetApiEndpointFromSettings(settings.webHost) && !InEnvironment("MELNO_WEB_HOST"))
        LOG_WARN(kTag, "the web host in the settings is malformed; the built-in host stays");
    // WebHosts takes both hosts together, so a host the file leaves empty is filled with the
    // current value. For example, a file setting only SignOnHost keeps the current web host.
    if (!settings.webHost.empty() || !settings.signOnHost.empty()) {
        const melno::web::Origin web = melno::web::WebHosts::WebHost();
        const melno::web::Origin signOn = melno::web::WebHosts::SignOnHost();
        melno::web::WebHosts::SetFromSettings(settings.webHost.empty() ? web.ToString() : settings.webHost,
                                              settings.signOnHost.empty() ? signOn.ToString() : settings.signOnHost);
    }

    XmppSettings xmpp;
    xmpp.server = UnlessEnvironment("MELNO_XMPP_SERVER", settings.xmppServer);
    xmpp.domain = UnlessEnvironment("MELNO_XMPP_DOMAIN", settings.xmppDomain);
    // A port of 0 and allowPlain of -1 are the numeric forms of "left empty" for the client.
    xmpp.port = InEnvironment("MELNO_XMPP_PORT") ? 0 : settings.xmppPort;
    xmpp.conferenceService = UnlessEnvironment("MELNO_XMPP_CONFERENCE", settings.xmppConference);
    xmpp.caFile = UnlessEnvironment("MELNO_XMPP_CA_FILE", settings.xmppCaFile);
    xmpp.allowPlain = InEnvironment("MELNO_XMPP_ALLOW_PLAIN") ? -1 : settings.xmppAllowPlain;
    CXMPPClient::Instance().SetSettings(xmpp);

    // The lesson hosts receive the web host too, as given, even when it is empty.
    melno::player::LessonAddressPolicy::SetHostsFromSettings(settings.lessonHosts, settings.webHost);

    TRoomSession& session = TRoomSession::Instance();
    session.SetStreamHostsFromSettings(settings.streamHost1, settings.streamHost2, settings.streamPort);
    // This must follow the setter: the allow-list is read from the session's fields, not from the
    // file's text.
    SetAllowedStreamHosts({session.StreamHost1, session.StreamHost2});
}

} // namespace melno::shell
