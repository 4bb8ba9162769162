/*
 * Tests the lifecycle of TDXThread (refused and repeated Start, a Stop racing a fresh Start, a Run
 * that ends by itself, Terminate without waiting, death when a worker never ends, and
 * Suspend/Resume), then the counting TDXMutex and the reader/writer lock. Worker is the usual
 * subject: each loop takes its lock, counts, drops the lock, then waits 2 ms in WaitForStop, which
 * is where Stop and Suspend reach it.
 */
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "mediacapture/source/TDXLocker.h"
#include "mediacapture/source/TDXThread.h"
#include "runtime/TestSupport.h"

using namespace TDXCapture;
using namespace std::chrono_literals;

namespace {

// Counts loops; each loop holds `lock` while it works, the way a device holds its queue's lock.
class Worker : public TDXThread {
 public:
  // Stopping here, not only in ~TDXThread, keeps Run dispatching to Worker while the worker is
  // asked to end.
  ~Worker() override { Stop(); }
  std::atomic<int> loops{0};
  std::atomic<std::uint32_t> workerId{0};
  TDXLocker lock;

 protected:
  bool Run() override {
    // The kernel thread id, so the test can check that GetThreadID reports the worker's own id.
    workerId = std::uint32_t(::syscall(SYS_gettid));
    while (!Finished()) {
      {
        // The scope ends before WaitForStop, so a suspended worker parks without holding `lock`.
        TDXAutoLocker guard(&lock);
        ++loops;
      }
      // WaitForStop returns Finished(), so a Stop ends the loop at once instead of after one more
      // count.
      if (WaitForStop(std::chrono::steady_clock::now() + 2ms)) break;
    }
    return true;
  }
};

// The 5 s default equals TDXThread::kWaitBound.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 5s) {
  return testsupport::WaitUntil(done, bound);
}

TEST(TDXThread, StartTwiceRefusesWhileRunningAndRestartsAfterStop) {
  Worker worker;
  // With no worker yet, the id is 0 and Finished reads true.
  EXPECT_EQ(worker.GetThreadID(), 0u);
  EXPECT_TRUE(worker.Finished());
  ASSERT_TRUE(worker.Start());
  EXPECT_FALSE(worker.Finished());
  // A second Start while the first worker runs is refused.
  EXPECT_FALSE(worker.Start());
  ASSERT_TRUE(WaitUntil([&] { return worker.workerId != 0; }));
  EXPECT_EQ(worker.GetThreadID(), worker.workerId.load());
  EXPECT_TRUE(worker.Stop());
  EXPECT_TRUE(worker.Finished());
  // The same object starts again after a Stop.
  EXPECT_TRUE(worker.Start());
  EXPECT_TRUE(worker.Stop());
}

TEST(TDXThread, StopRightAfterStartReturns) {
  // A Stop that comes before the new thread has begun must not be lost.
  for (int i = 0; i < 50; ++i) {
    Worker worker;
    ASSERT_TRUE(worker.Start());
    // Stop follows Start at once, often before the worker has reached Entry; fifty rounds make
    // that race likely.
    auto stopped = std::async(std::launch::async, [&] { return worker.Stop(); });
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(stopped.get());
  }
}

TEST(TDXThread, ARunThatEndsAtOnceLeavesTheThreadStartable) {
  struct Brief : TDXThread {
    std::atomic<int> runs{0};
    ~Brief() override { Stop(); }
    // Run returns at once, so the worker ends by itself with no Stop call.
    bool Run() override {
      ++runs;
      return true;
    }
  } brief;
  ASSERT_TRUE(brief.Start());
  ASSERT_TRUE(WaitUntil([&] { return brief.Finished(); }));
  ASSERT_TRUE(brief.Start()) << "the thread ended by itself";
  ASSERT_TRUE(WaitUntil([&] { return brief.runs == 2; }));
}

TEST(TDXThread, StopOfANeverStartedThreadReturnsAtOnce) {
  Worker worker;
  // With no worker, Stop has nothing to wait for and succeeds.
  EXPECT_TRUE(worker.Stop());
  EXPECT_TRUE(worker.Finished());
}

TEST(TDXThread, TerminateAsksTheWorkerToEndWithoutWaitingForIt) {
  // A loop step the worker cannot leave until the test lets it.
  struct Busy : TDXThread {
    std::promise<void> release;
    std::atomic<bool> inStep{false};
    ~Busy() override { Stop(); }
    bool Run() override {
      auto released = release.get_future();
      inStep = true;
      // The worker stays here until the test releases it or 10 s pass, so Terminate happens
      // mid-step.
      released.wait_for(10s);
      while (!Finished()) WaitForStop(std::chrono::steady_clock::now() + 2ms);
      return true;
    }
  } busy;
  ASSERT_TRUE(busy.Start());
  ASSERT_TRUE(WaitUntil([&] { return busy.inStep.load(); }));
  // Run on another thread so that a Terminate which waited for the worker would fail the 5 s bound
  // rather than hang the test.
  auto terminated = std::async(std::launch::async, [&] { busy.Terminate(); });
  ASSERT_EQ(terminated.wait_for(5s), std::future_status::ready);  // the worker is still in its step
  EXPECT_TRUE(busy.Finished());
  // Finished reading true is not enough for a new Start while the old worker is still in Entry.
  EXPECT_FALSE(busy.Start()) << "the worker has not ended yet";
  busy.release.set_value();
  // Releases the step first, so the worker sees Finished and Waitfor returns well within its
  // bound.
  busy.Waitfor();
  EXPECT_TRUE(busy.Start()) << "the worker ended at its next look at Finished";
  EXPECT_TRUE(busy.Stop());
}

