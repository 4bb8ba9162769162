#include "services/storage/SecretStore.h"

#include "services/storage/StorageReport.h"

#include <libsecret/secret.h>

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

void LogSecretError(const char* action, GError* error)
{
    // The message names the service's failure; it never holds the password.
    LogStorageError(std::string("secret service: cannot ") + action + ": " + (error ? error->message : "unknown error"));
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
            LogSecretError("store a password", error);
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

} // namespace

ISecretStore& SessionSecretStore()
{
    static LibsecretStore s_store;
    return s_store;
}
