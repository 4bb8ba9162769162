#pragma once
// Remembered passwords, kept in the desktop's Secret Service and keyed by user name. Where no Secret
// Service can be reached, nothing is stored and lookups find nothing. A user name or password
// holding a NUL byte is refused (not stored, not found, not cleared).
#include <chrono>
#include <functional>
#include <memory>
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

// The Secret Service of the session bus, through libsecret. Its calls run in order on a worker
// thread of their own, so that a prompt of the service ("choose a password for the new keyring",
// "unlock the keyring") never holds up the UI thread:
// - StorePassword and ClearPassword return at once (StorePassword: false only for a text refused
//   at once); a store that fails or is cancelled later keeps what was stored before and is logged.
//   Writes of one user name not yet begun give way to the newest (one write per name waits).
// - LookupPassword behind a write of its user name still queued or running waits for that write at
//   most kHeldWriteGrace, then answers from the newest such write (a store's password, nothing
//   after a clear); otherwise it waits for the service's answer, at most kSecretLookupBound;
//   nothing after the bound or when the wait gives up. Both waits go through the wait set with
//   SetSecretWait (the UI keeps serving its windows meanwhile).
// - A call ends when the service leaves the bus (its process ended with its prompt open) or after
//   kSecretLookupBound unanswered (the prompt is dismissed): it fails, and the calls behind it run.
// With no Secret Service on the session bus nothing is remembered and one log line says so, each
// time the service goes missing.
ISecretStore& SessionSecretStore();

// How a thread with windows waits for a Secret Service answer: serving them until `ready` holds,
// `bound` passes or the thread's program closes; true once `ready` holds. Nothing for a thread
// without windows, which then blocks.
using SecretWait =
    std::function<std::optional<bool>(const std::function<bool()>& ready, std::chrono::milliseconds bound)>;
void SetSecretWait(SecretWait wait);

// A user may take this long to answer the service's prompt.
constexpr std::chrono::milliseconds kSecretLookupBound { 120000 };
// How long a lookup waits for a write of its user queued before it, before it answers from that
// write: a write the service settles at once is waited for, one held by a prompt is not.
constexpr std::chrono::milliseconds kHeldWriteGrace { 1000 };

// The Secret Service through libsecret, without the worker thread (SessionSecretStore runs one
// behind its queue). Each call, the opening of its session with the service included, runs on a
// thread of its own and is given up, failing, when the service leaves the session bus or
// `callBound` passes; a call given up is cancelled (its prompt dismissed), changes nothing it has
// not changed already, and its thread ends within seconds, even when libsecret never completes the
// call. Tests make one with a short bound.
std::unique_ptr<ISecretStore> MakeServiceSecretStore(std::chrono::milliseconds callBound);

// Runs the calls of `store` on one worker thread, in order, as SessionSecretStore describes.
// `store` must outlive the object. Destruction waits a bounded time for the call in progress.
class QueuedSecretStore final : public ISecretStore {
public:
    explicit QueuedSecretStore(ISecretStore& store);
    ~QueuedSecretStore() override;
    QueuedSecretStore(const QueuedSecretStore&) = delete;
    QueuedSecretStore& operator=(const QueuedSecretStore&) = delete;

    bool StorePassword(const std::string& userName, const std::string& password) override;
    std::optional<std::string> LookupPassword(const std::string& userName) override;
    void ClearPassword(const std::string& userName) override;

    // Whether every call queued so far has finished, within `bound` (tests, shut-down).
    bool Drain(std::chrono::milliseconds bound);

private:
    struct Queue;
    struct Job;
    void PostWrite(Job job);

    ISecretStore& m_store;
    std::shared_ptr<Queue> m_queue;
};
