#include "FakeSecretService.h"

#include <gio/gio.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Fixed object paths: one collection, and a single session path handed out by every OpenSession.
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/login";
constexpr const char* kSessionPath = "/org/freedesktop/secrets/session/s1";

// Parsed in Serve into `node`; each registered object takes one interface from it.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession"><arg direction="in" type="s"/><arg direction="in" type="v"/>
      <arg direction="out" type="v"/><arg direction="out" type="o"/></method>
    <method name="SearchItems"><arg direction="in" type="a{ss}"/>
      <arg direction="out" type="ao"/><arg direction="out" type="ao"/></method>
    <method name="Unlock"><arg direction="in" type="ao"/>
      <arg direction="out" type="ao"/><arg direction="out" type="o"/></method>
    <method name="GetSecrets"><arg direction="in" type="ao"/><arg direction="in" type="o"/>
      <arg direction="out" type="a{o(oayays)}"/></method>
    <method name="ReadAlias"><arg direction="in" type="s"/><arg direction="out" type="o"/></method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem"><arg direction="in" type="a{sv}"/><arg direction="in" type="(oayays)"/>
      <arg direction="in" type="b"/><arg direction="out" type="o"/><arg direction="out" type="o"/></method>
    <property name="Items" type="ao" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="Delete"><arg direction="out" type="o"/></method>
    <method name="GetSecret"><arg direction="in" type="o"/><arg direction="out" type="(oayays)"/></method>
    <property name="Locked" type="b" access="read"/>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg direction="in" type="s"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg type="b"/><arg type="v"/></signal>
  </interface>
</node>)xml";

// `registration` is the id from registering the item's object, kept so that deleting the item can
// unregister it.
struct Item {
    std::string path;
    std::map<std::string, std::string> attributes;
    std::string label;
    std::string value;
    std::string contentType;
    guint registration = 0;
};

} // namespace

// Shared between the test's thread and the service thread. The flags, `items`, `ready`, `error`
// and `answers` are read and written under `lock`; the GLib objects are created by Serve on the
// service thread.
struct FakeSecretService::State {
    mutable std::mutex lock;
    std::condition_variable changed;
    bool ready = false;
    std::string error;
    // While set, Unlock, CreateItem and Delete answer with a prompt, SearchItems reports every
    // match as locked, and the Locked properties read true.
    bool hold = false;
    // Read by DropWhenHung, which discards incoming calls while it is set.
    bool hung = false;
    // While set, every method call on a registered object fails with G_IO_ERROR_TIMED_OUT.
    bool timingOut = false;
    // True from a Prompt call until that prompt completes; the test polls it through Prompting().
    bool prompting = false;
    std::vector<Item> items;
    // Only ever incremented, so a path is never reused: with i1 and i2 stored and i1 deleted, the
    // next item is i3.
    int nextItem = 0;
    int nextPrompt = 0;
    // The prompt open now: its path and what it does when accepted.
    std::string promptPath;
    std::function<GVariant*()> promptAction;
    std::function<GVariant*()> promptDismissed; // an empty result of the type the action gives
    // The test's answers to prompts, oldest first, handed to the service's thread under `lock`
    // (GLib's own locking is not seen by the thread checker).
    std::deque<bool> answers;

    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    std::thread thread;

    // Needs `node`, so it is usable only once Serve has parsed the XML.
    GDBusInterfaceInfo* Interface(const char* name) { return g_dbus_node_info_lookup_interface(node, name); }

    // Linear search by path. The returned pointer stays valid only until `items` grows or loses an
    // element; the callers here hold `lock` while they use it.
    Item* Find(const std::string& path)
    {
        for (Item& item : items)
            if (item.path == path)
                return &item;
        return nullptr;
    }

    // A floating "ao" value; an empty list gives an empty array.
    GVariant* Paths(const std::vector<std::string>& paths)
    {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
        for (const std::string& path : paths)
            g_variant_builder_add(&builder, "o", path.c_str());
        return g_variant_builder_end(&builder);
    }

