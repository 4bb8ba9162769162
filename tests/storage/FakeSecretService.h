#pragma once
// A Secret Service (org.freedesktop.secrets) of our own on a given D-Bus bus, served on a thread of
// its own: one collection "login", the alias "default", plain sessions, and prompts that the test
// holds open and then accepts or cancels, as a person answers the keyring's prompt, or that hangs.
// Enough of the interface for libsecret's password store, lookup and clear.
#include <map>
#include <memory>
#include <string>

class FakeSecretService {
public:
    // Connects to the bus and owns the service's name; on failure Error() says why.
    explicit FakeSecretService(const std::string& busAddress);
    ~FakeSecretService();
    FakeSecretService(const FakeSecretService&) = delete;
    FakeSecretService& operator=(const FakeSecretService&) = delete;

    bool Ready() const;
    std::string Error() const;

    // From now on every store, unlock and delete asks through a prompt, which stays open until
    // Answer; a prompt unanswered for 30 s is cancelled.
    void HoldPrompts(bool hold);
    bool Prompting() const;
    void Answer(bool accept);

    // From now on no call is answered: the service keeps its name and never replies, as a keyring
    // process that hangs.
    void Hang();
    // From now on every call made to the service fails as one that D-Bus gave up at its timeout does
    // (G_IO_ERROR_TIMED_OUT, "Timeout was reached"), as with a keyring too slow to answer, without
    // the 25 s wait.
    void TimeOut();

    // A password the keyring holds already, as the program's saved logins store it ("user" = the
    // user name, schema "org.melno.SavedLogin").
    void Keep(const std::string& userName, const std::string& password);

    // The stored passwords by the "user" attribute.
    std::map<std::string, std::string> Passwords() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
