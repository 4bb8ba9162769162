/*
 * Sets up and takes down the test stack's keyring for this process. Start points the session bus,
 * HOME and XDG folders at it, and the destructor stops it.
 */
#include "PrivateKeyring.h"

#include <cstdlib>
#include <stdexcept>

PrivateKeyring::~PrivateKeyring()
{
    Stop();
}

bool PrivateKeyring::Start(const std::filesystem::path& folder, bool busOnly)
{
    try {
        // If the keyring cannot be started, the exception's text becomes Error() and the
        // environment is left unchanged.
        m_keyring = std::make_unique<melno::test::Keyring>(busOnly);
    } catch (const std::exception& e) {
        m_error = e.what();
        return false;
    }
    const std::filesystem::path home = folder / "home";
    std::filesystem::create_directories(home);
    // Overwrite flag 1 replaces any value the user running the tests already has, so later lookups
    // in this process see only the private folders and bus.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", m_keyring->RuntimeDir().c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", m_keyring->BusAddress().c_str(), 1);
    unsetenv("DISPLAY");
    return true;
}

void PrivateKeyring::Stop()
{
    // Resetting an already empty pointer does nothing, so calling Stop and then the destructor is
    // harmless.
    m_keyring.reset();
}
