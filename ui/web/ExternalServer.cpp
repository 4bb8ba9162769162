#include "ui/web/ExternalServer.h"

#include "runtime/Log.h"
#include "ui/web/ExternalDispatch.h"
#include "ui/web/ValidUtf8.h"
#include "ui/web/WebHosts.h"
#include "ui/web/Wire.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

namespace melno::web {

namespace {

const char kTag[] = "browser";

GDBusNodeInfo* Introspection()
{
    static GDBusNodeInfo* s_info = g_dbus_node_info_new_for_xml(wire::kIntrospection, nullptr);
    return s_info;
}

GVariant* Utf8Variant(const std::string& text) { return g_variant_new_string(ValidUtf8(text).c_str()); }

ScriptValue ToScriptValue(guchar kind, double number, const char* text)
{
    switch (kind) {
    case wire::kNull: return ScriptValue::Null();
    case wire::kBoolean: return ScriptValue::Boolean(number != 0);
    case wire::kNumber: return ScriptValue::Number(number);
    case wire::kString: return ScriptValue::String(text);
    case wire::kObject: return ScriptValue{ScriptValue::Kind::Object, 0, text};
    default: return ScriptValue::Undefined();
    }
}

// Which connection shows each page: the one that last offered a frame of it. UI thread.
std::map<std::uint64_t, GDBusConnection*> s_pages;

// What the UI process refuses a frame: a call of its own, or a call into it.
enum class Refusal { Call, Delivery };
// A document as its web process names it: the page, the frame's address without its fragment (kept
// as a hash: an address may be long), and its security origin.
using RefusedDocument = std::tuple<Refusal, std::uint64_t, std::size_t, std::string>;
// The refusals logged so far, per web process: one line per document and kind, however often the
// document calls or is called. They go with the connection. A page of another site may name new
// documents without end (a query changed each call): past kRememberedRefusals the oldest is
// forgotten, so the record stays small and such a page gets a line per new document at most.
constexpr std::size_t kRememberedRefusals = 256;
struct RefusalRecord {
    std::set<RefusedDocument> logged;
    std::deque<RefusedDocument> order; // oldest first
};
std::map<GDBusConnection*, RefusalRecord> s_loggedRefusals;

// Whether this refusal is the first of its kind for the document, which is then logged.
bool FirstRefusal(GDBusMethodInvocation* invocation, Refusal refusal, std::uint64_t pageId, const char* uri,
                  const char* origin)
{
    std::string_view address(uri);
    address = address.substr(0, address.find('#'));
    RefusalRecord& record = s_loggedRefusals[g_dbus_method_invocation_get_connection(invocation)];
    RefusedDocument document{refusal, pageId, std::hash<std::string_view>{}(address), origin};
    if (!record.logged.insert(document).second)
        return false;
    record.order.push_back(std::move(document));
    if (record.order.size() > kRememberedRefusals) {
        record.logged.erase(record.order.front());
        record.order.pop_front();
    }
    return true;
}

void ForgetConnection(GDBusConnection* connection)
{
    for (auto it = s_pages.begin(); it != s_pages.end();)
        it = it->second == connection ? s_pages.erase(it) : std::next(it);
    s_loggedRefusals.erase(connection);
}

void ReturnError(GDBusMethodInvocation* invocation, const std::string& message)
{
    g_dbus_method_invocation_return_dbus_error(invocation, wire::kErrorName, message.c_str());
}

void HandleOffer(GVariant* parameters, GDBusMethodInvocation* invocation)
{
    guint64 pageId = 0;
    const char* uri = nullptr;
    const char* origin = nullptr;
    g_variant_get(parameters, "(t&s&s)", &pageId, &uri, &origin);
    s_pages[pageId] = g_dbus_method_invocation_get_connection(invocation);
    bool allowed = WebHosts::IsAllowedFrame(uri, origin);
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    if (allowed)
        for (const std::string& name : ExternalDispatch::Instance().Names())
            g_variant_builder_add_value(&names, Utf8Variant(name));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(bas)", allowed, &names));
}

void HandleCall(GVariant* parameters, GDBusMethodInvocation* invocation)
{
    guint64 pageId = 0;
    const char* uri = nullptr;
    const char* origin = nullptr;
    const char* name = nullptr;
    GVariantIter* iter = nullptr;
    g_variant_get(parameters, "(t&s&s&sa(yds))", &pageId, &uri, &origin, &name, &iter);
    std::vector<ScriptValue> values;
    guchar kind = 0;
    double number = 0;
    const char* text = nullptr;
    while (g_variant_iter_next(iter, "(yd&s)", &kind, &number, &text))
        values.push_back(ToScriptValue(kind, number, text));
    g_variant_iter_free(iter);
    // The frame may have navigated away from the page that was given the object, or its document
    // may now be sandboxed.
    if (!WebHosts::IsAllowedFrame(uri, origin)) {
        if (FirstRefusal(invocation, Refusal::Call, pageId, uri, origin))
            LOG_WARN(kTag, "refused %s from a page of %s, outside the allowed hosts", name, origin);
        ReturnError(invocation, "Permission denied");
        return;
    }
    // May run a nested loop; the invocation stays ours until we answer it.
    auto result = ExternalDispatch::Instance().Invoke(name, values);
    if (!result) {
        ReturnError(invocation, result.Error());
        return;
    }
    const CallResult& value = result.Value();
    guchar replyKind = value.type == ResultType::Text   ? wire::kReplyText
                       : value.type == ResultType::Bool ? wire::kReplyBool
                                                        : wire::kReplyNone;
    GVariant* reply = g_variant_new("(yb@s)", replyKind, value.flag ? TRUE : FALSE, Utf8Variant(value.text));
    g_dbus_method_invocation_return_value(invocation, reply);
}

void HandleMayDeliver(GVariant* parameters, GDBusMethodInvocation* invocation)
{
    guint64 pageId = 0;
    const char* name = nullptr;
    const char* uri = nullptr;
    const char* origin = nullptr;
    g_variant_get(parameters, "(t&s&s&s)", &pageId, &name, &uri, &origin);
    bool allowed = WebHosts::IsAllowedFrame(uri, origin);
    if (!allowed && FirstRefusal(invocation, Refusal::Delivery, pageId, uri, origin))
        LOG_WARN(kTag, "page function %s not delivered: the page is now of %s, outside the allowed hosts", name,
                 origin);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", allowed));
}

void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer)
{
    try {
        if (g_strcmp0(method, wire::kCallMethod) == 0)
            HandleCall(parameters, invocation);
        else if (g_strcmp0(method, wire::kOfferMethod) == 0)
            HandleOffer(parameters, invocation);
        else if (g_strcmp0(method, wire::kMayDeliverMethod) == 0)
            HandleMayDeliver(parameters, invocation);
        else
            ReturnError(invocation, "Unknown request");
    } catch (const std::exception& e) {
        LOG_ERROR(kTag, "window.external request failed: %s", e.what());
        ReturnError(invocation, "Unspecified error");
    }
}

const GDBusInterfaceVTable kVTable = {OnMethodCall, nullptr, nullptr, {}};

gboolean OnNewConnection(GDBusServer*, GDBusConnection* connection, gpointer)
{
    GError* error = nullptr;
    guint id = g_dbus_connection_register_object(connection, wire::kObjectPath, Introspection()->interfaces[0],
                                                 &kVTable, nullptr, nullptr, &error);
    if (id == 0) {
        LOG_ERROR(kTag, "cannot serve a web process: %s", error->message);
        g_error_free(error);
        return FALSE;
    }
    // The registration holds the connection; it ends when the web process goes.
    g_object_ref(connection);
    g_signal_connect(connection, "closed", G_CALLBACK(+[](GDBusConnection* closed, gboolean, GError*, gpointer) {
                         ForgetConnection(closed);
                         g_object_unref(closed);
                     }),
                     nullptr);
    return TRUE;
}

gboolean OnAllowMechanism(GDBusAuthObserver*, const gchar* mechanism, gpointer)
{
    return g_strcmp0(mechanism, "EXTERNAL") == 0;
}

gboolean OnAuthorizePeer(GDBusAuthObserver*, GIOStream*, GCredentials* credentials, gpointer)
{
    if (!credentials)
        return FALSE;
    GError* error = nullptr;
    uid_t uid = g_credentials_get_unix_user(credentials, &error);
    if (error) {
        g_error_free(error);
        return FALSE;
    }
    return uid == getuid();
}

} // namespace

