#include "services/storage/SecretStore.h"

#include "services/storage/StorageReport.h"

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

const SecretSchema* SavedLoginSchema()
{
    static const SecretSchema s_schema = {
        "org.melno.SavedLogin",
        SECRET_SCHEMA_NONE,
        {
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s_schema;
}

// Whether the service's absence has been logged since a service last owned its name.
std::atomic<bool> s_missingSaid { false };

// No service to talk to: no session bus, or nobody owns the Secret Service's name on it. A service
// that owns the name but did not answer in time (D-Bus's own timeout, or the call given up at its
// bound) is there.
bool IsServiceMissing(const GError* error)
{
    if (error->domain == G_IO_ERROR)
        return error->code != G_IO_ERROR_TIMED_OUT && error->code != G_IO_ERROR_CANCELLED;
    return error->domain == G_DBUS_ERROR &&
           (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
            error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
            error->code == G_DBUS_ERROR_NO_SERVER);
}

void LogSecretError(const char* action, GError* error)
{
    // The message names the service's failure; it never holds the password.
    if (error == nullptr) {
        LogStorageInfo(std::string("secret service: cannot ") + action + ": the prompt was cancelled");
        return;
    }
    if (IsServiceMissing(error)) {
        // Said once each time the service goes missing: the calls after it fail the same way until
        // a service owns the name again.
        if (!s_missingSaid.exchange(true))
            LogStorageInfo(std::string("secret service: none on the session bus, passwords are not remembered (") +
                           error->message + ")");
    } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        // Only a call given up is cancelled, and the one who gave it up has said why.
    } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        LogStorageError(std::string("secret service: cannot ") + action + ": the service did not answer in time (" +
                        error->message + ")");
    } else {
        LogStorageError(std::string("secret service: cannot ") + action + ": " + error->message);
    }
    g_clear_error(&error);
}

// libsecret takes C strings: a NUL byte would end the key (or the password) early, so that
// "alice\0evil" would reach alice's entry. Such texts are refused.
bool HoldsNul(const std::string& text)
{
    if (text.find('\0') == std::string::npos)
        return false;
    LogStorageError("secret service: a user name or password holding a NUL character is refused");
    return true;
}

// Who owns the Secret Service's name on the session bus, seen from a GLib thread of its own: each
// time the owner leaves (its process ended, or there never was one) the count of departures grows.
// A call that sees the count grow while it waits was talking to a service that is gone. The watch
// has a bus connection of its own: the shared one would end the process when the bus goes.
class ServiceWatch {
public:
    ServiceWatch() : m_shared(std::make_shared<Shared>())
    {
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        std::mutex startLock;
        std::condition_variable started;
        bool watching = false;
        m_thread = std::thread([&] {
            g_main_context_push_thread_default(m_context);
            GDBusConnection* connection = Connect();
            const guint watch = connection == nullptr
                ? 0
                : g_bus_watch_name_on_connection(connection, "org.freedesktop.secrets", G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                 &ServiceWatch::OnAppeared, &ServiceWatch::OnVanished, m_shared.get(),
                                                 nullptr);
            {
                // Notified under the lock: the constructor returns, and its condition variable
                // goes, as soon as it sees the flag, which a notify after the unlock could outlive.
                std::lock_guard guard(startLock);
                watching = true;
                started.notify_all();
            }
            g_main_loop_run(m_loop);
            if (watch != 0)
                g_bus_unwatch_name(watch);
            if (connection != nullptr) {
                g_dbus_connection_close_sync(connection, nullptr, nullptr);
                g_object_unref(connection);
            }
            // The clean-up of the watch and the connection runs on this context.
            while (g_main_context_iteration(m_context, FALSE)) {
            }
            g_main_context_pop_thread_default(m_context);
        });
        std::unique_lock guard(startLock);
        started.wait(guard, [&] { return watching; });
    }
    ~ServiceWatch()
    {
        g_main_context_invoke(m_context, [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, m_loop);
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }
    ServiceWatch(const ServiceWatch&) = delete;
    ServiceWatch& operator=(const ServiceWatch&) = delete;

    // What a call waits on: its own end or a departure. Shared with the calls' threads, which may
    // outlive the watch.
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        std::uint64_t departures = 0;
    };
    const std::shared_ptr<Shared>& Calls() const { return m_shared; }

private:
    // Null without a session bus: libsecret's calls then fail at once by themselves.
    static GDBusConnection* Connect()
    {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (address == nullptr)
            return nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        return connection;
    }
    // A service owns the name (again): should it go, its absence is news to log once more.
    static void OnAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer) { s_missingSaid = false; }
    static void OnVanished(GDBusConnection*, const gchar*, gpointer data)
    {
        auto* shared = static_cast<Shared*>(data);
        {
            std::lock_guard guard(shared->lock);
            ++shared->departures;
        }
        shared->changed.notify_all();
        // libsecret keeps its connection to the service (and the service's session) for later
        // calls: the next call connects to whichever service owns the name then.
        secret_service_disconnect();
    }

    std::shared_ptr<Shared> m_shared;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
};

