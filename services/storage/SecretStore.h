#pragma once
// Remembered passwords, kept in the desktop's Secret Service and keyed by user name. Where no Secret
// Service can be reached, nothing is stored and lookups find nothing. A user name or password
// holding a NUL byte is refused (not stored, not found, not cleared).
#include <optional>
#include <string>

class ISecretStore {
public:
    virtual ~ISecretStore() = default;
    // False when the password could not be stored (no Secret Service, locked or refused).
    virtual bool StorePassword(const std::string& userName, const std::string& password) = 0;
    // Nothing when none is stored or the Secret Service cannot be reached.
    virtual std::optional<std::string> LookupPassword(const std::string& userName) = 0;
    virtual void ClearPassword(const std::string& userName) = 0;
};

// The Secret Service of the session bus, through libsecret. Calls block until the service answers.
ISecretStore& SessionSecretStore();
