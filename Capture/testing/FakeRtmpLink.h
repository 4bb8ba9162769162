#pragma once
// A scripted RTMP link for tests: records what TNetStream hands over and fails where told to.
#include "Capture/rtmp/RtmpLink.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct FakeRtmpState {
    std::mutex lock;
    std::vector<RtmpMessage> sent;
    std::vector<std::string> connectUrls;
    int closeCalls = 0;
    int chunkSize = 128;
    bool connected = false;
    bool refuseConnect = false;
    int failSendNumber = 0; // the n-th send (1-based, counted over the whole test) fails
    int sendCount = 0;
    int streamId = 1;
    std::chrono::microseconds sendTime{0}; // how long a write takes: a slow network
    bool holdConnect = false; // Connect waits (up to 10 s) until the script clears this: a slow host
    int connectsWaiting = 0;
    std::condition_variable changed;

    // Changes the script while the sender thread may be using the link.
    template <class Change> void Script(Change&& change)
    {
        {
            std::lock_guard guard(lock);
            change(*this);
        }
        changed.notify_all();
    }

    // Waits up to `bound` for `done` to hold under the lock.
    template <class Done> bool WaitFor(Done&& done, std::chrono::milliseconds bound)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, bound, [&] { return done(*this); });
    }

    std::vector<RtmpMessage> Sent()
    {
        std::lock_guard guard(lock);
        return sent;
    }
};

class FakeRtmpLink final : public IRtmpLink {
public:
    explicit FakeRtmpLink(std::shared_ptr<FakeRtmpState> state) : m_state(std::move(state)) {}

    bool Connect(const std::string& url, std::chrono::milliseconds) override
    {
        std::unique_lock guard(m_state->lock);
        ++m_state->connectsWaiting;
        m_state->changed.notify_all();
        m_state->changed.wait_for(guard, std::chrono::seconds(10), [&] { return !m_state->holdConnect; });
        --m_state->connectsWaiting;
        m_state->connectUrls.push_back(url);
        m_state->connected = !m_state->refuseConnect;
        return m_state->connected;
    }
    bool IsConnected() const override
    {
        std::lock_guard guard(m_state->lock);
        return m_state->connected;
    }
    int StreamId() const override { return m_state->streamId; }
    void SetOutgoingChunkSize(int bytes) override { m_state->chunkSize = bytes; }
    bool Send(const RtmpMessage& message) override
    {
        std::chrono::microseconds sendTime;
        {
            std::lock_guard guard(m_state->lock);
            sendTime = m_state->sendTime;
        }
        if (sendTime.count() > 0)
            std::this_thread::sleep_for(sendTime);
        std::lock_guard guard(m_state->lock);
        if (!m_state->connected)
            return false;
        if (++m_state->sendCount == m_state->failSendNumber) {
            m_state->connected = false; // a failed write drops the connection, as librtmp does
            return false;
        }
        m_state->sent.push_back(message);
        return true;
    }
    void Close() override
    {
        std::lock_guard guard(m_state->lock);
        ++m_state->closeCalls;
        m_state->connected = false;
    }
    void Interrupt() override {}
    void ResetInterrupt() override {}

private:
    std::shared_ptr<FakeRtmpState> m_state;
};