// The libsecret calls of one operation, run on the calling thread on a main context of its own and
// made to `service`, whose session is open. Whoever gives the operation up cancels `giveUp`: the
// calls are then cancelled on this thread (a prompt of theirs is dismissed) and have kAbandonGrace
// to end. One that does not (libsecret 0.20 never completes a call whose service left the bus in the
// middle of its prompt) is abandoned with the context, which nothing runs again, and the thread goes
// on to its end.
class CallContext {
public:
    CallContext(GCancellable* giveUp, SecretService* service)
        : m_call(g_cancellable_new())
        , m_context(g_main_context_new())
        , m_service(service)
    {
        g_main_context_push_thread_default(m_context);
        m_giveUp = g_cancellable_source_new(giveUp);
        g_source_set_callback(m_giveUp, G_SOURCE_FUNC(&CallContext::OnGiveUp), this, nullptr);
        g_source_attach(m_giveUp, m_context);
    }
    ~CallContext()
    {
        // A call that ended may leave its clean-up on the context; an abandoned one is left as it is.
        while (!m_abandoned && g_main_context_iteration(m_context, FALSE)) {
        }
        for (GSource* source : {m_giveUp, m_grace}) {
            if (source != nullptr) {
                g_source_destroy(source);
                g_source_unref(source);
            }
        }
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
        g_object_unref(m_call);
    }
    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;

    // What the calls pass to libsecret.
    GCancellable* Cancellable() const { return m_call; }
    SecretService* Service() const { return m_service; }

    // Starts a call with `begin` (given the completion and its data) and runs the context until the
    // call completes: its result, which the caller finishes and unrefs; null when it was abandoned.
    GAsyncResult* Await(const std::function<void(GAsyncReadyCallback, gpointer)>& begin)
    {
        if (m_expired)
            return nullptr;
        GAsyncResult* result = nullptr;
        begin(&CallContext::OnDone, &result);
        while (result == nullptr && !m_expired)
            g_main_context_iteration(m_context, TRUE);
        if (result == nullptr)
            m_abandoned = true;
        return result;
    }

private:
    static constexpr guint kAbandonGraceMs = 2000;

    static void OnDone(GObject*, GAsyncResult* result, gpointer data)
    {
        *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(result));
    }
    static gboolean OnGiveUp(GCancellable*, gpointer data)
    {
        auto* self = static_cast<CallContext*>(data);
        g_cancellable_cancel(self->m_call);
        self->m_grace = g_timeout_source_new(kAbandonGraceMs);
        g_source_set_callback(self->m_grace, &CallContext::OnGraceOver, self, nullptr);
        g_source_attach(self->m_grace, self->m_context);
        return G_SOURCE_REMOVE;
    }
    static gboolean OnGraceOver(gpointer data)
    {
        static_cast<CallContext*>(data)->m_expired = true;
        return G_SOURCE_REMOVE;
    }

    GCancellable* m_call;
    GMainContext* m_context;
    SecretService* m_service;
    GSource* m_giveUp = nullptr;
    GSource* m_grace = nullptr;
    bool m_expired = false;
    bool m_abandoned = false;
};

class LibsecretStore final : public ISecretStore {
    // The saved login of `userName`, as the service's items are keyed; the caller unrefs it.
    static GHashTable* UserAttributes(const std::string& userName)
    {
        return secret_attributes_build(SavedLoginSchema(), "user", userName.c_str(), nullptr);
    }

