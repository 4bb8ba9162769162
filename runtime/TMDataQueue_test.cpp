/*
 * Tests the queue's two drop policies and its newest-timestamp report, then how MessageHandle
 * passes control buffers from a running TTaskThread to the handles subscribed below it. Numbered
 * stores an int as a buffer's payload and NumberOf reads it back, so FIFO order can be checked by
 * number.
 */
#include "runtime/MessageHandle.h"
#include "runtime/TMDataQueue.h"
#include "runtime/TTaskThread.h"

#include "runtime/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

TMBuffer Numbered(int n, int timestamp = 0)
{
    return TMBuffer(&n, sizeof n, kBufferRawAudio, timestamp, 0);
}

int NumberOf(const TMBuffer& buffer)
{
    int n = -1;
    // Any payload that is not exactly an int, such as an empty pop, reads as -1.
    if (buffer.PayloadSize() == sizeof n)
        std::memcpy(&n, buffer.PayloadData(), sizeof n);
    return n;
}

} // namespace

TEST(TMDataQueue, AFullQueueKeepsTheFirstItemsAndDropsTheRest)
{
    TMDataQueue queue;
    for (int i = 0; i < 300; ++i)
        queue.Push(Numbered(i));
    // The default maximum is 200, so pushes 200 to 299 are dropped.
    EXPECT_EQ(queue.Count(), 200u);
    TMBuffer out;
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(NumberOf(*queue.Pop(&out)), i);
    // Popping the empty queue gives a default buffer: null payload and type 0.
    EXPECT_EQ(queue.Pop(&out)->PayloadData(), nullptr);
    EXPECT_EQ(out.type, 0);
}

TEST(TMDataQueue, MaximumOfOneDropsTheSecondPush)
{
    TMDataQueue queue;
    queue.SetMaximum(1);
    queue.Push(Numbered(1));
    // Without keep-newest the full queue drops the new buffer, so 2 is lost.
    queue.Push(Numbered(2));
    TMBuffer out;
    EXPECT_EQ(NumberOf(*queue.Pop(&out)), 1);
    EXPECT_EQ(queue.Count(), 0u);
}

TEST(TMDataQueue, AQueueKeepingTheNewestDropsTheOldest)
{
    for (const int maximum : {1, 3}) {
        TMDataQueue queue;
        queue.SetMaximum(maximum);
        queue.SetKeepNewest(true);
        for (int i = 1; i <= 5; ++i)
            queue.Push(Numbered(i));
        ASSERT_EQ(queue.Count(), std::uint32_t(maximum));
        TMBuffer out;
        // With maximum 3 the survivors are 3, 4 and 5; with maximum 1 only 5.
        for (int i = 5 - maximum + 1; i <= 5; ++i)
            EXPECT_EQ(NumberOf(*queue.Pop(&out)), i) << "maximum " << maximum;
    }
    TMDataQueue none;
    none.SetMaximum(0);
    none.SetKeepNewest(true);
    none.Push(Numbered(1));
    // A maximum of 0 stores nothing even when keeping the newest.
    EXPECT_EQ(none.Count(), 0u);
}

TEST(TMDataQueue, NewestTimestampIsTheLastPushed)
{
    TMDataQueue queue;
    EXPECT_EQ(queue.GetNewestTimestamp(), 0);
    queue.Push(Numbered(1, 10));
    queue.Push(Numbered(2, 20));
    queue.Push(Numbered(3, 30));
    EXPECT_EQ(queue.GetNewestTimestamp(), 30);
    TMBuffer out;
    queue.Pop(&out);
    // Pop removes the oldest (timestamp 10), so the newest is still 30.
    EXPECT_EQ(queue.GetNewestTimestamp(), 30);
    queue.Clear();
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(queue.GetNewestTimestamp(), 0);
}

namespace {

// A thread that records the control buffers its hook sees; Run dispatches its control queue.
class Recorder : public TTaskThread {
public:
    Recorder(std::string name, std::vector<std::string>& log, std::mutex& mutex)
        : m_name(std::move(name))
        , m_log(log)
        , m_mutex(mutex)
    {
    }
    ~Recorder() override { Stop(); }
    // Records "name:type"; the shared mutex guards the log that the test thread reads while nodes
    // deliver.
    int OnMessage(TMBuffer* buffer) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back(m_name + ":" + std::to_string(buffer->type));
        return 0;
    }

protected:
    bool Run() override
    {
        // Polls every millisecond, dispatching at most one control buffer per pass until Stop.
        while (!WaitForStop(std::chrono::milliseconds(1)))
            DispatchOne();
        return true;
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    std::mutex& m_mutex;
};

} // namespace

TEST(MessageHandle, ControlBuffersTravelTheTreeSenderFirstThenDepthFirst)
{
    std::vector<std::string> log;
    std::mutex mutex;
    Recorder sender("sender", log, mutex), video("video", log, mutex), audio("audio", log, mutex),
        camera("camera", log, mutex), microphone("microphone", log, mutex);
    // Consumers subscribe their producers for the control types, as the pipeline wires them.
    for (int type : { kBufferStreamTooFast, kBufferResume }) {
        sender.Handle().Subscribe(type, &video.Handle());
        sender.Handle().Subscribe(type, &audio.Handle());
        video.Handle().Subscribe(type, &camera.Handle());
        audio.Handle().Subscribe(type, &microphone.Handle());
    }
    sender.Handle().Subscribe(kBufferStreamTooFast, &video.Handle()); // held once per type
    // Only the sender runs: while it runs, its routing table sends 100 and 101 to its own node.
    ASSERT_TRUE(sender.Start());
    sender.ControlQueue().Push(TMBuffer("0", 1, kBufferStreamTooFast, 0, 0));
    // Waits until the first delivery has reached at least four hooks before queueing the second
    // control buffer.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return log.size() >= 4;
    }));
    sender.ControlQueue().Push(TMBuffer("1", 1, kBufferResume, 0, 0));
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        // Ten entries are five hooks for each of the two control types.
        return log.size() >= 10;
    }));
    ASSERT_TRUE(sender.Stop());
    std::lock_guard<std::mutex> lock(mutex);
    // video was subscribed again for 100, which moved it behind audio.
    const std::vector<std::string> want = {
        "sender:100", "audio:100", "microphone:100", "video:100", "camera:100",
        "sender:101", "video:101", "camera:101", "audio:101", "microphone:101",
    };
    EXPECT_EQ(log, want);
}

TEST(MessageHandle, OtherTypesReachOnlyTheOwnHook)
{
    std::vector<std::string> log;
    std::mutex mutex;
    Recorder node("node", log, mutex), child("child", log, mutex);
    node.Handle().Subscribe(kBufferStreamTooFast, &child.Handle());
    TMBuffer audio("x", 1, kBufferRawAudio, 0, 0);
    // Type 5 has no subscribers, so only the node's own hook sees it.
    node.Handle().Deliver(&audio);
    node.Handle().Unsubscribe(kBufferStreamTooFast, &child.Handle());
    TMBuffer control("0", 1, kBufferStreamTooFast, 0, 0);
    // After unsubscribing, type 100 also reaches only the node's own hook, giving "node:5" then
    // "node:100".
    node.Handle().Deliver(&control);
    EXPECT_EQ(log, (std::vector<std::string> { "node:5", "node:100" }));
}
