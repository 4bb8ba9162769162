/*
 * Exercises the librtmp link against a loopback listener that completes TCP connections but never
 * answers the handshake. The tests check four things: Connect ends at its budget, Interrupt cuts a
 * handshake short and stays in force until ResetInterrupt, failed connects leave the descriptor
 * count unchanged, and a TSendStream stops while its connect is still waiting.
 */
#include "Capture/rtmp/RtmpLink.h"

#include "Capture/testing/CaptureTestSupport.h"
#include "Capture/rtmp/StreamHosts.h"
#include "Capture/output/TSendStream.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <future>

using namespace std::chrono_literals;

namespace {

// A loopback listener that never accepts: the kernel completes TCP connections into its backlog,
// and nothing ever answers the RTMP handshake.
class SilentListener {
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Value-initialised, so sin_port is 0 and bind lets the kernel pick a free port, which
        // getsockname then reads back into m_port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 16);
        socklen_t size = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(m_fd); }
    std::string Url() const { return "rtmp://127.0.0.1:" + std::to_string(m_port) + "/lc/silent_1_2"; }
    // True once a connection waits in the backlog.
    bool HasPendingConnection() const
    {
        // A zero timeout makes poll a non-blocking check; POLLIN on a listening socket means a
        // connection is ready to accept.
        pollfd fd{m_fd, POLLIN, 0};
        return ::poll(&fd, 1, 0) == 1;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

std::size_t OpenDescriptors()
{
    // Counts the entries under /proc/self/fd, which is Linux-only; two counts taken the same way
    // show whether descriptors were left open.
    return std::size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

TEST(LibRtmpLink, ConnectEndsAtItsBudget)
{
    SilentListener listener;
    auto link = MakeLibRtmpLink();
    // The future from std::async blocks in its destructor, so the lambda never outlives the link
    // and listener it captures by reference, even when an ASSERT returns early.
    auto attempt = std::async(std::launch::async, [&] { return link->Connect(listener.Url(), 300ms); });
    ASSERT_EQ(attempt.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(attempt.get());
    link->Close();
}

TEST(LibRtmpLink, InterruptCutsAHandshakeShort)
{
    SilentListener listener;
    auto link = MakeLibRtmpLink();
    // With a 60-second budget, only Interrupt can end this attempt within the 5-second wait below.
    auto attempt = std::async(std::launch::async, [&] { return link->Connect(listener.Url(), 60s); });
    // Waiting for the backlog entry makes the interrupt land after the TCP connect, while the
    // handshake is waiting.
    ASSERT_TRUE(WaitUntil([&] { return listener.HasPendingConnection(); }, 5s));
    link->Interrupt();
    ASSERT_EQ(attempt.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(attempt.get());
    EXPECT_FALSE(link->Connect(listener.Url(), 60s)); // still interrupted
    link->ResetInterrupt();
    link->Close();
}

TEST(LibRtmpLink, FailedConnectsLeakNoDescriptors)
{
    SilentListener listener;
    auto link = MakeLibRtmpLink();
    const std::size_t before = OpenDescriptors();
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(link->Connect(listener.Url(), 50ms));
        EXPECT_FALSE(link->Connect("rtmp://127.0.0.1:1/lc/refused_1_2", 1s));
    }
    link->Close();
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(LibRtmpLink, SenderStopsWhileConnectingToASilentHost)
{
    SetAllowedStreamHosts({"127.0.0.1"});
    SilentListener listener;
    TSendStream sender;
    sender.SetStopTimeout(3s); // well below the 8-second connect budget
    sender.SetUrl(listener.Url());
    ASSERT_TRUE(sender.Start());
    ASSERT_TRUE(WaitUntil([&] { return listener.HasPendingConnection(); }, 5s));
    EXPECT_TRUE(sender.Stop());
    EXPECT_TRUE(sender.IsStopped());
}

} // namespace