    // Whether the service holds exactly this password for the user in an unlocked collection.
    static bool Holds(const std::string& userName, const std::string& password, CallContext& calls)
    {
        GHashTable* attributes = UserAttributes(userName);
        GAsyncResult* found = calls.Await([&](GAsyncReadyCallback done, gpointer data) {
            secret_service_search(calls.Service(), SavedLoginSchema(), attributes, SECRET_SEARCH_LOAD_SECRETS,
                                  calls.Cancellable(), done, data);
        });
        g_hash_table_unref(attributes);
        GError* error = nullptr;
        GList* items = nullptr;
        if (found != nullptr) {
            items = secret_service_search_finish(calls.Service(), found, &error);
            g_object_unref(found);
        }
        g_clear_error(&error);
        bool holds = false;
        for (GList* at = items; at != nullptr; at = at->next) {
            SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(at->data));
            if (value == nullptr)
                continue;
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            holds = holds || std::string(bytes, length) == password;
            secret_value_unref(value);
        }
        g_list_free_full(items, g_object_unref);
        return holds;
    }

    // Each of these ends with nothing when its call was abandoned: Run has logged why.
    static bool Store(const std::string& userName, const std::string& password, CallContext& calls)
    {
        const std::string label = "Melno saved login: " + userName;
        GHashTable* attributes = UserAttributes(userName);
        SecretValue* value = secret_value_new(password.c_str(), -1, "text/plain");
        GAsyncResult* result = calls.Await([&](GAsyncReadyCallback done, gpointer data) {
            secret_service_store(calls.Service(), SavedLoginSchema(), attributes, SECRET_COLLECTION_DEFAULT,
                                 label.c_str(), value, calls.Cancellable(), done, data);
        });
        secret_value_unref(value);
        g_hash_table_unref(attributes);
        if (result == nullptr)
            return false;
        GError* error = nullptr;
        const gboolean stored = secret_service_store_finish(calls.Service(), result, &error);
        g_object_unref(result);
        if (!stored) {
            // Nothing was written: the password stored before, if any, stays.
            LogSecretError("store a password", error);
            return false;
        }
        // libsecret reports a store whose prompt was cancelled as done: read back what the service
        // holds now, without prompting again.
        if (!Holds(userName, password, calls)) {
            LogStorageInfo("secret service: cannot store a password: the prompt was cancelled or the keyring stayed "
                           "locked; the password stored before is kept");
            return false;
        }
        return true;
    }

    static std::optional<std::string> Lookup(const std::string& userName, CallContext& calls)
    {
        GHashTable* attributes = UserAttributes(userName);
        GAsyncResult* result = calls.Await([&](GAsyncReadyCallback done, gpointer data) {
            secret_service_lookup(calls.Service(), SavedLoginSchema(), attributes, calls.Cancellable(), done, data);
        });
        g_hash_table_unref(attributes);
        if (result == nullptr)
            return std::nullopt;
        GError* error = nullptr;
        SecretValue* value = secret_service_lookup_finish(calls.Service(), result, &error);
        g_object_unref(result);
        if (error != nullptr) {
            LogSecretError("look up a password", error);
            return std::nullopt;
        }
        if (value == nullptr)
            return std::nullopt;
        // Nothing for a secret that is not a password (not text).
        const gchar* text = secret_value_get_text(value);
        std::optional<std::string> found = text == nullptr ? std::nullopt : std::optional<std::string>(text);
        secret_value_unref(value);
        return found;
    }

    static void Clear(const std::string& userName, CallContext& calls)
    {
        GHashTable* attributes = UserAttributes(userName);
        GAsyncResult* result = calls.Await([&](GAsyncReadyCallback done, gpointer data) {
            secret_service_clear(calls.Service(), SavedLoginSchema(), attributes, calls.Cancellable(), done, data);
        });
        g_hash_table_unref(attributes);
        if (result == nullptr)
            return;
        GError* error = nullptr;
        secret_service_clear_finish(calls.Service(), result, &error);
        g_object_unref(result);
        if (error != nullptr)
            LogSecretError("clear a password", error);
    }

    // Runs `call` on a thread of its own and waits until it ends, the service leaves the bus or the
    // bound passes; false when it was given up. A call given up is cancelled, the opening of its
    // session with the service included, and ends on its own thread soon after (CallContext);
    // whatever it writes later goes to state that it shares with nobody.
    bool Run(const char* action, std::function<void(CallContext&)> call)
    {
        struct Call {
            ~Call() { g_object_unref(giveUp); }
            GCancellable* giveUp = g_cancellable_new();
            bool done = false; // under the shared lock
        };
        const std::shared_ptr<ServiceWatch::Shared>& shared = m_watch.Calls();
        auto state = std::make_shared<Call>();
        std::unique_lock guard(shared->lock);
        const std::uint64_t departures = shared->departures;
        std::thread([shared, state, action, call = std::move(call)] {
            {
                // libsecret keeps one connection to the service (its session included) for every
                // later call: it is made here, before the call's own context, so that it lives on
                // the program's default context and not on one that ends with this thread, and the
                // call goes through it (libsecret's password functions would keep a second one, made
                // on the context of the call that first needs it). Opening the session waits on the
                // service, so it is given up with the call: GDBus ends its calls at once when they
                // are cancelled from another thread. Without a session no call is made.
                GError* error = nullptr;
                SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, state->giveUp, &error);
                if (service == nullptr) {
                    LogSecretError(action, error);
                } else {
                    CallContext calls(state->giveUp, service);
                    call(calls);
                    g_object_unref(service);
                }
            }
            {
                std::lock_guard inner(shared->lock);
                state->done = true;
            }
            shared->changed.notify_all();
        }).detach();
        const bool ended = shared->changed.wait_for(guard, m_callBound, [&] {
            return state->done || shared->departures != departures;
        });
        if (state->done)
            return true;
        guard.unlock();
        g_cancellable_cancel(state->giveUp);
        if (ended)
            LogStorageInfo(std::string("secret service: cannot ") + action +
                           ": the service left the session bus during the call");
        else
            LogStorageError(std::string("secret service: cannot ") + action + ": no answer within " +
                            std::to_string(m_callBound.count() / 1000) + " s");
        return false;
    }

