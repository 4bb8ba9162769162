#pragma once
#include "services/storage/SecretStore.h"

#include <map>

namespace storage_testing {

// A Secret Service in memory; `reachable` false makes it behave like a session without one.
class FakeSecretStore : public ISecretStore {
public:
    bool StorePassword(const std::string& userName, const std::string& password) override
    {
        if (!reachable)
            return false;
        passwords[userName] = password;
        return true;
    }
    std::optional<std::string> LookupPassword(const std::string& userName) override
    {
        auto found = passwords.find(userName);
        if (!reachable || found == passwords.end())
            return std::nullopt;
        return found->second;
    }
    void ClearPassword(const std::string& userName) override
    {
        if (reachable)
            passwords.erase(userName);
    }

    bool reachable = true;
    std::map<std::string, std::string> passwords;
};

} // namespace storage_testing
