#pragma once
// One publishing connection to a streaming host: latches the stream headers, sends the AAC and AVC
// sequence headers once per connection and wraps every encoded frame in an FLV audio or video
// message. Driven by the sender thread; the header setters are called from the encoder threads.
#include "Capture/flv/FlvTags.h"
#include "Capture/rtmp/RtmpLink.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// Return codes of the connection.
constexpr int kNetOk = 0;
constexpr int kNetBadArgument = -1;
constexpr int kNetNoConnection = -100;
constexpr int kNetSendFailed = -101;
const char* DescribeNetResult(int code);

class TNetStream {
public:
    static constexpr std::chrono::milliseconds kConnectBudget{8000};
    static constexpr int kChunkSize = 1024;
    static constexpr std::size_t kMaxHeader = 1024;

    explicit TNetStream(std::unique_ptr<IRtmpLink> link = MakeLibRtmpLink());
    ~TNetStream();
    TNetStream(const TNetStream&) = delete;
    TNetStream& operator=(const TNetStream&) = delete;

    // 0, -1 (null URL, or a URL that is not an allowed stream URL) or -100. Releases a previous
    // connection first; latched headers stay.
    int Connect(const char* url);
    // Releases the connection and forgets the latched headers.
    bool Close();

    // Encoder threads. Each ignores empty input and input over 1024 bytes, and keeps the first
    // value until Close.
    void SetAudioConfig(const void* data, int len);
    void SetSps(const void* data, int len);
    void SetPps(const void* data, int len);

    int SendAudio(const char* aac, int len, unsigned timestamp);
    int SendVideo(const char* accessUnit, unsigned len, unsigned timestamp, bool keyframe);
    int SendPacket(const void* body, int len, int headerType, int messageType, unsigned timestamp);

    // Any thread: cuts a connect or a blocked send short; see IRtmpLink::Interrupt.
    void Interrupt() { m_link->Interrupt(); }
    void ResetInterrupt() { m_link->ResetInterrupt(); }

    // Message bytes handed to the connection since construction.
    std::uint64_t BytesSent() const { return m_bytesSent.load(std::memory_order_relaxed); }

private:
    struct Header {
        Bytes bytes;
        bool latched = false;
    };
    void Latch(Header& header, const void* data, int len);
    Bytes Snapshot(const Header& header);

    std::unique_ptr<IRtmpLink> m_link;
    bool m_open = false; // a connection (or a failed attempt) holds library resources
    int m_videoChunkStream = 4;
    int m_audioChunkStream = 4;
    bool m_audioHeaderPending = true;
    bool m_videoHeaderPending = true;

    // Written by the encoder threads, read by the sender thread: copied in and out under the lock.
    std::mutex m_headerLock;
    Header m_audioConfig;
    Header m_sps;
    Header m_pps;

    std::atomic<std::uint64_t> m_bytesSent{0};
    std::string m_refusedUrl; // logged once, not at every retry
};