    // Session path, empty parameters, the raw value and its content type: a plain session carries
    // the secret unencrypted.
    GVariant* SecretOf(const Item& item)
    {
        return g_variant_new("(o@ay@ays)", kSessionPath, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                             g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, item.value.data(), item.value.size(), 1),
                             item.contentType.c_str());
    }

    void RegisterItem(Item& item);

    // A prompt for `action`, held until Answer; its path.
    std::string OpenPrompt(std::function<GVariant*()> action, std::function<GVariant*()> dismissed)
    {
        // Prompts are numbered p1, p2 and so on. Opening a new prompt replaces the path and both
        // actions of any prompt still open, so only one is ever open.
        promptPath = "/org/freedesktop/secrets/prompt/p" + std::to_string(++nextPrompt);
        promptAction = std::move(action);
        promptDismissed = std::move(dismissed);
        // One static table serves every prompt object; `data` is the State.
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
               GDBusMethodInvocation* invocation, gpointer data) {
                auto* state = static_cast<State*>(data);
                // Dismiss is replied to first, then completed as not accepted.
                if (g_strcmp0(method, "Dismiss") == 0) {
                    g_dbus_method_invocation_return_value(invocation, nullptr);
                    state->Complete(false);
                    return;
                }
                {
                    std::lock_guard guard(state->lock);
                    // A Prompt call only marks the prompt as shown; acceptance waits for Answer or
                    // for the timer below.
                    state->prompting = true;
                }
                state->changed.notify_all();
                g_dbus_method_invocation_return_value(invocation, nullptr);
                // An unanswered prompt is cancelled in the end, as a keyring's prompt times out.
                struct Timer {
                    State* state;
                    std::string path;
                };
                // Thirty seconds on the service context. The Timer keeps the prompt's path so that
                // an old timer cannot complete a newer prompt opened after its own finished.
                GSource* timer = g_timeout_source_new_seconds(30);
                g_source_set_callback(timer, [](gpointer data) {
                    auto* t = static_cast<Timer*>(data);
                    if (t->state->promptPath == t->path)
                        t->state->Complete(false);
                    return G_SOURCE_REMOVE;
                }, new Timer{state, state->promptPath}, [](gpointer data) { delete static_cast<Timer*>(data); });
                g_source_attach(timer, state->context);
                g_source_unref(timer);
            },
            nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection, promptPath.c_str(), Interface("org.freedesktop.Secret.Prompt"),
                                          &vtable, this, nullptr, nullptr);
        return promptPath;
    }

    // Ends the open prompt on the service's thread: accepted runs its action.
    void Complete(bool accept)
    {
        // Does nothing when no prompt is open, for instance after a Dismiss, an earlier Answer or
        // the timeout.
        if (promptPath.empty())
            return;
        // The chosen result is a floating value; the "v" in the Completed signal's format takes it
        // over.
        GVariant* result = accept ? promptAction() : promptDismissed();
        // Completed's first argument is "dismissed", hence the negation.
        g_dbus_connection_emit_signal(connection, nullptr, promptPath.c_str(), "org.freedesktop.Secret.Prompt",
                                      "Completed", g_variant_new("(bv)", !accept, result), nullptr);
        promptPath.clear();
        promptAction = nullptr;
        promptDismissed = nullptr;
        {
            std::lock_guard guard(lock);
            prompting = false;
        }
        changed.notify_all();
    }

    // Items are keyed by their whole attribute map. An equal map replaces the value and label but
    // keeps the path and content type, so storing twice for the same user leaves one item. Called
    // both from prompt actions on the service thread and from Keep on the test's thread.
    GVariant* Store(const std::map<std::string, std::string>& attributes, const std::string& label,
                    const std::string& value, const std::string& contentType)
    {
        std::lock_guard guard(lock);
        for (Item& item : items) {
            if (item.attributes == attributes) {
                item.value = value;
                item.label = label;
                return g_variant_new_object_path(item.path.c_str());
            }
        }
        Item item;
        item.path = std::string(kCollectionPath) + "/i" + std::to_string(++nextItem);
        item.attributes = attributes;
        item.label = label;
        item.value = value;
        item.contentType = contentType;
        items.push_back(item);
        // Registration happens under `lock`, and the id is kept on the element inside the vector.
        RegisterItem(items.back());
        return g_variant_new_object_path(items.back().path.c_str());
    }

    void ServiceCall(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation)
    {
        // Only the "plain" algorithm is accepted; its output is an empty string.
        if (g_strcmp0(method, "OpenSession") == 0) {
            const gchar* algorithm = nullptr;
            g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
            if (g_strcmp0(algorithm, "plain") != 0) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                           "only plain sessions");
                return;
            }
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(vo)", g_variant_new_string(""), kSessionPath));
        } else if (g_strcmp0(method, "SearchItems") == 0) {
            // An item matches when it has every wanted attribute with an equal value, so an empty
            // query matches every item.
            GVariantIter* iter = nullptr;
            g_variant_get(parameters, "(a{ss})", &iter);
            std::map<std::string, std::string> wanted;
            const gchar *key, *value;
            while (g_variant_iter_next(iter, "{&s&s}", &key, &value))
                wanted[key] = value;
            g_variant_iter_free(iter);
            std::vector<std::string> found;
            bool held = false;
            {
                std::lock_guard guard(lock);
                held = hold;
                for (const Item& item : items) {
                    bool match = true;
                    for (const auto& [k, v] : wanted) {
                        auto at = item.attributes.find(k);
                        match = match && at != item.attributes.end() && at->second == v;
                    }
                    if (match)
                        found.push_back(item.path);
                }
            }
            GVariant* none = Paths({});
            GVariant* all = Paths(found);
            // The reply is (unlocked, locked); while held, all matches go in the locked list.
            g_dbus_method_invocation_return_value(invocation, held ? g_variant_new("(@ao@ao)", none, all)
                                                                   : g_variant_new("(@ao@ao)", all, none));
        } else if (g_strcmp0(method, "Unlock") == 0) {
            // Not held: every given path is reported unlocked with prompt "/", meaning none. Held:
            // nothing is unlocked yet, and accepting the prompt yields those paths while
            // dismissing it yields an empty list.
            std::vector<std::string> paths;
            GVariantIter* iter = nullptr;
            g_variant_get(parameters, "(ao)", &iter);
            const gchar* path;
            while (g_variant_iter_next(iter, "&o", &path))
                paths.push_back(path);
            g_variant_iter_free(iter);
            bool held = false;
            {
                std::lock_guard guard(lock);
                held = hold;
            }
            if (!held) {
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao@o)", Paths(paths), g_variant_new_object_path("/")));
                return;
            }
            const std::string prompt = OpenPrompt([this, paths] { return Paths(paths); }, [this] { return Paths({}); });
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao@o)", Paths({}), g_variant_new_object_path(prompt.c_str())));
        } else if (g_strcmp0(method, "GetSecrets") == 0) {
            GVariantIter* iter = nullptr;
            // The session argument is skipped. Paths with no item are left out of the result, and
            // `lock` is held across the whole loop.
            g_variant_get(parameters, "(ao&o)", &iter, nullptr);
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE("a{o(oayays)}"));
            const gchar* path;
            std::lock_guard guard(lock);
            while (g_variant_iter_next(iter, "&o", &path))
                if (const Item* item = Find(path))
                    g_variant_builder_add(&builder, "{o@(oayays)}", path, SecretOf(*item));
            g_variant_iter_free(iter);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&builder)));
        } else if (g_strcmp0(method, "ReadAlias") == 0) {
            // Only the alias "default" resolves, to the login collection; any other alias gives
            // "/".
            const gchar* name = nullptr;
            g_variant_get(parameters, "(&s)", &name);
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(o)", g_strcmp0(name, "default") == 0 ? kCollectionPath : "/"));
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
        }
    }

    void CollectionCall(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation)
    {
        if (g_strcmp0(method, "CreateItem") != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
            return;
        }
        GVariant* properties = nullptr;
        GVariant* secret = nullptr;
        // The trailing boolean is skipped; Store decides whether to replace by the attributes
        // alone.
        g_variant_get(parameters, "(@a{sv}@(oayays)b)", &properties, &secret, nullptr);
        std::map<std::string, std::string> attributes;
        std::string label;
        // Attributes and label come from the properties dictionary under their fully qualified
        // names; a missing key leaves them empty.
        if (GVariant* found = g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"))) {
            GVariantIter iter;
            g_variant_iter_init(&iter, found);
            const gchar *key, *value;
            while (g_variant_iter_next(&iter, "{&s&s}", &key, &value))
                attributes[key] = value;
            g_variant_unref(found);
        }
        if (GVariant* found = g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Label", G_VARIANT_TYPE_STRING)) {
            label = g_variant_get_string(found, nullptr);
            g_variant_unref(found);
        }
        GVariant* bytes = nullptr;
        const gchar* contentType = nullptr;
        // The first two fields are skipped; a missing content type becomes "text/plain" below.
        g_variant_get(secret, "(&o@ay@ay&s)", nullptr, nullptr, &bytes, &contentType);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
        // A null data pointer stands for an empty array and becomes an empty value.
        const std::string value(data ? data : "", size);
        const std::string type = contentType ? contentType : "text/plain";
        g_variant_unref(bytes);
        g_variant_unref(secret);
        g_variant_unref(properties);
        bool held = false;
        {
            std::lock_guard guard(lock);
            held = hold;
        }
        // Not held: the item is stored now and its path returned with prompt "/". Held: the item
        // path is "/" and storing waits for the prompt, whose Completed signal then carries the
        // new path.
        if (!held) {
            GVariant* item = Store(attributes, label, value, type);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@o@o)", item, g_variant_new_object_path("/")));
            return;
        }
        const std::string prompt = OpenPrompt([this, attributes, label, value, type] { return Store(attributes, label, value, type); },
                                              [] { return g_variant_new_object_path("/"); });
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", prompt.c_str()));
    }

    // Every method other than GetSecret is treated as Delete. An unknown path fails with
    // NoSuchObject before any method is looked at.
    void ItemCall(const gchar* path, const gchar* method, GDBusMethodInvocation* invocation)
    {
        std::unique_lock guard(lock);
        Item* item = Find(path);
        if (item == nullptr) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.NoSuchObject", path);
            return;
        }
        if (g_strcmp0(method, "GetSecret") == 0) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@(oayays))", SecretOf(*item)));
            return;
        }
        // Copied because the removal may run later, from a prompt, after this call has returned.
        const std::string itemPath = path;
        // Takes `lock` itself, so the outer guard has to be released before it runs. It
        // unregisters the item's object and erases the item.
        auto remove = [this, itemPath] {
            std::lock_guard inner(lock);
            for (auto it = items.begin(); it != items.end(); ++it) {
                if (it->path == itemPath) {
                    g_dbus_connection_unregister_object(connection, it->registration);
                    items.erase(it);
                    break;
                }
            }
            return g_variant_new_string("");
        };
        // `hold` is read while the guard is still held.
        if (!hold) {
            guard.unlock();
            // Sinking and then unreffing discards the floating result.
            g_variant_unref(g_variant_ref_sink(remove()));
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
            return;
        }
        guard.unlock();
        // Deleting replies with the prompt's path; an immediate delete replies "/".
        const std::string prompt = OpenPrompt(remove, [] { return g_variant_new_string(""); });
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", prompt.c_str()));
    }

    // The service's only property, Collections, lists the login collection. Collection timestamps
    // and any other unknown name read 0. Item properties look the item up by path, and a missing
    // item gives an empty label and empty attributes.
    GVariant* Property(const gchar* path, const gchar* interface, const gchar* name)
    {
        std::lock_guard guard(lock);
        if (g_strcmp0(interface, "org.freedesktop.Secret.Service") == 0)
            return Paths({kCollectionPath});
        if (g_strcmp0(interface, "org.freedesktop.Secret.Collection") == 0) {
            if (g_strcmp0(name, "Items") == 0) {
                std::vector<std::string> paths;
                for (const Item& item : items)
                    paths.push_back(item.path);
                return Paths(paths);
            }
            if (g_strcmp0(name, "Label") == 0)
                return g_variant_new_string("Login");
            if (g_strcmp0(name, "Locked") == 0)
                return g_variant_new_boolean(hold);
            return g_variant_new_uint64(0);
        }
        const Item* item = Find(path);
        if (g_strcmp0(name, "Locked") == 0)
            return g_variant_new_boolean(hold);
        if (g_strcmp0(name, "Label") == 0)
            return g_variant_new_string(item ? item->label.c_str() : "");
        if (g_strcmp0(name, "Attributes") == 0) {
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
            if (item)
                for (const auto& [k, v] : item->attributes)
                    g_variant_builder_add(&builder, "{ss}", k.c_str(), v.c_str());
            return g_variant_builder_end(&builder);
        }
        return g_variant_new_uint64(0);
    }

    // One table serves the service, the collection and every item. Calls are routed by interface
    // name, and anything that is neither service nor collection goes to ItemCall.
    static const GDBusInterfaceVTable* VTable()
    {
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar* path, const gchar* interface, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
                auto* state = static_cast<State*>(data);
                bool timingOut = false;
                {
                    std::lock_guard guard(state->lock);
                    // Checked before any routing, so every method fails while it is set; property
                    // reads go through the second entry and are not affected.
                    timingOut = state->timingOut;
                }
                // The caller's GDBus reads the error back in its own domain and code.
                if (timingOut)
                    g_dbus_method_invocation_return_error_literal(invocation, G_IO_ERROR, G_IO_ERROR_TIMED_OUT,
                                                                  "Timeout was reached");
                else if (g_strcmp0(interface, "org.freedesktop.Secret.Service") == 0)
                    state->ServiceCall(method, parameters, invocation);
                else if (g_strcmp0(interface, "org.freedesktop.Secret.Collection") == 0)
                    state->CollectionCall(method, parameters, invocation);
                else
                    state->ItemCall(path, method, invocation);
            },
            [](GDBusConnection*, const gchar*, const gchar* path, const gchar* interface, const gchar* name,
               GError**, gpointer data) -> GVariant* { return static_cast<State*>(data)->Property(path, interface, name); },
            nullptr, {}};
        return &vtable;
    }

    // Runs on GDBus's thread for every message: a hung service takes in the calls made to it and
    // never answers them.
    static GDBusMessage* DropWhenHung(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        // Outgoing messages, and incoming replies and signals, always pass; only incoming method
        // calls can be dropped. The filter runs on GDBus's own thread, hence the lock.
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        std::lock_guard guard(state->lock);
        if (!state->hung)
            return message;
        // Returning null after unreffing drops the call, so the caller never gets a reply.
        g_object_unref(message);
        return nullptr;
    }

    void Serve(std::string address)
    {
        context = g_main_context_new();
        // Being this thread's default context while objects are registered makes GDBus deliver
        // their calls into this context, and so onto this thread.
        g_main_context_push_thread_default(context);
        loop = g_main_loop_new(context, FALSE);
        GError* failure = nullptr;
        node = g_dbus_node_info_new_for_xml(kIntrospection, &failure);
        if (node)
            connection = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &failure);
        if (connection) {
            g_dbus_connection_add_filter(connection, &State::DropWhenHung, this, nullptr);
            g_dbus_connection_register_object(connection, kServicePath, Interface("org.freedesktop.Secret.Service"),
                                              VTable(), this, nullptr, nullptr);
            // Clients address the default collection by its alias path too.
            for (const char* path : {kCollectionPath, "/org/freedesktop/secrets/aliases/default"})
                g_dbus_connection_register_object(connection, path, Interface("org.freedesktop.Secret.Collection"),
                                                  VTable(), this, nullptr, nullptr);
            // Flag 4 asks the bus not to queue this request behind a current owner of the name;
            // the call waits at most ten seconds.
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.secrets", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &failure);
            if (reply)
                g_variant_unref(reply);
        }
        {
            // Any failure, whether in parsing, connecting or the name request, leaves `ready`
            // false and copies its message before the GError is freed.
            std::lock_guard guard(lock);
            ready = failure == nullptr;
            error = failure ? failure->message : "";
            if (failure)
                g_error_free(failure);
            else
                ready = true;
        }
        changed.notify_all();
        // After a failure the loop never runs: the thread frees what it made and ends, and the
        // constructor's wait wakes on the error.
        if (ready)
            g_main_loop_run(loop);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        if (node)
            g_dbus_node_info_unref(node);
        g_main_loop_unref(loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
};

