// The web-process end of the window.external bridge, loaded by every web process of the program.
//
// At start it connects to the UI process's private D-Bus server (the address is its initialisation
// data). Whenever a frame's window object is made, it asks the UI process whether that frame may
// have window.external; when it may, it defines the object with one function per method. A call
// converts its arguments, sends them and waits, without a time-out, for the answer: the page is
// frozen meanwhile, as a call into the program was. A failure is thrown into the page. The UI
// process calls page functions the other way over the same connection. Every question names the
// frame by its address and its security origin as they are at that moment.
#include "ui/web/ValidUtf8.h"
#include "ui/web/Wire.h"

#include <webkit2/webkit-web-extension.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace wire = melno::web::wire;

GDBusConnection* s_connection = nullptr;

// The main frame of each page of this process, as its window objects are made.
std::map<guint64, GWeakRef*> s_mainFrames;

void ForgetPage(gpointer pageId, GObject*)
{
    auto found = s_mainFrames.find(GPOINTER_TO_SIZE(pageId));
    if (found == s_mainFrames.end())
        return;
    g_weak_ref_clear(found->second);
    delete found->second;
    s_mainFrames.erase(found);
}

void RememberMainFrame(WebKitWebPage* page, WebKitFrame* frame)
{
    guint64 pageId = webkit_web_page_get_id(page);
    auto& ref = s_mainFrames[pageId];
    if (!ref) {
        ref = new GWeakRef;
        g_weak_ref_init(ref, frame);
        g_object_weak_ref(G_OBJECT(page), ForgetPage, GSIZE_TO_POINTER(pageId));
    } else {
        g_weak_ref_set(ref, frame);
    }
}

// One method of one frame's window.external.
struct Binding {
    std::string method;
    guint64 pageId;
    GWeakRef frame;
};

void FreeBinding(gpointer data)
{
    auto* binding = static_cast<Binding*>(data);
    g_weak_ref_clear(&binding->frame);
    delete binding;
}

std::string ValidUtf8(const char* text) { return text ? melno::web::ValidUtf8(text) : std::string(); }

// A script world of our own: the page's scripts run in the default world and cannot change what is
// read here.
WebKitScriptWorld* ProbeWorld()
{
    static WebKitScriptWorld* s_world = webkit_script_world_new();
    return s_world;
}

// The frame's document's security origin serialised as `self.origin` gives it: "null" when opaque
// (a sandboxed frame, a data: document), also when it cannot be read.
std::string SecurityOriginOf(WebKitFrame* frame)
{
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, ProbeWorld());
    if (!context)
        return "null";
    JSCValue* value = jsc_context_evaluate(context, "self.origin", -1);
    std::string origin = "null";
    if (value && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        origin = ValidUtf8(text);
        g_free(text);
    }
    jsc_context_clear_exception(context);
    g_clear_object(&value);
    g_object_unref(context);
    return origin;
}

JSCValue* Throw(JSCContext* context, const char* message)
{
    jsc_context_throw(context, message);
    return jsc_value_new_undefined(context);
}

constexpr const char* kTooLarge = "Argument too large";

// A string's length in UTF-16 units, read without converting it; 0 when it cannot be read.
double StringUnits(JSCValue* value)
{
    JSCValue* length = jsc_value_object_get_property(value, "length");
    const double units = length && jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
    g_clear_object(&length);
    return units;
}