TEST(TDXThreadDeathTest, DestroyingAWorkerThatNeverEndsEndsTheProgramWithItsName) {
  // The threadsafe style re-runs the test binary for the child, which suits a child that makes
  // threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Static because a local class cannot use the enclosing function's automatic variables.
  static std::promise<void> never;  // outlives the object, as a blocked device call would
  static std::atomic<bool> inRun{false};
  struct Stuck : TDXThread {
    bool Run() override {
      inRun = true;
      never.get_future().wait();  // never looks at Finished
      return true;
    }
  };
  EXPECT_DEATH(
      {
        auto* stuck = new Stuck;
        stuck->SetTheadName("stuck-camera");
        stuck->Start();
        // Destroyed while inside its loop, not before the worker has reached it.
        if (!WaitUntil([] { return inRun.load(); })) std::abort();
        delete stuck;
      },
      "capture thread \"stuck-camera\" did not end");
}

TEST(TDXThread, SuspendParksTheWorkerBetweenLoopsAndStopResumesIt) {
  Worker worker;
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(WaitUntil([&] { return worker.loops > 2; }));
  EXPECT_TRUE(worker.Suspend());
  EXPECT_TRUE(worker.Suspended());
  // Suspending a worker that is already parked still succeeds.
  EXPECT_TRUE(worker.Suspend());
  // Parked outside its lock: the client can take the lock, and no loop runs.
  int parkedAt = worker.loops;
  auto locked = std::async(std::launch::async, [&] {
    // This would block if the worker had parked inside its locked scope.
    worker.lock.Locked();
    worker.lock.UnLocked();
  });
  EXPECT_EQ(locked.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(worker.loops, parkedAt);
  EXPECT_TRUE(worker.Resume());
  EXPECT_FALSE(worker.Suspended());
  ASSERT_TRUE(WaitUntil([&] { return worker.loops > parkedAt; }));
  // Stop must wake a parked worker as well as a running one.
  worker.Suspend();
  EXPECT_TRUE(worker.Stop());
  EXPECT_TRUE(worker.Finished());
}

TEST(TDXMutex, CountsItsOwnerAndIgnoresOtherThreads) {
  TDXMutex mutex;
  mutex.Locked();
  mutex.Locked();
  mutex.Unlocked();
  auto tryOther = [&] { return std::async(std::launch::async, [&] {
                          // 0 while another thread holds the mutex, 1 when it was taken.
                          std::int16_t got = mutex.TryLocked();
                          mutex.Unlocked();  // ignored unless it got it
                          return got;
                        }).get(); };
  EXPECT_EQ(tryOther(), 0) << "still held once";
  // The owner took it twice and released once; a foreign Unlocked leaves that count at one.
  std::async(std::launch::async, [&] { mutex.Unlocked(); }).get();
  EXPECT_EQ(tryOther(), 0) << "Unlocked from another thread is ignored";
  mutex.Unlocked();
  EXPECT_EQ(tryOther(), 1);
  // Lockers built on null must construct and destruct without touching anything.
  TDXMutexLocker nothing(nullptr);
  TDXAutoLocker none(nullptr);
}

TEST(TDXMReadSWriteLocker, ReadersShareAndAWriterWaitsForThem) {
  TDXMReadSWriteLocker lock;
  // DecRead at zero readers keeps the count at 0.
  lock.DecRead();
  EXPECT_EQ(lock.GetRead(), 0);
  lock.AddRead();
  lock.AddRead();
  EXPECT_EQ(lock.GetRead(), 2);
  std::atomic<bool> written{false};
  auto writer = std::async(std::launch::async, [&] {
    lock.Locked();
    written = true;
    lock.UnLocked();
  });
  // The writer cannot get in while two readers hold the lock.
  EXPECT_FALSE(written);
  EXPECT_FALSE(lock.GetWrite()) << "no writer while readers hold the lock";
  lock.DecRead();
  lock.DecRead();
  ASSERT_EQ(writer.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(written);
  EXPECT_FALSE(lock.GetWrite());
  lock.AddRead();
  // The single reader turns into the writer, so the reader count falls back to 0.
  lock.ReadToWrite();
  EXPECT_TRUE(lock.GetWrite());
  EXPECT_EQ(lock.GetRead(), 0);
  lock.DisableWrite();
  EXPECT_FALSE(lock.GetWrite());
}

}  // namespace
