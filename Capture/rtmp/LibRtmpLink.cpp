// The RTMP link over librtmp. librtmp bounds neither its TCP connect nor its writes, and cannot be
// told to stop, so this link opens the socket itself (non-blocking connect, waited for together with
// a wake-up descriptor), hands it to librtmp for the handshake, puts a deadline on the handshake with
// a watchdog, and gives every write a send time-out. Interrupt shuts the socket down through a
// duplicate descriptor that only this link closes, so a descriptor number is never reused under it.
#include "Capture/rtmp/RtmpLink.h"

#include "Capture/CaptureLog.h"

#include <librtmp/log.h>
#include <librtmp/rtmp.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The IPv4 address of `host`, or nothing when it has none or the resolver has not answered by
// `deadline`. getaddrinfo cannot be bounded, so it runs on a thread of its own that shares only
// this lookup's state: a resolver that answers late keeps that thread, never the caller.
std::optional<sockaddr_in> ResolveBy(const std::string& host, Clock::time_point deadline)
{
    struct Lookup {
        std::mutex lock;
        std::condition_variable answered;
        bool finished = false;
        std::optional<sockaddr_in> address;
    };
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host] {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            std::optional<sockaddr_in> address;
            if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
                address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
                ::freeaddrinfo(found);
            }
            {
                std::lock_guard guard(lookup->lock);
                lookup->address = address;
                lookup->finished = true;
            }
            lookup->answered.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::unique_lock guard(lookup->lock);
    if (!lookup->answered.wait_until(guard, deadline, [&] { return lookup->finished; })) {
        LOG_WARN(kTagCapture, "RTMP: no address for %s within the connect budget", host.c_str());
        return std::nullopt;
    }
    return lookup->address;
}

// librtmp's own messages go to our log instead of standard error.
void LogFromLibRtmp(int level, const char* format, va_list arguments)
{
    if (level > RTMP_LOGERROR)
        return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    LOG_WARN(kTagCapture, "librtmp: %s", text);
}

void SetUpLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // librtmp writes with plain send(); a peer that went away must fail the write, not end
        // the process.
        std::signal(SIGPIPE, SIG_IGN);
        RTMP_LogSetLevel(RTMP_LOGERROR);
        RTMP_LogSetCallback(LogFromLibRtmp);
    });
}

timeval ToTimeval(std::chrono::milliseconds ms)
{
    if (ms.count() < 1)
        ms = std::chrono::milliseconds(1);
    return timeval{time_t(ms.count() / 1000), suseconds_t((ms.count() % 1000) * 1000)};
}

