// Saved passwords against a Secret Service of our own on the test stack's private bus
// (FakeSecretService.h), failing the way a desktop's keyring does: it hangs, it leaves the bus while
// its prompt is open (its process ended), or its prompt stays unanswered.
#include "FakeSecretService.h"
#include "PrivateKeyring.h"

#include "runtime/Log.h"
#include "runtime/TestSupport.h"
#include "services/storage/SecretStore.h"
#include "services/storage/testing/StorageTesting.h"
#include "tests/support/Stack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace storage_testing;
using namespace std::chrono_literals;
using testsupport::WaitUntil;

namespace {

constexpr const char* kNoService = "secret service: none on the session bus";

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The threads of this process.
int ThreadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

class SecretServiceFails : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new TempFolder;
        s_bus = new PrivateKeyring;
        s_ready = s_bus->Start(s_folder->Path(), true);
        OpenLogIn(s_folder->Path().string() + "/", "/usr/bin/melno");
    }
    static void TearDownTestSuite()
    {
        CloseLog();
        delete s_bus;
        delete s_folder;
    }
    void SetUp() override { ASSERT_TRUE(s_ready) << s_bus->Error(); }

    static std::unique_ptr<FakeSecretService> JoinBus()
    {
        auto service = std::make_unique<FakeSecretService>(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
        EXPECT_TRUE(service->Ready()) << service->Error();
        return service;
    }
    static std::string Log() { return melno::test::ReadLogFile(s_folder->Path() / "log1.txt"); }

    static inline TempFolder* s_folder = nullptr;
    static inline PrivateKeyring* s_bus = nullptr;
    static inline bool s_ready = false;
};

// A service that owns its name and never answers holds each call only until the call's bound: the
// call, the opening of its session with the service included, is given up and its thread ends, and
// the log says that the service did not answer, not that there is none. First of the suite: no
// service has owned the name in this process before, so libsecret holds no connection to one.
TEST_F(SecretServiceFails, AServiceThatNeverAnswersHoldsEachCallOnlyUntilItsBound)
{
    const auto service = JoinBus();
    service->Hang();
    constexpr auto kBound = 2s;
    const std::unique_ptr<ISecretStore> store = MakeServiceSecretStore(kBound);
    const int before = ThreadCount();
    const std::size_t saidBefore = Count(Log(), kNoService);
    const struct {
        const char* action;
        std::function<void()> call;
    } calls[] = {
        {"store a password", [&] { EXPECT_FALSE(store->StorePassword("li.wei", "held")); }},
        {"look up a password", [&] { EXPECT_EQ(store->LookupPassword("li.wei"), std::nullopt); }},
        {"clear a password", [&] { store->ClearPassword("li.wei"); }},
    };
    for (const auto& [action, call] : calls) {
        const auto start = std::chrono::steady_clock::now();
        call();
        ASSERT_TRUE(WaitUntil([&] { return ThreadCount() <= before; }, 30s))
            << "cannot " << action << ": the call's thread still waits on the service";
        // Given up at its bound, a call has 2 s to end before it is abandoned.
        EXPECT_LT(std::chrono::steady_clock::now() - start, kBound + 2s) << action;
        EXPECT_NE(Log().find(std::string("secret service: cannot ") + action + ": no answer within " +
                             std::to_string(kBound.count()) + " s"),
                  std::string::npos)
            << Log();
    }
    EXPECT_EQ(Count(Log(), kNoService), saidBefore) << "a service that does not answer is not missing\n" << Log();
}

// A call that D-Bus gives up at its timeout was made to a service that is there: it is logged as
// not answered in time, each time, and never as a missing service.
TEST_F(SecretServiceFails, ACallThatTimesOutIsNotTakenForAMissingService)
{
    const auto service = JoinBus();
    service->TimeOut();
    const std::unique_ptr<ISecretStore> store = MakeServiceSecretStore(10s);
    const std::size_t saidBefore = Count(Log(), kNoService);
    const std::string unanswered = "secret service: cannot look up a password: the service did not answer in time";
    const std::size_t unansweredBefore = Count(Log(), unanswered);
    for (int call = 1; call <= 2; ++call) {
        EXPECT_EQ(store->LookupPassword("li.wei"), std::nullopt);
        EXPECT_EQ(Count(Log(), unanswered) - unansweredBefore, static_cast<std::size_t>(call)) << Log();
    }
    EXPECT_EQ(Count(Log(), kNoService), saidBefore) << "a service that does not answer in time is not missing\n" << Log();
}