// A script value as (kind, number, text), counting its text against the call's bound in `budget`.
// False, with an exception thrown in the page, when converting it threw, when a string holds a NUL
// (which would cut it short on its way) or when the call's arguments outgrow the bound.
bool AddArgument(GVariantBuilder* builder, JSCContext* context, JSCValue* value, std::size_t& budget)
{
    guchar kind = wire::kUndefined;
    double number = 0;
    std::string text;
    if (jsc_value_is_undefined(value)) {
        kind = wire::kUndefined;
    } else if (jsc_value_is_null(value)) {
        kind = wire::kNull;
    } else if (jsc_value_is_boolean(value)) {
        kind = wire::kBoolean;
        number = jsc_value_to_boolean(value) ? 1 : 0;
    } else if (jsc_value_is_number(value)) {
        kind = wire::kNumber;
        number = jsc_value_to_double(value);
    } else {
        kind = jsc_value_is_string(value) ? wire::kString : wire::kObject;
        // Each UTF-16 unit is at least one byte of UTF-8: a longer string is refused unconverted.
        if (kind == wire::kString && StringUnits(value) > static_cast<double>(budget)) {
            Throw(context, kTooLarge);
            return false;
        }
        // A lone surrogate would cut the text short in conversion: it becomes U+FFFD instead.
        JSCValue* wellFormed =
            kind == wire::kString ? jsc_value_object_invoke_method(value, "toWellFormed", G_TYPE_NONE) : nullptr;
        if (wellFormed && !jsc_value_is_string(wellFormed))
            g_clear_object(&wellFormed);
        jsc_context_clear_exception(context);
        GBytes* converted = jsc_value_to_string_as_bytes(wellFormed ? wellFormed : value);
        g_clear_object(&wellFormed);
        if (jsc_context_get_exception(context)) {
            if (converted)
                g_bytes_unref(converted);
            return false;
        }
        gsize size = 0;
        const auto* bytes = converted ? static_cast<const char*>(g_bytes_get_data(converted, &size)) : nullptr;
        const std::string_view view(bytes ? bytes : "", bytes ? size : 0);
        const bool holdsNul = view.find('\0') != std::string_view::npos;
        const bool tooLarge = view.size() > budget;
        if (!holdsNul && !tooLarge)
            text = melno::web::ValidUtf8(view);
        if (converted)
            g_bytes_unref(converted);
        if (holdsNul || tooLarge) {
            Throw(context, holdsNul ? "Argument holds a NUL character" : kTooLarge);
            return false;
        }
        budget -= view.size();
    }
    g_variant_builder_add(builder, "(yds)", kind, number, text.c_str());
    return true;
}

JSCValue* OnCall(GPtrArray* arguments, gpointer data)
{
    auto* binding = static_cast<Binding*>(data);
    JSCContext* context = jsc_context_get_current();
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame));
    if (!frame)
        return Throw(context, "Permission denied");
    // The frame as it is now: a function kept from an earlier document is judged by the current one.
    std::string uri = ValidUtf8(webkit_frame_get_uri(frame));
    std::string origin = SecurityOriginOf(frame);
    g_object_unref(frame);
    if (!s_connection || g_dbus_connection_is_closed(s_connection))
        return Throw(context, "The program is not available");

    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(yds)"));
    std::size_t budget = wire::kMaxCallArgumentBytes;
    for (guint i = 0; arguments && i < arguments->len; ++i) {
        if (!AddArgument(&builder, context, static_cast<JSCValue*>(g_ptr_array_index(arguments, i)), budget)) {
            g_variant_builder_clear(&builder);
            return jsc_value_new_undefined(context); // the refusal's or the conversion's exception stands
        }
    }
    GError* error = nullptr;
    // No time-out: the call may run a modal dialog for as long as the user keeps it open. It ends
    // when the UI process answers or the connection closes.
    GVariant* reply = g_dbus_connection_call_sync(
        s_connection, nullptr, wire::kObjectPath, wire::kInterface, wire::kCallMethod,
        g_variant_new("(tsssa(yds))", binding->pageId, uri.c_str(), origin.c_str(), binding->method.c_str(),
                      &builder),
        G_VARIANT_TYPE(wire::kCallReplyType), G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr, &error);
    if (!reply) {
        g_dbus_error_strip_remote_error(error);
        JSCValue* thrown = Throw(context, error->message);
        g_error_free(error);
        return thrown;
    }
    guchar kind = 0;
    gboolean flag = FALSE;
    const char* text = nullptr;
    g_variant_get(reply, "(yb&s)", &kind, &flag, &text);
    JSCValue* result = kind == wire::kReplyText   ? jsc_value_new_string(context, text)
                       : kind == wire::kReplyBool ? jsc_value_new_boolean(context, flag)
                                                  : jsc_value_new_undefined(context);
    g_variant_unref(reply);
    return result;
}

// Whether the UI process lets the page function `name` be called in the page's main frame as it is
// now.
bool MayDeliver(guint64 pageId, const char* name, WebKitFrame* frame)
{
    if (!s_connection || g_dbus_connection_is_closed(s_connection))
        return false;
    std::string uri = ValidUtf8(webkit_frame_get_uri(frame));
    std::string origin = SecurityOriginOf(frame);
    GVariant* reply = g_dbus_connection_call_sync(s_connection, nullptr, wire::kObjectPath, wire::kInterface,
                                                  wire::kMayDeliverMethod,
                                                  g_variant_new("(tsss)", pageId, name, uri.c_str(), origin.c_str()),
                                                  G_VARIANT_TYPE(wire::kMayDeliverReplyType),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr, nullptr);
    if (!reply)
        return false;
    gboolean allowed = FALSE;
    g_variant_get(reply, "(b)", &allowed);
    g_variant_unref(reply);
    return allowed;
}

