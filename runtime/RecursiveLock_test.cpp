/*
 * Probes RecursiveLock and its guard from second threads to check counted entries and the owner
 * check. Then checks that TLock can be re-entered and that it serialises a lazy build, and that
 * TMemory returns a usable block.
 */
#include "runtime/RecursiveLock.h"
#include "runtime/TLock.h"
#include "runtime/TMemory.h"

#include "platform/Sync.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// True when another thread can enter the lock within the time-out (it releases it again at once).
bool OtherThreadCanEnter(RecursiveLock& lock, std::chrono::milliseconds timeout)
{
    platform::Event entered;
    platform::Thread thread;
    thread.Start([&] {
        lock.Acquire();
        entered.Set();
        lock.Release();
    });
    // While the caller holds the lock the helper thread stays blocked in Acquire, so the wait ends
    // by time-out and the result is false.
    const bool result = entered.WaitFor(timeout);
    if (!result) {
        lock.Release(); // let it in so the thread can end (caller then holds one entry less)
        thread.JoinFor(10s);
        // Takes back the entry given away above; with one entry held before the call, Count is 1
        // again afterwards.
        lock.Acquire();
    } else {
        thread.JoinFor(10s);
    }
    return result;
}

} // namespace

TEST(RecursiveLock, ThreeAcquiresAreLeftOnlyAtTheThirdRelease)
{
    RecursiveLock lock;
    lock.Acquire();
    lock.Acquire();
    lock.Acquire();
    EXPECT_EQ(lock.Count(), 3);
    EXPECT_EQ(lock.Owner(), platform::GetCurrentThreadId());
    lock.Release();
    lock.Release();
    EXPECT_TRUE(lock.IsHeldByCurrentThread());
    // Exactly one entry is held here, so the Release inside the helper frees the mutex and lets
    // the helper thread finish.
    EXPECT_FALSE(OtherThreadCanEnter(lock, 50ms));
    lock.Release();
    EXPECT_EQ(lock.Owner(), 0u);
    EXPECT_EQ(lock.Count(), 0);
    EXPECT_TRUE(OtherThreadCanEnter(lock, 10s));
}

TEST(RecursiveLock, AForeignReleaseChangesNothing)
{
    RecursiveLock lock;
    lock.Acquire();
    platform::Thread thread;
    // Release compares the owner id with the calling thread's id, so this call returns at once and
    // touches neither the count nor the mutex.
    ASSERT_TRUE(thread.Start([&] { lock.Release(); }));
    ASSERT_TRUE(thread.JoinFor(10s));
    EXPECT_EQ(lock.Count(), 1);
    EXPECT_EQ(lock.Owner(), platform::GetCurrentThreadId());
    lock.Release();
    EXPECT_EQ(lock.Owner(), 0u);
}

TEST(RecursiveLockGuard, ReleasesOnceAndIgnoresANullLock)
{
    RecursiveLock lock;
    {
        RecursiveLockGuard outer(lock);
        {
            RecursiveLockGuard inner(&lock);
            EXPECT_EQ(lock.Count(), 2);
            // The early Release clears inner's flag, so its destructor leaves outer's entry in
            // place.
            inner.Release();
            EXPECT_EQ(lock.Count(), 1);
        }
        EXPECT_EQ(lock.Count(), 1);
    }
    EXPECT_EQ(lock.Owner(), 0u);
    // A null pointer sets m_held to false, so neither Release nor the destructor touches a lock.
    RecursiveLockGuard none(nullptr);
    none.Release();
}

TEST(TLock, IsRecursive)
{
    TLock lock;
    {
        TAutoLock first(lock);
        TAutoLock second(lock); // a plain mutex would deadlock here
    }
    std::atomic<bool> entered { false };
    platform::Thread thread;
    ASSERT_TRUE(thread.Start([&] {
        TAutoLock guard(lock);
        entered = true;
    }));
    ASSERT_TRUE(thread.JoinFor(10s));
    EXPECT_TRUE(entered);
}

TEST(TLock, RacingFirstUsesBuildASingletonOnce)
{
    std::atomic<int> built { 0 };
    int* instance = nullptr;
    auto get = [&] {
        // All four threads take the same lock around the check and the build, so only the first
        // one in allocates.
        TAutoLock guard(ProcessSingletonLock());
        if (!instance) {
            ++built;
            instance = new int(7);
        }
        return instance;
    };
    int* seen[4] {};
    platform::Thread threads[4];
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(threads[i].Start([&, i] { seen[i] = get(); }));
    for (auto& thread : threads)
        ASSERT_TRUE(thread.JoinFor(10s));
    EXPECT_EQ(built.load(), 1);
    for (int* p : seen)
        EXPECT_EQ(p, instance);
    delete instance;
}

TEST(TMemory, HoldsABlockOfTheGivenSize)
{
    // A zero size still yields a non-null Data pointer.
    TMemory empty(0);
    EXPECT_NE(empty.Data(), nullptr);
    EXPECT_EQ(empty.Size(), 0);
    TMemory block(1 << 20);
    EXPECT_EQ(block.Size(), 1 << 20);
    block.Data()[(1 << 20) - 1] = 1;
}
