/*
 * Exercises the two process-wide registries; they are singletons shared by every test in the
 * binary, so each test removes the names it adds. The threaded tests check two things: Unregister
 * blocks until a running Use returns, and lookups on a worker see consistent entries while the
 * main thread registers and unregisters.
 */
#include "runtime/Registry.h"

#include "runtime/TestSupport.h"

#include "platform/Sync.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

struct Meter {
    std::atomic<int> calls { 0 };
    void SetAudioData() { ++calls; }
};
struct Pane {};

// The integer is only compared as an id; no window exists behind it.
HWND FakeWindow(std::uintptr_t id) { return reinterpret_cast<HWND>(id); }

} // namespace

TEST(NamedObjectRegistry, FirstRegistrationWinsAndNamesAreExact)
{
    auto& registry = NamedObjectRegistry::Instance();
    EXPECT_EQ(&registry, &NamedObjectRegistry::Instance());
    Pane first, second;
    EXPECT_EQ(registry.Register(&first, "TVideoDisplayDialog"), 0);
    // The second Register fails and leaves the first object's entry in place.
    EXPECT_EQ(registry.Register(&second, "TVideoDisplayDialog"), -1);
    EXPECT_EQ(registry.Find("TVideoDisplayDialog"), &first);
    // Lookups are case-sensitive, so the lower-case name finds nothing.
    EXPECT_EQ(registry.Find("tvideodisplaydialog"), nullptr);
    EXPECT_EQ(registry.Unregister("NeverRegistered"), 1);
    EXPECT_EQ(registry.Find("TVideoDisplayDialog"), &first);
    EXPECT_EQ(registry.Unregister("TVideoDisplayDialog"), 1);
    EXPECT_EQ(registry.Find("TVideoDisplayDialog"), nullptr);
}

TEST(NamedObjectRegistry, UseChecksTheRegisteredType)
{
    auto& registry = NamedObjectRegistry::Instance();
    Meter meter;
    ASSERT_EQ(registry.Register(&meter, "VolumeLoudness"), 0);
    EXPECT_TRUE(registry.Use<Meter>("VolumeLoudness", [](Meter& m) { m.SetAudioData(); }));
    // The name was registered as Meter, so a Use<Pane> is refused and its lambda must never run.
    EXPECT_FALSE(registry.Use<Pane>("VolumeLoudness", [](Pane&) { ADD_FAILURE(); }));
    EXPECT_FALSE(registry.Use<Meter>("TBackPlayerFFmpegDialog", [](Meter&) { ADD_FAILURE(); }));
    EXPECT_EQ(meter.calls, 1);
    registry.Unregister("VolumeLoudness");
}

TEST(NamedObjectRegistry, UnregisterWaitsForAUseInProgress)
{
    auto& registry = NamedObjectRegistry::Instance();
    auto meter = std::make_unique<Meter>();
    ASSERT_EQ(registry.Register(meter.get(), "VolumeLoudness"), 0);
    platform::Event inside, release;
    std::atomic<bool> useEnded { false };
    platform::Thread capture;
    ASSERT_TRUE(capture.Start([&] {
        registry.Use<Meter>("VolumeLoudness", [&](Meter& m) {
            inside.Set();
            // Keeps the use open, and with it the registry lock, until the main thread signals
            // release.
            release.WaitFor(10s);
            m.SetAudioData();
            useEnded = true;
        });
    }));
    ASSERT_TRUE(inside.WaitFor(10s));
    // The "room closes": the meter unregisters in its destructor while the capture thread uses it.
    std::atomic<bool> unregistered { false };
    platform::Thread closer;
    ASSERT_TRUE(closer.Start([&] {
        // Waits on the registry lock while the capture thread is inside Use, so useEnded is
        // already true when this returns.
        registry.Unregister("VolumeLoudness");
        unregistered = true;
        EXPECT_TRUE(useEnded.load()) << "Unregister returned while the object was in use";
        meter.reset();
    }));
    // Letting the use finish is what lets the closer's Unregister go through.
    release.Set();
    ASSERT_TRUE(closer.JoinFor(10s));
    ASSERT_TRUE(capture.JoinFor(10s));
    EXPECT_TRUE(unregistered);
    EXPECT_FALSE(registry.Use<Meter>("VolumeLoudness", [](Meter&) { ADD_FAILURE(); }));
}

TEST(WindowRegistry, RegistersCopiesAndForgets)
{
    auto& registry = WindowRegistry::Instance();
    registry.Register(FakeWindow(1), "");
    EXPECT_EQ(registry.Find(""), nullptr);
    registry.Register(FakeWindow(2), "群聊天IE");
    // Ignored: the name already maps to window 2.
    registry.Register(FakeWindow(3), "群聊天IE");
    NamedWindowEntry entry = registry.Lookup("群聊天IE");
    EXPECT_EQ(entry.window, FakeWindow(2));
    EXPECT_EQ(entry.name, "群聊天IE");
    registry.Unregister("群聊天IE");
    EXPECT_EQ(registry.Lookup("群聊天IE").window, nullptr);
    EXPECT_EQ(registry.Lookup("群聊天IE").name, "");
}

TEST(WindowRegistry, LookupsOnWorkersOverlapChangesSafely)
{
    auto& registry = WindowRegistry::Instance();
    std::atomic<bool> go { true };
    platform::Thread worker;
    ASSERT_TRUE(worker.Start([&] {
        while (go) {
            // The name is the same string as kHallWindowName.
            HWND window = registry.Find("IM主要对话框");
            // Each Find copies the entry under the mutex, so the worker sees either no entry or
            // the window the loop registers.
            EXPECT_TRUE(window == nullptr || window == FakeWindow(9));
        }
    }));
    for (int i = 0; i < 2000; ++i) {
        registry.Register(FakeWindow(9), "IM主要对话框");
        registry.Unregister("IM主要对话框");
    }
    go = false;
    ASSERT_TRUE(worker.JoinFor(10s));
}
