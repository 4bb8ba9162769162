/*
 * Gives gloox's TCP connection a bounded connect and a wakeable receive. connect resolves the
 * server and tries each address with a non-blocking connect, all under one shared deadline, and
 * hands the first socket that connects back in blocking mode. recv polls the socket together with
 * an eventfd. Wake from any thread makes the eventfd readable and ends the wait, and when data is
 * there, several gloox reads drain it.
 */
#include "im/xmpp/XmppConnection.h"

#include <gloox/connectiondatahandler.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Upper bound on gloox reads per recv call, so a steady stream of data still returns control to
// the receive loop.
constexpr int kReadsPerWake = 64;

// Returns a connected blocking socket, or -1 after closing it. A connect that completes at once
// skips the wait. Any other failure, a timeout or a nonzero SO_ERROR leaves result nonzero.
int ConnectOne(const addrinfo& address, std::chrono::steady_clock::time_point deadline)
{
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0)
        return -1;
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int result = ::connect(fd, address.ai_addr, address.ai_addrlen);
    if (result != 0 && errno == EINPROGRESS) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The deadline has passed: result is still the failed connect's -1, so the socket is
            // closed below.
            if (left.count() <= 0)
                break;
            pollfd entry { fd, POLLOUT, 0 };
            const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
            // An interrupted poll retries with the time left, worked out again.
            if (ready < 0 && errno == EINTR)
                continue;
            // ready == 0 means the deadline passed with no answer, and result stays -1.
            if (ready == 1) {
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                result = error == 0 ? 0 : -1;
            }
            break;
        }
    }
    if (result != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, flags); // gloox reads and writes blocking sockets
    return fd;
}

} // namespace

XmppConnection::XmppConnection(gloox::ConnectionDataHandler* handler, const gloox::LogSink& log,
                               const std::string& server, int port, std::chrono::milliseconds connectTimeout)
    : gloox::ConnectionTCPClient(handler, log, server, port)
    , m_connectTimeout(connectTimeout)
    , m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

XmppConnection::~XmppConnection()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

gloox::ConnectionBase* XmppConnection::newInstance() const
{
    return new XmppConnection(m_handler, m_logInstance, m_server, m_port, m_connectTimeout);
}

gloox::ConnectionError XmppConnection::connect()
{
    // Already connected: no new socket is opened.
    if (m_socket >= 0 && m_state > gloox::StateDisconnected)
        return gloox::ConnNoError;
    m_state = gloox::StateConnecting;

    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A port of 0 or below falls back to 5222.
    const std::string service = std::to_string(m_port > 0 ? m_port : 5222);
    if (::getaddrinfo(m_server.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        m_state = gloox::StateDisconnected;
        return gloox::ConnDnsError;
    }
    // One deadline covers all addresses, so the total connect time is bounded. With a 5s time-out
    // and a first address that fails after 4s, the next address has 1s.
    const auto deadline = std::chrono::steady_clock::now() + m_connectTimeout;
    int fd = -1;
    // The loop stops at the first address that yields a socket.
    for (const addrinfo* address = found; address && fd < 0; address = address->ai_next)
        fd = ConnectOne(*address, deadline);
    ::freeaddrinfo(found);
    if (fd < 0) {
        m_state = gloox::StateDisconnected;
        // Every failure ends here, including time-outs, and each is reported as
        // ConnConnectionRefused.
        return gloox::ConnConnectionRefused;
    }
    m_socket = fd;
    // Clears the cancel flag, so recv works again after a reconnect.
    m_cancel = false;
    m_state = gloox::StateConnected;
    if (m_handler)
        m_handler->handleConnect(this);
    return gloox::ConnNoError;
}

gloox::ConnectionError XmppConnection::recv(int timeout)
{
    if (m_cancel || m_socket < 0)
        return gloox::ConnNotConnected;
    pollfd entries[2] = { { m_socket, POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
    // gloox passes microseconds and poll takes milliseconds, rounded up: 1 becomes 1, 1500 becomes
    // 2, 0 stays 0, and -1 waits without limit.
    const int waitMs = timeout < 0 ? -1 : (timeout + 999) / 1000;
    // Without an eventfd only the socket is polled, and Wake does nothing.
    const int ready = ::poll(entries, m_wakeFd >= 0 ? 2 : 1, waitMs);
    if (ready < 0)
        return errno == EINTR ? gloox::ConnNoError : gloox::ConnIoError;
    if (m_wakeFd >= 0 && (entries[1].revents & POLLIN)) {
        // Reading the eventfd resets its counter to zero, so the next poll blocks again; several
        // Wakes before this read collapse into one.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = ::read(m_wakeFd, &count, sizeof count);
    }
    // Woken without data: the caller's loop runs its queued work and calls recv again.
    if (entries[0].revents == 0)
        return gloox::ConnNoError;
    // gloox reads one small buffer per call: take what is waiting in a few calls, not one wake each.
    for (int read = 0; read < kReadsPerWake; ++read) {
        const gloox::ConnectionError error = gloox::ConnectionTCPClient::recv(0);
        if (error != gloox::ConnNoError)
            return error;
        // Stops when the base read closed the socket or nothing more is waiting.
        if (m_socket < 0 || !dataAvailable(0))
            break;
    }
    return gloox::ConnNoError;
}

void XmppConnection::Wake()
{
    if (m_wakeFd < 0)
        return;
    const std::uint64_t one = 1;
    // Adding 1 to the counter makes the eventfd readable, which ends a recv poll on the receive
    // thread.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}