class LibRtmpLink final : public IRtmpLink {
public:
    explicit LibRtmpLink(std::chrono::milliseconds sendTimeout) : m_sendTimeout(sendTimeout)
    {
        SetUpLibraryOnce();
        m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~LibRtmpLink() override
    {
        Close();
        if (m_wakeFd >= 0)
            ::close(m_wakeFd);
    }

    bool Connect(const std::string& url, std::chrono::milliseconds budget) override;
    bool IsConnected() const override { return m_rtmp && RTMP_IsConnected(m_rtmp); }
    int StreamId() const override { return m_rtmp ? m_rtmp->m_stream_id : 0; }
    void SetOutgoingChunkSize(int bytes) override
    {
        if (m_rtmp)
            m_rtmp->m_outChunkSize = bytes;
    }
    bool Send(const RtmpMessage& message) override;
    void Close() override;

    void Interrupt() override
    {
        std::lock_guard guard(m_lock);
        m_interrupted = true;
        const std::uint64_t one = 1;
        if (m_wakeFd >= 0)
            (void)!::write(m_wakeFd, &one, sizeof one);
        if (m_shutdownFd >= 0)
            ::shutdown(m_shutdownFd, SHUT_RDWR);
        m_watchdogWake.notify_all();
    }
    void ResetInterrupt() override
    {
        std::lock_guard guard(m_lock);
        m_interrupted = false;
        std::uint64_t value = 0;
        if (m_wakeFd >= 0)
            (void)!::read(m_wakeFd, &value, sizeof value);
    }

private:
    int OpenSocket(const sockaddr_in& address, Clock::time_point deadline);
    bool Interrupted()
    {
        std::lock_guard guard(m_lock);
        return m_interrupted;
    }

    std::chrono::milliseconds m_sendTimeout;
    RTMP* m_rtmp = nullptr;
    std::string m_url; // librtmp keeps pointers into it while connected

    std::mutex m_lock; // guards the three fields below and the watchdog's wait
    bool m_interrupted = false;
    int m_shutdownFd = -1;
    int m_wakeFd = -1;
    std::condition_variable m_watchdogWake;
};

int LibRtmpLink::OpenSocket(const sockaddr_in& address, Clock::time_point deadline)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    {
        std::lock_guard guard(m_lock);
        if (m_interrupted) {
            ::close(fd);
            return -1;
        }
        m_shutdownFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            ::close(fd);
            return -1;
        }
        pollfd fds[2] = {{fd, POLLOUT, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (fds[1].revents & POLLIN) || Interrupted()) {
            ::close(fd);
            return -1;
        }
        if (fds[0].revents)
            break;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const timeval receive = ToTimeval(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
    const timeval send = ToTimeval(m_sendTimeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
    return fd;
}

bool LibRtmpLink::Connect(const std::string& url, std::chrono::milliseconds budget)
{
    Close();
    const auto deadline = Clock::now() + budget;
    if (Interrupted())
        return false;
    m_rtmp = RTMP_Alloc();
    if (!m_rtmp)
        return false;
    RTMP_Init(m_rtmp);
    m_rtmp->m_nBufferMS = 2000;
    // As written: librtmp decodes "%XX" in a stream name, as GStreamer's RTMP elements do and FFmpeg
    // does not, but an allowed address holds no "%" (its stream name writes bytes outside ASCII as
    // "~XX", Capture/rtmp/StreamHosts.h), so every client reaches the same name.
    m_url = url;
    if (!RTMP_SetupURL(m_rtmp, m_url.data()))
        return false;
    RTMP_EnableWrite(m_rtmp);

    // Resolve (IPv4, as librtmp does) and connect within the budget.
    const std::string host(m_rtmp->Link.hostname.av_val, m_rtmp->Link.hostname.av_len);
    std::optional<sockaddr_in> resolved = ResolveBy(host, deadline);
    if (!resolved || Interrupted())
        return false;
    sockaddr_in address = *resolved;
    address.sin_port = htons(m_rtmp->Link.port ? m_rtmp->Link.port : 1935);
    const int fd = OpenSocket(address, deadline);
    if (fd < 0)
        return false;
    m_rtmp->m_sb.sb_socket = fd;
    m_rtmp->m_sb.sb_timedout = 0;
    m_rtmp->m_pausing = 0;
    m_rtmp->m_fDuration = 0.0;
    m_rtmp->m_bSendCounter = 1;

    // The handshake and stream creation read in a loop inside librtmp: a watchdog shuts the socket
    // down at the deadline so a server that trickles cannot hold the connect beyond its budget.
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock guard(m_lock);
        if (!m_watchdogWake.wait_until(guard, deadline, [&] { return done || m_interrupted; }) && m_shutdownFd >= 0)
            ::shutdown(m_shutdownFd, SHUT_RDWR);
    });
    const bool connected = RTMP_Connect1(m_rtmp, nullptr) && RTMP_ConnectStream(m_rtmp, 0);
    {
        std::lock_guard guard(m_lock);
        done = true;
    }
    m_watchdogWake.notify_all();
    watchdog.join();
    if (!connected || Interrupted() || Clock::now() >= deadline || !RTMP_IsConnected(m_rtmp))
        return false;

    RTMP_SendCtrl(m_rtmp, 3, m_rtmp->m_stream_id, 2000);
    const int sendBuffer = 25600;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    return true;
}

bool LibRtmpLink::Send(const RtmpMessage& message)
{
    if (!IsConnected())
        return false;
    RTMPPacket packet;
    std::memset(&packet, 0, sizeof packet);
    if (!RTMPPacket_Alloc(&packet, uint32_t(message.body.size())))
        return false;
    packet.m_headerType = std::uint8_t(message.headerType);
    packet.m_packetType = std::uint8_t(message.messageType);
    packet.m_nChannel = message.chunkStream;
    packet.m_nTimeStamp = message.timestamp;
    packet.m_hasAbsTimestamp = 0;
    packet.m_nInfoField2 = message.streamId;
    packet.m_nBodySize = uint32_t(message.body.size());
    std::memcpy(packet.m_body, message.body.data(), message.body.size());
    const bool sent = RTMP_SendPacket(m_rtmp, &packet, 1) > 0;
    RTMPPacket_Free(&packet);
    return sent;
}

void LibRtmpLink::Close()
{
    if (m_rtmp) {
        if (RTMP_IsConnected(m_rtmp)) {
            if (m_rtmp->m_stream_id >= 0)
                RTMP_DeleteStream(m_rtmp);
            ::shutdown(m_rtmp->m_sb.sb_socket, SHUT_WR);
        }
        RTMP_Close(m_rtmp);
        RTMP_Free(m_rtmp);
        m_rtmp = nullptr;
    }
    std::lock_guard guard(m_lock);
    if (m_shutdownFd >= 0)
        ::close(m_shutdownFd);
    m_shutdownFd = -1;
}

} // namespace

std::unique_ptr<IRtmpLink> MakeLibRtmpLink(std::chrono::milliseconds sendTimeout)
{
    return std::make_unique<LibRtmpLink>(sendTimeout);
}