// The UI process's call into a page: the main frame's global function, called with string values,
// when the document the main frame shows at this moment may receive it.
void OnPageMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer)
{
    guint64 pageId = 0;
    const char* name = nullptr;
    GVariantIter* strings = nullptr;
    g_variant_get(parameters, "(t&sas)", &pageId, &name, &strings);
    auto found = s_mainFrames.find(pageId);
    auto* frame = found != s_mainFrames.end() ? static_cast<WebKitFrame*>(g_weak_ref_get(found->second)) : nullptr;
    if (frame && !MayDeliver(pageId, name, frame))
        g_clear_object(&frame);
    if (frame) {
        JSCContext* context = webkit_frame_get_js_context(frame);
        JSCValue* global = jsc_context_get_global_object(context);
        JSCValue* function = jsc_value_object_get_property(global, name);
        if (function && jsc_value_is_function(function)) {
            std::vector<JSCValue*> arguments;
            const char* text = nullptr;
            while (g_variant_iter_next(strings, "&s", &text))
                arguments.push_back(jsc_value_new_string(context, text));
            JSCValue* result = jsc_value_function_callv(function, static_cast<guint>(arguments.size()), arguments.data());
            g_clear_object(&result);
            for (JSCValue* argument : arguments)
                g_object_unref(argument);
        }
        // What the page's function throws stays with the page.
        jsc_context_clear_exception(context);
        g_clear_object(&function);
        g_object_unref(global);
        g_object_unref(context);
        g_object_unref(frame);
    }
    g_variant_iter_free(strings);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kPageVTable = {OnPageMethodCall, nullptr, nullptr, {}};

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    if (!s_connection || g_dbus_connection_is_closed(s_connection))
        return;
    if (webkit_frame_is_main_frame(frame))
        RememberMainFrame(page, frame);
    std::string uri = ValidUtf8(webkit_frame_get_uri(frame));
    std::string origin = SecurityOriginOf(frame);
    GVariant* reply = g_dbus_connection_call_sync(s_connection, nullptr, wire::kObjectPath, wire::kInterface,
                                                  wire::kOfferMethod,
                                                  g_variant_new("(tss)", webkit_web_page_get_id(page), uri.c_str(),
                                                                origin.c_str()),
                                                  G_VARIANT_TYPE(wire::kOfferReplyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  G_MAXINT, nullptr, nullptr);
    if (!reply)
        return;
    gboolean allowed = FALSE;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(bas)", &allowed, &names);
    if (allowed) {
        JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
        JSCValue* external = jsc_value_new_object(context, nullptr, nullptr);
        const char* name = nullptr;
        while (g_variant_iter_next(names, "&s", &name)) {
            auto* binding = new Binding{name, webkit_web_page_get_id(page), {}};
            g_weak_ref_init(&binding->frame, frame);
            JSCValue* function = jsc_value_new_function_variadic(context, name, G_CALLBACK(OnCall), binding,
                                                                 FreeBinding, JSC_TYPE_VALUE);
            jsc_value_object_set_property(external, name, function);
            g_object_unref(function);
        }
        JSCValue* global = jsc_context_get_global_object(context);
        jsc_value_object_define_property_data(global, "external", JSC_VALUE_PROPERTY_CONFIGURABLE, external);
        g_object_unref(global);
        g_object_unref(external);
        g_object_unref(context);
    }
    g_variant_iter_free(names);
    g_variant_unref(reply);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                                 const GVariant* data)
{
    auto* variant = const_cast<GVariant*>(data);
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE_STRING))
        return;
    GError* error = nullptr;
    s_connection = g_dbus_connection_new_for_address_sync(g_variant_get_string(variant, nullptr),
                                                          G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr,
                                                          nullptr, &error);
    if (!s_connection) {
        g_warning("window.external is not available: %s", error->message);
        g_error_free(error);
        return;
    }
    g_dbus_connection_set_exit_on_close(s_connection, FALSE);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(wire::kPageIntrospection, nullptr);
    g_dbus_connection_register_object(s_connection, wire::kPageObjectPath, info->interfaces[0], &kPageVTable, nullptr,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(info);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowObjectCleared),
                     nullptr);
}