// Called from Store with `lock` held; the id is kept for unregistering on delete.
void FakeSecretService::State::RegisterItem(Item& item)
{
    item.registration = g_dbus_connection_register_object(connection, item.path.c_str(),
                                                          Interface("org.freedesktop.Secret.Item"), VTable(), this,
                                                          nullptr, nullptr);
}

// The thread holds its own copy of the shared State. The constructor waits up to ten seconds for
// success or an error and returns either way; Ready and Error tell which.
FakeSecretService::FakeSecretService(const std::string& busAddress) : m_state(std::make_shared<State>())
{
    m_state->thread = std::thread([state = m_state, busAddress] { state->Serve(busAddress); });
    std::unique_lock guard(m_state->lock);
    m_state->changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_state->ready || !m_state->error.empty(); });
}

FakeSecretService::~FakeSecretService()
{
    if (m_state->loop) {
        // Quitting through the context makes g_main_loop_quit run on the service thread; after the
        // join, Serve has closed the connection and freed the context.
        g_main_context_invoke(m_state->context, [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, m_state->loop);
    }
    if (m_state->thread.joinable())
        m_state->thread.join();
}

bool FakeSecretService::Ready() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->ready;
}

std::string FakeSecretService::Error() const
{
    std::lock_guard guard(m_state->lock);
    // While neither success nor an error has been recorded, a fixed message is returned; after
    // success the message is empty.
    return m_state->error.empty() && !m_state->ready ? "the service did not start" : m_state->error;
}