public:
    explicit LibsecretStore(std::chrono::milliseconds callBound) : m_callBound(callBound) {}

    bool StorePassword(const std::string& userName, const std::string& password) override
    {
        if (HoldsNul(userName) || HoldsNul(password))
            return false;
        auto stored = std::make_shared<bool>(false);
        const bool ended = Run("store a password", [userName, password, stored](CallContext& calls) {
            *stored = Store(userName, password, calls);
        });
        return ended && *stored;
    }

    std::optional<std::string> LookupPassword(const std::string& userName) override
    {
        if (HoldsNul(userName))
            return std::nullopt;
        auto found = std::make_shared<std::optional<std::string>>();
        if (!Run("look up a password", [userName, found](CallContext& calls) { *found = Lookup(userName, calls); }))
            return std::nullopt;
        return *found;
    }

    void ClearPassword(const std::string& userName) override
    {
        if (HoldsNul(userName))
            return;
        Run("clear a password", [userName](CallContext& calls) { Clear(userName, calls); });
    }

private:
    std::chrono::milliseconds m_callBound;
    ServiceWatch m_watch;
};

std::mutex s_waitLock;
SecretWait s_wait;

SecretWait CurrentWait()
{
    std::lock_guard guard(s_waitLock);
    return s_wait;
}

// Waits until `ready` (read under `lock`) holds or `bound` passes: through the wait set with
// SetSecretWait where the calling thread serves windows, otherwise on `changed`. True once `ready`
// holds; false after the bound or when the caller's wait gave up (its program closes).
bool AwaitSecret(std::mutex& lock, std::condition_variable& changed, const std::function<bool()>& ready,
                 std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    if (const SecretWait wait = CurrentWait()) {
        const std::optional<bool> served = wait([&] {
            std::lock_guard guard(lock);
            return ready();
        }, bound);
        if (served)
            return *served;
    }
    std::unique_lock guard(lock);
    return changed.wait_until(guard, deadline, ready);
}

} // namespace

// One call for the worker: a write (store or clear) of a user's password, or a lookup whose caller
// waits for `answer`.
struct QueuedSecretStore::Job {
    enum class Kind { Store, Clear, Lookup };
    struct Answer {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        std::optional<std::string> password;
    };

    Kind kind = Kind::Lookup;
    std::string userName;
    std::string password; // Store
    std::shared_ptr<Answer> answer; // Lookup

    bool IsWrite() const { return kind != Kind::Lookup; }
    // What a lookup of the same user behind this write finds once it is done.
    std::optional<std::string> Written() const
    {
        return kind == Kind::Store ? std::optional<std::string>(password) : std::nullopt;
    }
};

struct QueuedSecretStore::Queue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> jobs;
    std::optional<Job> runningWrite; // the write the worker runs now
    std::uint64_t posted = 0;
    std::uint64_t finished = 0;
    bool stopping = false;

    // With the lock held: the newest write of `userName` still queued or running.
    const Job* NewestWrite(const std::string& userName) const
    {
        for (auto at = jobs.rbegin(); at != jobs.rend(); ++at)
            if (at->IsWrite() && at->userName == userName)
                return &*at;
        if (runningWrite && runningWrite->userName == userName)
            return &*runningWrite;
        return nullptr;
    }

    void Run(ISecretStore& store)
    {
        std::unique_lock guard(lock);
        while (true) {
            changed.wait(guard, [&] { return stopping || !jobs.empty(); });
            if (jobs.empty())
                return; // stopping, and nothing left
            Job job = std::move(jobs.front());
            jobs.pop_front();
            if (job.IsWrite())
                runningWrite = job;
            guard.unlock();
            RunOne(store, job);
            guard.lock();
            runningWrite.reset();
            ++finished;
            changed.notify_all();
        }
    }

    static void RunOne(ISecretStore& store, const Job& job)
    {
        switch (job.kind) {
        case Job::Kind::Store:
            store.StorePassword(job.userName, job.password);
            break;
        case Job::Kind::Clear:
            store.ClearPassword(job.userName);
            break;
        case Job::Kind::Lookup: {
            std::optional<std::string> password = store.LookupPassword(job.userName);
            std::lock_guard guard(job.answer->lock);
            job.answer->password = std::move(password);
            job.answer->done = true;
            job.answer->changed.notify_all();
            break;
        }
        }
    }
};

