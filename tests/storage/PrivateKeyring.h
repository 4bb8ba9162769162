#pragma once
// A private D-Bus session bus with gnome-keyring's Secret Service on it, unlocked, with its "login"
// collection as the default. Both daemons run in a temporary folder as children of the test and are
// stopped by their process ids. The test's environment points the session bus at it, so nothing of
// the keyring of the user who runs the tests is touched.
#include <filesystem>
#include <string>
#include <sys/types.h>

class PrivateKeyring {
public:
    PrivateKeyring() = default;
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Starts both daemons and waits (bounded) until the default collection exists. On failure the
    // reason is in Error().
    bool Start(const std::filesystem::path& folder);
    void Stop();
    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& reason);

    pid_t m_busPid = -1;
    pid_t m_keyringPid = -1;
    std::string m_error;
};
