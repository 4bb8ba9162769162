#pragma once
// gloox's TCP connection with two changes the client needs: the connect is bounded, and a receive
// wait can be cut short from another thread (Wake), so commands queued for the receive thread run
// at once instead of after the current receive slice.
//
// Threads: owned by the gloox client and used on the receive thread; Wake may be called from any
// thread.
#include <gloox/connectiontcpclient.h>

#include <chrono>

class XmppConnection : public gloox::ConnectionTCPClient {
public:
    XmppConnection(gloox::ConnectionDataHandler* handler, const gloox::LogSink& log, const std::string& server,
                   int port, std::chrono::milliseconds connectTimeout);
    ~XmppConnection() override;

    // TCP connect to the first address of the server that answers within the time-out.
    gloox::ConnectionError connect() override;
    // Waits (microseconds, -1 without limit) for data or a Wake; reads what arrived.
    gloox::ConnectionError recv(int timeout = -1) override;
    gloox::ConnectionBase* newInstance() const override;

    void Wake();

private:
    std::chrono::milliseconds m_connectTimeout;
    int m_wakeFd = -1;
};
