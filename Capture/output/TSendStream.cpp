/*
 * Publishes queued H.264 and AAC buffers over an RTMP link from its own output thread. Run
 * connects to the URL given through SetUrl and reconnects when the link fails or the URL changes.
 * It pops one buffer at a time, checks the queue backlog, and sends the buffer with a time stamp
 * counted from when Run began. NetSendStatinfo is a second thread, started with the first buffer,
 * that logs the average send rate from the link's byte counter. Stop lets the sender close its own
 * connection and interrupts the link only after kStopGrace.
 */
#include "Capture/output/TSendStream.h"

#include "Capture/CaptureLog.h"
#include "platform/Thread.h"
#include "runtime/Log.h"

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

// Kilobytes per second: 2,048,000 bytes in 2000 ms gives 1000. Zero elapsed time gives 0 instead
// of a division by zero.
int StreamRateKBps(std::uint64_t bytes, std::uint32_t elapsedMs)
{
    return elapsedMs ? int(double(bytes) / 1024.0 / (double(elapsedMs) / 1000.0)) : 0;
}

NetSendStatinfo::NetSendStatinfo(int intervalSeconds, std::function<std::uint64_t()> byteCounter)
    : m_interval(intervalSeconds), m_byteCounter(std::move(byteCounter))
{
}

NetSendStatinfo::~NetSendStatinfo()
{
    Stop();
}

bool NetSendStatinfo::Run()
{
    while (!IsStopped()) {
        // The counter is read before and after each wait, so the rate covers just that interval. A
        // stop during the wait ends the loop without logging a partial interval.
        const std::uint64_t before = m_byteCounter();
        const std::uint32_t start = platform::GetTickCount();
        if (WaitForStop(std::chrono::seconds(m_interval)))
            break;
        // Unsigned subtraction keeps the interval right across a tick-count wrap.
        const std::uint32_t elapsedMs = platform::GetTickCount() - start;
        const std::uint64_t bytes = m_byteCounter() - before;
        const int rate = StreamRateKBps(bytes, elapsedMs);
        m_lastRate = rate;
        char text[96];
        std::snprintf(text, sizeof text, " average stream rate is %d K Byte\n", rate);
        WriteNamedLogLine("NetSendStatinfo", text);
    }
    return true;
}

TSendStream::TSendStream(std::unique_ptr<IRtmpLink> link) : m_net(std::move(link))
{
    DataQueue().SetLimits(100, 50, 1);
}

TSendStream::~TSendStream()
{
    Stop();
    m_net.Close();
}

bool TSendStream::Start()
{
    // A previous Stop may have interrupted the link; clearing that lets the new run connect.
    m_net.ResetInterrupt();
    return TOutputStreamThread::Start();
}

bool TSendStream::Stop()
{
    // The sender closes the connection itself once it sees the stop, in the order that ends the
    // publishing cleanly: the stream (deleteStream), then the socket. Only a sender still stuck in a
    // connect or a send after kStopGrace has its socket cut short.
    std::mutex lock;
    std::condition_variable stopped;
    bool done = false;
    std::thread cutter([&] {
        std::unique_lock guard(lock);
        // The predicate keeps a notify sent before this wait began from being lost, so a sender
        // that ends within kStopGrace is not interrupted.
        if (!stopped.wait_for(guard, kStopGrace, [&] { return done; }))
            m_net.Interrupt();
    });
    const bool ended = TOutputStreamThread::Stop();
    {
        std::lock_guard guard(lock);
        done = true;
    }
    stopped.notify_all();
    cutter.join();
    return ended;
}

void TSendStream::SetUrl(const std::string& url)
{
    std::lock_guard guard(m_urlLock);
    // Longer URLs are cut to kMaxUrlLength.
    m_url = url.substr(0, kMaxUrlLength);
}

std::string TSendStream::Url() const
{
    std::lock_guard guard(m_urlLock);
    return m_url;
}

int TSendStream::Connect()
{
    ++m_connectAttempts;
    // The URL used is kept so Run can notice when SetUrl later changes it.
    m_connectedUrl = Url();
    const int result = m_net.Connect(m_connectedUrl.c_str());
    // A refused URL counts as no connection: the buffers wait and the thread retries.
    return result == kNetBadArgument ? kNetNoConnection : result;
}

