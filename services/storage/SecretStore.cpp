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

// No service to talk to: no session bus, or nobody owns the Secret Service's name on it.
bool IsServiceMissing(const GError* error)
{
    if (error->domain == G_IO_ERROR)
        return true;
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
        // Said once: every later call would fail the same way.
        static std::atomic<bool> s_said { false };
        if (!s_said.exchange(true))
            LogStorageInfo(std::string("secret service: none on the session bus, passwords are not remembered (") +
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

class LibsecretStore final : public ISecretStore {
    // Whether the service holds exactly this password for the user in an unlocked collection.
    static bool Holds(const std::string& userName, const std::string& password)
    {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (service == nullptr) {
            g_clear_error(&error);
            return false;
        }
        GHashTable* attributes = secret_attributes_build(SavedLoginSchema(), "user", userName.c_str(), nullptr);
        GList* items = secret_service_search_sync(service, SavedLoginSchema(), attributes, SECRET_SEARCH_LOAD_SECRETS,
                                                  nullptr, &error);
        g_hash_table_unref(attributes);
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
        g_object_unref(service);
        return holds;
    }

public:
    bool StorePassword(const std::string& userName, const std::string& password) override
    {
        if (HoldsNul(userName) || HoldsNul(password))
            return false;
        GError* error = nullptr;
        const std::string label = "Melno saved login: " + userName;
        const gboolean stored = secret_password_store_sync(SavedLoginSchema(), SECRET_COLLECTION_DEFAULT,
                                                           label.c_str(), password.c_str(), nullptr, &error,
                                                           "user", userName.c_str(), nullptr);
        if (!stored) {
            // Nothing was written: the password stored before, if any, stays.
            LogSecretError("store a password", error);
            return false;
        }
        // libsecret reports a store whose prompt was cancelled as done: read back what the service
        // holds now, without prompting again.
        if (!Holds(userName, password)) {
            LogStorageInfo("secret service: cannot store a password: the prompt was cancelled or the keyring stayed "
                           "locked; the password stored before is kept");
            return false;
        }
        return true;
    }

    std::optional<std::string> LookupPassword(const std::string& userName) override
    {
        if (HoldsNul(userName))
            return std::nullopt;
        GError* error = nullptr;
        gchar* password =
            secret_password_lookup_sync(SavedLoginSchema(), nullptr, &error, "user", userName.c_str(), nullptr);
        if (error != nullptr) {
            LogSecretError("look up a password", error);
            return std::nullopt;
        }
        if (password == nullptr)
            return std::nullopt;
        std::string result(password);
        secret_password_free(password);
        return result;
    }

    void ClearPassword(const std::string& userName) override
    {
        if (HoldsNul(userName))
            return;
        GError* error = nullptr;
        secret_password_clear_sync(SavedLoginSchema(), nullptr, &error, "user", userName.c_str(), nullptr);
        if (error != nullptr)
            LogSecretError("clear a password", error);
    }
};

std::mutex s_waitLock;
SecretWait s_wait;

SecretWait CurrentWait()
{
    std::lock_guard guard(s_waitLock);
    return s_wait;
}

} // namespace

struct QueuedSecretStore::Queue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    std::uint64_t posted = 0;
    std::uint64_t finished = 0;
    bool stopping = false;

    void Run()
    {
        std::unique_lock guard(lock);
        while (true) {
            changed.wait(guard, [&] { return stopping || !jobs.empty(); });
            if (jobs.empty())
                return; // stopping, and nothing left
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            guard.unlock();
            job();
            guard.lock();
            ++finished;
            changed.notify_all();
        }
    }
};

QueuedSecretStore::QueuedSecretStore(ISecretStore& store) : m_store(store), m_queue(std::make_shared<Queue>())
{
    // The thread holds the queue: if a call outlives the destructor's bound, it ends on its own.
    std::thread([queue = m_queue] { queue->Run(); }).detach();
}

QueuedSecretStore::~QueuedSecretStore()
{
    Drain(std::chrono::seconds(2));
    std::lock_guard guard(m_queue->lock);
    m_queue->stopping = true;
    m_queue->jobs.clear();
    m_queue->changed.notify_all();
}

void QueuedSecretStore::Post(std::function<void()> job)
{
    std::lock_guard guard(m_queue->lock);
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
    Post([&store = m_store, userName, password] { store.StorePassword(userName, password); });
    return true;
}

void QueuedSecretStore::ClearPassword(const std::string& userName)
{
    Post([&store = m_store, userName] { store.ClearPassword(userName); });
}

std::optional<std::string> QueuedSecretStore::LookupPassword(const std::string& userName)
{
    struct Answer {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        std::optional<std::string> password;
    };
    auto answer = std::make_shared<Answer>();
    Post([&store = m_store, userName, answer] {
        std::optional<std::string> password = store.LookupPassword(userName);
        std::lock_guard guard(answer->lock);
        answer->password = std::move(password);
        answer->done = true;
        answer->changed.notify_all();
    });
    std::optional<bool> answered;
    if (const SecretWait wait = CurrentWait()) {
        answered = wait([&] {
            std::lock_guard guard(answer->lock);
            return answer->done;
        }, kSecretLookupBound);
    }
    if (!answered) {
        std::unique_lock guard(answer->lock);
        answered = answer->changed.wait_for(guard, kSecretLookupBound, [&] { return answer->done; });
    }
    if (!*answered) {
        LogStorageError("secret service: no answer to a password lookup within " +
                        std::to_string(kSecretLookupBound.count() / 1000) + " s");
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

ISecretStore& SessionSecretStore()
{
    // Never destroyed: a call still running at exit may use it.
    static LibsecretStore* s_service = new LibsecretStore;
    static QueuedSecretStore s_store(*s_service);
    return s_store;
}