QueuedSecretStore::QueuedSecretStore(ISecretStore& store) : m_store(store), m_queue(std::make_shared<Queue>())
{
    // The thread holds the queue: if a call outlives the destructor's bound, it ends on its own.
    std::thread([queue = m_queue, &store] { queue->Run(store); }).detach();
}

QueuedSecretStore::~QueuedSecretStore()
{
    Drain(std::chrono::seconds(2));
    std::lock_guard guard(m_queue->lock);
    m_queue->stopping = true;
    m_queue->jobs.clear();
    m_queue->changed.notify_all();
}

void QueuedSecretStore::PostWrite(Job job)
{
    std::lock_guard guard(m_queue->lock);
    // A write of the same user not yet begun would be overwritten by this one: it takes its place,
    // so that writes held up by a prompt do not pile up.
    for (Job& queued : m_queue->jobs) {
        if (queued.IsWrite() && queued.userName == job.userName) {
            queued = std::move(job);
            return;
        }
    }
    m_queue->jobs.push_back(std::move(job));
    ++m_queue->posted;
    m_queue->changed.notify_all();
}

bool QueuedSecretStore::Drain(std::chrono::milliseconds bound)
{
    std::unique_lock guard(m_queue->lock);
    const std::uint64_t target = m_queue->posted;
    return m_queue->changed.wait_for(guard, bound, [&] { return m_queue->finished >= target; });
}

bool QueuedSecretStore::StorePassword(const std::string& userName, const std::string& password)
{
    if (HoldsNul(userName) || HoldsNul(password))
        return false;
    PostWrite(Job { Job::Kind::Store, userName, password, nullptr });
    return true;
}

void QueuedSecretStore::ClearPassword(const std::string& userName)
{
    PostWrite(Job { Job::Kind::Clear, userName, {}, nullptr });
}

std::optional<std::string> QueuedSecretStore::LookupPassword(const std::string& userName)
{
    // Behind a write of its user the lookup would find what that write leaves. A write the service
    // settles at once (stored, or refused: no service) is waited for, so a refused store is never
    // answered; one held up (its prompt open) answers the lookup without waiting for the service
    // any longer. Both waits go through the caller's wait, so its windows keep painting.
    AwaitSecret(m_queue->lock, m_queue->changed, [&] { return m_queue->NewestWrite(userName) == nullptr; },
                kHeldWriteGrace);
    auto answer = std::make_shared<Job::Answer>();
    {
        std::lock_guard guard(m_queue->lock);
        if (const Job* write = m_queue->NewestWrite(userName))
            return write->Written();
        m_queue->jobs.push_back(Job { Job::Kind::Lookup, userName, {}, answer });
        ++m_queue->posted;
        m_queue->changed.notify_all();
    }
    const auto deadline = std::chrono::steady_clock::now() + kSecretLookupBound;
    if (!AwaitSecret(answer->lock, answer->changed, [&] { return answer->done; }, kSecretLookupBound)) {
        if (std::chrono::steady_clock::now() >= deadline)
            LogStorageError("secret service: no answer to a password lookup within " +
                            std::to_string(kSecretLookupBound.count() / 1000) + " s");
        else
            LogStorageInfo("secret service: a password lookup was given up: the program closes");
        return std::nullopt;
    }
    std::lock_guard guard(answer->lock);
    return answer->password;
}

void SetSecretWait(SecretWait wait)
{
    std::lock_guard guard(s_waitLock);
    s_wait = std::move(wait);
}

std::unique_ptr<ISecretStore> MakeServiceSecretStore(std::chrono::milliseconds callBound)
{
    return std::make_unique<LibsecretStore>(callBound);
}

ISecretStore& SessionSecretStore()
{
    // Never destroyed: a call still running at exit may use it.
    static ISecretStore* s_service = MakeServiceSecretStore(kSecretLookupBound).release();
    static QueuedSecretStore s_store(*s_service);
    return s_store;
}