bool TSendStream::Run()
{
    // A URL shorter than kMinUrlLength means none is set yet: nothing connects, and Run returns
    // after a short wait.
    if (Url().size() < kMinUrlLength) {
        WaitForStop(100ms);
        return true;
    }
    NetSendStatinfo statistics(2, [this] { return m_net.BytesSent(); });
    int result = Connect();
    const std::uint32_t startTick = platform::GetTickCount();
    RunClock clock;
    // Time stamps count from this tick. RunClock::Stamp drops buffers captured before it, except
    // the first buffer, which moves the origin back to itself.
    clock.origin = startTick;
    bool wasConnected = result == kNetOk;
    if (wasConnected)
        LOG_INFO(kTagCapture, "publishing connection up");

    while (!IsStopped()) {
        if (Url().size() < kMinUrlLength) {
            WaitForStop(100ms);
            continue;
        }
        // Forcing kNetNoConnection sends the loop through the reconnect branch below with the new
        // URL.
        if (result == kNetOk && Url() != m_connectedUrl) {
            LOG_INFO(kTagCapture, "stream URL changed; reconnecting");
            result = kNetNoConnection;
            wasConnected = false;
        }
        if (result == kNetNoConnection || result == kNetSendFailed) {
            if (wasConnected)
                LOG_WARN(kTagCapture, "publishing connection lost (%s); reconnecting", DescribeNetResult(result));
            wasConnected = false;
            if (WaitForStop(100ms))
                break;
            result = Connect();
            // A failed attempt closes the link before the next try.
            if (result == kNetNoConnection || result == kNetSendFailed) {
                m_net.Close();
                WaitForStop(100ms);
                continue;
            }
            wasConnected = true;
            LOG_INFO(kTagCapture, "publishing connection up");
        }
        if (DataQueue().Count() == 0) {
            WaitForData(kIdleWait);
            continue;
        }
        TMBuffer buffer;
        DataQueue().Pop(&buffer);
        if (buffer.payload.empty())
            continue;
        // The rate logger starts only with the first real buffer, so an idle connection logs no
        // rate.
        if (statistics.IsStopped())
            statistics.Start();
        WatchBacklog(startTick);
        DispatchOne();
        LogFrameCounts();
        // A dropped or unknown buffer returns kNetBadArgument and leaves the last connection
        // result in place.
        if (const int sent = Send(buffer, clock); sent != kNetBadArgument)
            result = sent;
    }
    // Buffers still queued are discarded on stop, not sent.
    DataQueue().Clear();
    m_net.Close();
    statistics.Stop();
    return true;
}

void TSendStream::WatchBacklog(std::uint32_t startTick)
{
    int level = 0;
    m_watch.CheckQueueLevel(&DataQueue(), this, &level);
    const std::uint32_t now = platform::GetTickCount();
    // Level 1 starts a high streak, recording its start relative to startTick, or extends one.
    // Level 2 counts a low reading and restarts the streak time.
    if (level == 1) {
        if (m_highReadings++ == 0)
            m_streakStart = now - startTick;
        m_lowReadings = 0;
    } else if (level == 2) {
        ++m_lowReadings;
        m_highReadings = 0;
        m_streakStart = now - startTick;
    }
    if (m_lowReadings < 50) {
        // now - m_streakStart - startTick is the time since the streak began. With startTick 1000
        // and a first high reading at 5000, m_streakStart is 4000, and the report fires once the
        // tick reaches 5000 + m_backlogWindowMs. Resetting m_highReadings makes the next report
        // need a new streak.
        if (now - m_streakStart - startTick >= m_backlogWindowMs && m_highReadings > 0) {
            m_highReadings = 0;
            TMBuffer tooFast("0", 1, kBufferStreamTooFast, std::int32_t(now), 0);
            ControlQueue().Push(tooFast);
            LOG_INFO(kTagCapture, "stream too fast");
        }
    } else {
        m_lowReadings = 0;
    }
}

void TSendStream::LogFrameCounts()
{
    const std::int64_t now = std::time(nullptr);
    // Logs at most once per interval of more than five seconds of wall-clock time.
    if (now - m_lastStatisticsTime <= 5)
        return;
    m_lastStatisticsTime = now;
    char text[160];
    std::snprintf(text, sizeof text, "%s %d,audio frame number is %d,video frame number is %d\n",
                  "Capture/output/TSendStream.cpp", 217, m_audioFrames.load(), m_videoFrames.load());
    WriteNamedLogLine("SendStream", text);
}

bool TSendStream::RunClock::Stamp(const TMBuffer& buffer, std::uint32_t& timestamp)
{
    const auto captured = std::uint32_t(buffer.timestamp);
    // Tick differences are taken as signed: the tick count wraps after 49 days.
    if (!started) {
        started = true;
        if (std::int32_t(captured - origin) < 0)
            origin = captured;
    }
    const bool video = buffer.type == kBufferH264;
    // The difference is signed: captured 5 with origin 0xFFFFFFF0 gives 21, not a drop. A dropped
    // video buffer makes later video wait for a key frame, so sending never resumes on an inter
    // frame.
    if (std::int32_t(captured - origin) < 0) {
        videoNeedsKey = videoNeedsKey || video;
        return false;
    }
    if (video) {
        if (videoNeedsKey && !buffer.keyFrame)
            return false;
        videoNeedsKey = false;
    }
    // With origin 1000, a buffer captured at 1040 goes out at 40 ms.
    timestamp = captured - origin;
    return true;
}

int TSendStream::Send(const TMBuffer& buffer, RunClock& clock)
{
    if (buffer.type != kBufferH264 && buffer.type != kBufferAac)
        return kNetBadArgument;
    std::uint32_t timestamp = 0;
    if (!clock.Stamp(buffer, timestamp))
        return kNetBadArgument; // dropped: nothing went out, the connection's state is unchanged
    const char* data = reinterpret_cast<const char*>(buffer.payload.data());
    if (buffer.type == kBufferH264) {
        // The counts include frames whose send then fails.
        ++m_videoFrames;
        return m_net.SendVideo(data, unsigned(buffer.payload.size()), timestamp, buffer.keyFrame);
    }
    if (buffer.type == kBufferAac) {
        ++m_audioFrames;
        return m_net.SendAudio(data, int(buffer.payload.size()), timestamp);
    }
    return kNetBadArgument;
}