void FakeSecretService::HoldPrompts(bool hold)
{
    std::lock_guard guard(m_state->lock);
    // Affects only calls handled after it is set.
    m_state->hold = hold;
}

void FakeSecretService::Hang()
{
    std::lock_guard guard(m_state->lock);
    // Nothing here clears `hung` again.
    m_state->hung = true;
}

void FakeSecretService::TimeOut()
{
    std::lock_guard guard(m_state->lock);
    // Nothing here clears `timingOut` again.
    m_state->timingOut = true;
}

bool FakeSecretService::Prompting() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->prompting;
}

void FakeSecretService::Answer(bool accept)
{
    {
        std::lock_guard guard(m_state->lock);
        // Each invocation below pops one queued answer, so answers are applied in the order they
        // were given. An answer that arrives when no prompt is open is still popped, and Complete
        // then ignores it.
        m_state->answers.push_back(accept);
    }
    // The state lives as long as the service's thread, which alone runs this.
    g_main_context_invoke(m_state->context, [](gpointer data) {
        auto* state = static_cast<State*>(data);
        bool answer = false;
        {
            std::lock_guard guard(state->lock);
            answer = state->answers.front();
            state->answers.pop_front();
        }
        state->Complete(answer);
        return G_SOURCE_REMOVE;
    }, m_state.get());
}

void FakeSecretService::Keep(const std::string& userName, const std::string& password)
{
    // Stored directly from the test's thread, bypassing `hold` and prompts, under the attributes
    // "user" and "xdg:schema" with a fixed label prefix.
    GVariant* path = m_state->Store({{"user", userName}, {"xdg:schema", "org.melno.SavedLogin"}},
                                    "Melno saved login: " + userName, password, "text/plain");
    // Store returns a floating path; sinking and then unreffing discards it.
    g_variant_unref(g_variant_ref_sink(path));
}

std::map<std::string, std::string> FakeSecretService::Passwords() const
{
    std::lock_guard guard(m_state->lock);
    std::map<std::string, std::string> passwords;
    // Keyed by the "user" attribute; items without one are skipped, and for a repeated user the
    // later item in `items` wins.
    for (const Item& item : m_state->items) {
        auto user = item.attributes.find("user");
        if (user != item.attributes.end())
            passwords[user->second] = item.value;
    }
    return passwords;
}