// The store waiting in the prompt ends when its service goes; the calls behind it, and every later
// one, reach the service that comes back.
TEST_F(SecretServiceFails, AServiceLeavingWithItsPromptOpenEndsTheCallAndTheNextServiceIsUsed)
{
    auto service = JoinBus();
    ISecretStore& store = SessionSecretStore();
    auto& queue = static_cast<QueuedSecretStore&>(store);
    store.StorePassword("li.wei", "first");
    ASSERT_TRUE(queue.Drain(10s));
    ASSERT_EQ(service->Passwords()["li.wei"], "first");

    service->HoldPrompts(true);
    store.StorePassword("li.wei", "second");
    ASSERT_TRUE(WaitUntil([&] { return service->Prompting(); }, 10s));
    service.reset(); // its process ends, the prompt still open
    EXPECT_TRUE(queue.Drain(10s)) << "the store waiting in the prompt ended";
    EXPECT_NE(Log().find("secret service: cannot store a password: the service left the session bus"),
              std::string::npos)
        << Log();

    const auto back = JoinBus();
    store.StorePassword("li.wei", "third");
    ASSERT_TRUE(queue.Drain(10s));
    EXPECT_EQ(back->Passwords()["li.wei"], "third");
    EXPECT_EQ(store.LookupPassword("li.wei"), "third");
}

// Each call that the service leaves with its prompt open ends with it, however often that happens:
// no thread of it stays behind. And each time the service is gone, the calls that find none say so
// once.
TEST_F(SecretServiceFails, ACallGivenUpWhenItsServiceLeavesLeavesNoThreadBehind)
{
    ISecretStore& store = SessionSecretStore();
    auto& queue = static_cast<QueuedSecretStore&>(store);
    // One call first, so that GLib's own threads are there before they are counted. Its result is
    // not asserted: it may run before this process has seen the last test's service leave.
    auto service = JoinBus();
    store.StorePassword("wang.fang", "0");
    ASSERT_TRUE(queue.Drain(10s));
    const int before = ThreadCount();
    const std::size_t saidBefore = Count(Log(), kNoService);

    for (int departure = 1; departure <= 2; ++departure) {
        service->HoldPrompts(true);
        store.StorePassword("wang.fang", "held");
        ASSERT_TRUE(WaitUntil([&] { return service->Prompting(); }, 10s));
        service.reset(); // its process ends, the prompt still open
        ASSERT_TRUE(queue.Drain(10s)) << "the store waiting in the prompt ended";
        for (const char* password : {"a", "b", "c"})
            store.StorePassword("zhao@school+1", password);
        store.ClearPassword("wang.fang");
        EXPECT_EQ(store.LookupPassword("wang.fang"), std::nullopt);
        ASSERT_TRUE(queue.Drain(10s));
        EXPECT_EQ(Count(Log(), kNoService) - saidBefore, static_cast<std::size_t>(departure)) << Log();

        service = JoinBus();
        store.StorePassword("wang.fang", std::to_string(departure));
        ASSERT_TRUE(queue.Drain(10s));
        ASSERT_EQ(service->Passwords()["wang.fang"], std::to_string(departure));
    }
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= before; }, 10s))
        << ThreadCount() << " threads after the service left twice, " << before << " before";
}

// A prompt nobody answers holds the call only until its bound: the prompt is dismissed and nothing
// is stored.
TEST_F(SecretServiceFails, APromptUnansweredPastTheCallsBoundIsDismissed)
{
    const auto service = JoinBus();
    const std::unique_ptr<ISecretStore> bounded = MakeServiceSecretStore(3s);
    QueuedSecretStore store(*bounded);
    service->HoldPrompts(true);
    store.StorePassword("zhang_san-2", "held");
    ASSERT_TRUE(WaitUntil([&] { return service->Prompting(); }, 10s));
    EXPECT_TRUE(store.Drain(20s)) << "the call ended at its bound";
    EXPECT_TRUE(WaitUntil([&] { return !service->Prompting(); }, 10s)) << "the prompt was dismissed";
    EXPECT_EQ(service->Passwords().count("zhang_san-2"), 0u);
    EXPECT_NE(Log().find("secret service: cannot store a password: no answer within 3 s"), std::string::npos) << Log();
}

} // namespace
