#pragma once
// The keyring peer of the test stack (tests/support/Stack.h Keyring: a private D-Bus session bus
// with gnome-keyring's Secret Service on it, unlocked, its "login" collection the default), with this
// test process pointed at it, so nothing of the keyring of the user who runs the tests is touched.
#include "tests/support/Stack.h"

#include <filesystem>
#include <memory>
#include <string>

class PrivateKeyring {
public:
    PrivateKeyring() = default;
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Starts the keyring and points this process's session bus, HOME and XDG folders at it (HOME
    // and the XDG folders under `folder`). busOnly: the bus with no Secret Service on it. On
    // failure the reason is in Error().
    bool Start(const std::filesystem::path& folder, bool busOnly = false);
    void Stop();
    const std::string& Error() const { return m_error; }

private:
    std::unique_ptr<melno::test::Keyring> m_keyring;
    std::string m_error;
};
