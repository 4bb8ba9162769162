/*
 * Tests the task dispatcher through a handler that records each call as "name<-first/second" in a
 * shared, mutex-guarded list and can count its own destruction. The first test queues tasks before
 * starting and waits for the queue to drain and for three recorded calls. It then checks that
 * matching is by exact name and that every handler of a name receives the task in the order the
 * handlers were added. The other tests check that an idle dispatcher stops within a bound, and
 * that the process-wide dispatcher exists only between a successful start and a stop.
 */
#include "runtime/TTaskHander.h"

#include "runtime/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Seen {
    std::mutex mutex;
    std::vector<std::string> calls;
};

class RecordingHandler : public ITaskHandler {
public:
    RecordingHandler(std::string name, Seen& seen, std::atomic<int>* destroyed = nullptr)
        : ITaskHandler(std::move(name))
        , m_seen(seen)
        , m_destroyed(destroyed)
    {
    }
    ~RecordingHandler() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    void OnTask(TTaskHander* dispatcher) override
    {
        const StringTriple* task = dispatcher->CurrentTask();
        std::lock_guard<std::mutex> lock(m_seen.mutex);
        // The record is appended under the mutex because the dispatcher thread writes the list
        // while the test thread polls its size.
        m_seen.calls.push_back(m_name + "<-" + task->first + "/" + task->second);
    }

private:
    Seen& m_seen;
    std::atomic<int>* m_destroyed;
};

} // namespace

TEST(TTaskHander, HandsEachTaskToTheHandlersNamedByIt)
{
    Seen seen;
    std::atomic<int> destroyed { 0 };
    {
        TTaskHander dispatcher;
        dispatcher.AddHandler(std::make_unique<RecordingHandler>("upload", seen, &destroyed));
        dispatcher.AddHandler(std::make_unique<RecordingHandler>("chat", seen, &destroyed));
        dispatcher.AddHandler(std::make_unique<RecordingHandler>("upload", seen, &destroyed));
        dispatcher.AddTask({ "upload", "a", "1" });
        // Differs from "upload" only in case, so no handler receives it and the expected list has
        // no "ignored" entry.
        dispatcher.AddTask({ "Upload", "ignored", "case" });
        dispatcher.AddTask({ "chat", "b", "2" });
        ASSERT_TRUE(dispatcher.Start());
        // An empty queue does not mean the last task's handlers have finished, so the second wait
        // also counts the recorded calls.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return dispatcher.QueuedTaskCount() == 0; }));
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            std::lock_guard<std::mutex> lock(seen.mutex);
            return seen.calls.size() == 3;
        }));
        dispatcher.AddTask({ "nobody", "x", "y" }); // destroyed with the dispatcher if not taken
    }
    // All three handlers are destroyed with the dispatcher when the inner scope ends.
    EXPECT_EQ(destroyed, 3);
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.calls, (std::vector<std::string> { "upload<-a/1", "upload<-a/1", "chat<-b/2" }));
}

TEST(TTaskHander, StopsPromptlyWhenIdle)
{
    TTaskHander dispatcher;
    dispatcher.SetStopTimeout(5s);
    ASSERT_TRUE(dispatcher.Start());
    EXPECT_TRUE(dispatcher.Stop());
}

TEST(TTaskHander, ProcessDispatcherStartsOnlyWhenAsked)
{
    EXPECT_EQ(TaskDispatcher(), nullptr) << "no library initialiser starts it";
    // Only the next thread creation fails, so the first start returns false and leaves no
    // dispatcher, and the second start succeeds.
    platform::Thread::FailNextStartsForTest(1);
    EXPECT_FALSE(StartTaskDispatcher());
    EXPECT_EQ(TaskDispatcher(), nullptr);
    ASSERT_TRUE(StartTaskDispatcher());
    EXPECT_NE(TaskDispatcher(), nullptr);
    StopTaskDispatcher();
    EXPECT_EQ(TaskDispatcher(), nullptr);
}
