#pragma once
// The seam between TNetStream, which decides what goes on the wire, and the library that speaks
// RTMP. The librtmp link is the real one; tests put a recording fake in its place.
#include "Capture/flv/FlvTags.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// One RTMP message as TNetStream hands it over.
struct RtmpMessage {
    int chunkStream = 0;
    int headerType = 0;   // 0 full header, 1 no message stream id (librtmp's LARGE and MEDIUM)
    int messageType = 0;  // 1 set chunk size, 8 audio, 9 video
    std::uint32_t timestamp = 0;
    int streamId = 0;
    Bytes body;
};

class IRtmpLink {
public:
    virtual ~IRtmpLink() = default;

    // Opens the TCP connection, shakes hands and creates the publishing stream, all within
    // `budget`. Fails at once while interrupted. Sender thread.
    virtual bool Connect(const std::string& url, std::chrono::milliseconds budget) = 0;
    virtual bool IsConnected() const = 0;
    // The message stream id the server gave the publishing stream.
    virtual int StreamId() const = 0;
    virtual void SetOutgoingChunkSize(int bytes) = 0;
    // Writes one message; false when the write failed or timed out (the link is then closed).
    virtual bool Send(const RtmpMessage& message) = 0;
    // Deletes the stream and releases the connection and its descriptors. Sender thread.
    virtual void Close() = 0;

    // Any thread: makes a running or later Connect fail and a blocked read or write return, until
    // ResetInterrupt.
    virtual void Interrupt() = 0;
    virtual void ResetInterrupt() = 0;
};

// The link over librtmp. Sends give up after `sendTimeout`.
std::unique_ptr<IRtmpLink> MakeLibRtmpLink(std::chrono::milliseconds sendTimeout = std::chrono::seconds(8));
