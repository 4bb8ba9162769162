#pragma once
// The RTMP sender thread: publishes the encoded audio and video from its input queue over one
// connection, rebasing time stamps on the moment the run connected (or on the capture time of the
// first buffer sent, when that waited for the connection), reconnecting while the host is
// unreachable, and sending "stream too fast" upstream when its backlog lasts.
#include "Capture/rtmp/TNetStream.h"
#include "Capture/pipeline/TOutputStreamThread.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

// Kilobytes per second for `bytes` handed over in `elapsedMs`; 0 for no elapsed time.
int StreamRateKBps(std::uint64_t bytes, std::uint32_t elapsedMs);

// Logs the publishing rate every `interval` seconds: bytes handed to the connection, in KB/s.
class NetSendStatinfo : public TTaskThread {
public:
    NetSendStatinfo(int intervalSeconds, std::function<std::uint64_t()> byteCounter);
    ~NetSendStatinfo() override;

    // The last rate logged, for tests.
    int LastRate() const { return m_lastRate.load(); }

protected:
    bool Run() override;

private:
    int m_interval;
    std::function<std::uint64_t()> m_byteCounter;
    std::atomic<int> m_lastRate{0};
};

class TSendStream : public TOutputStreamThread {
public:
    // URLs shorter than this idle the thread.
    static constexpr std::size_t kMinUrlLength = 18;
    static constexpr std::size_t kMaxUrlLength = 1023;
    // How long a stop waits for the sender to close the connection itself before it cuts the socket.
    static constexpr std::chrono::milliseconds kStopGrace{1000};

    explicit TSendStream(std::unique_ptr<IRtmpLink> link = MakeLibRtmpLink());
    ~TSendStream() override;

    // Starting clears an earlier interruption; stopping interrupts a connect or a stalled send so
    // the run ends within the stop time-out.
    bool Start() override;
    bool Stop() override;

    // Any thread; the running sender uses the new URL from its next pass, reconnecting when it is
    // connected elsewhere. At most 1023 bytes kept.
    void SetUrl(const std::string& url);
    std::string Url() const;

    // The stream headers go straight to the connection, which latches them.
    void SetAudioConfig(const void* data, int len) override { m_net.SetAudioConfig(data, len); }
    void SetVideoHeaders(const void* sps, int spsLen, const void* pps, int ppsLen) override
    {
        m_net.SetSps(sps, spsLen);
        m_net.SetPps(pps, ppsLen);
    }
    void SetSps(const void* data, int len) override { m_net.SetSps(data, len); }
    void SetPps(const void* data, int len) override { m_net.SetPps(data, len); }

    int AudioFramesSent() const { return m_audioFrames.load(); }
    int VideoFramesSent() const { return m_videoFrames.load(); }
    int ConnectAttempts() const { return m_connectAttempts.load(); }
    std::uint64_t BytesSent() const { return m_net.BytesSent(); }

    // Backlog watch: a type-100 message goes upstream once at least kHighMark buffers have waited
    // for kTooFastAfterMs without the queue draining to kLowMark or less.
    static constexpr int kHighMark = 50;
    static constexpr std::chrono::milliseconds kTooFastAfter{15000};
    // Owner thread, while stopped; tests shorten the window.
    void SetBacklogWindow(std::chrono::milliseconds window) { m_backlogWindowMs = std::uint32_t(window.count()); }

protected:
    bool Run() override;

private:
    // Time stamps of one run: milliseconds from its origin, the tick at which the run connected,
    // moved back to the capture time of the first buffer sent when that buffer was captured earlier
    // (it waited in the queue while the connection came up). So every buffer keeps its distance in
    // time to the others. A later buffer captured before the origin cannot be stamped without going
    // back in time: it is dropped, and video then waits for its next key frame.
    struct RunClock {
        std::uint32_t origin = 0;
        bool started = false;
        bool videoNeedsKey = false;
        // The buffer's time stamp; false when it is dropped.
        bool Stamp(const TMBuffer& buffer, std::uint32_t& timestamp);
    };

    int Connect();
    void WatchBacklog(std::uint32_t startTick);
    void LogFrameCounts();
    int Send(const TMBuffer& buffer, RunClock& clock);

    TNetStream m_net;
    mutable std::mutex m_urlLock;
    std::string m_url;
    std::string m_connectedUrl; // sender thread: the URL of the current connection

    std::int64_t m_lastStatisticsTime = 0;
    std::atomic<int> m_audioFrames{0};
    std::atomic<int> m_videoFrames{0};
    std::atomic<int> m_connectAttempts{0};

    int m_highReadings = 0;
    int m_lowReadings = 0;
    std::uint32_t m_streakStart = 0; // ms after the run's start tick
    std::uint32_t m_backlogWindowMs = std::uint32_t(kTooFastAfter.count());
    TRoutingBlock m_watch;           // where the backlog checks record their time
};