ExternalServer& ExternalServer::Instance()
{
    static ExternalServer s_instance;
    return s_instance;
}

bool ExternalServer::Start()
{
    if (m_server)
        return true;
    GError* error = nullptr;
    gchar* folder = g_dir_make_tmp("melno-web-XXXXXX", &error); // mode 0700
    if (!folder) {
        LOG_ERROR(kTag, "no folder for the page bridge: %s", error->message);
        g_error_free(error);
        return false;
    }
    m_folder = folder;
    g_free(folder);
    std::string address = "unix:path=" + m_folder + "/bridge";
    gchar* guid = g_dbus_generate_guid();
    GDBusAuthObserver* observer = g_dbus_auth_observer_new();
    g_signal_connect(observer, "allow-mechanism", G_CALLBACK(OnAllowMechanism), nullptr);
    g_signal_connect(observer, "authorize-authenticated-peer", G_CALLBACK(OnAuthorizePeer), nullptr);
    m_server = g_dbus_server_new_sync(address.c_str(), G_DBUS_SERVER_FLAGS_NONE, guid, observer, nullptr, &error);
    g_object_unref(observer);
    g_free(guid);
    if (!m_server) {
        LOG_ERROR(kTag, "cannot start the page bridge: %s", error->message);
        g_error_free(error);
        g_rmdir(m_folder.c_str());
        m_folder.clear();
        return false;
    }
    g_signal_connect(m_server, "new-connection", G_CALLBACK(OnNewConnection), nullptr);
    g_dbus_server_start(m_server);
    m_address = g_dbus_server_get_client_address(m_server);
    return true;
}

PageCallResult ExternalServer::CallPageFunction(std::uint64_t pageId, const std::string& name,
                                                const std::vector<std::string>& arguments)
{
    auto found = s_pages.find(pageId);
    if (found == s_pages.end())
        return PageCallResult::PageNotReported;
    if (g_dbus_connection_is_closed(found->second))
        return PageCallResult::ConnectionClosed;
    GVariantBuilder strings;
    g_variant_builder_init(&strings, G_VARIANT_TYPE("as"));
    for (const std::string& argument : arguments)
        g_variant_builder_add_value(&strings, Utf8Variant(argument));
    // Messages on one connection arrive in order and the extension serves them in order.
    g_dbus_connection_call(found->second, nullptr, wire::kPageObjectPath, wire::kPageInterface,
                           wire::kCallFunctionMethod,
                           g_variant_new("(t@sas)", static_cast<guint64>(pageId), Utf8Variant(name), &strings),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
    return PageCallResult::Sent;
}

ExternalServer::~ExternalServer()
{
    if (!m_server)
        return;
    g_dbus_server_stop(m_server);
    g_object_unref(m_server);
    g_unlink((m_folder + "/bridge").c_str());
    g_rmdir(m_folder.c_str());
}

} // namespace melno::web
