/*
 * Turns audio and video frames into RTMP messages on an IRtmpLink. Connect accepts only URLs that
 * IsAllowedStreamUrl allows, opens the link and announces the outgoing chunk size; Close releases
 * the link and clears the latched codec headers. The first audio config, SPS and PPS given are
 * kept under m_headerLock. SendAudio and SendVideo send a sequence header built from them ahead of
 * a frame whenever one is still pending, as it is after each Connect and Close.
 */
#include "Capture/rtmp/TNetStream.h"

#include "Capture/CaptureLog.h"
#include "Capture/rtmp/StreamHosts.h"

#include <cstring>

const char* DescribeNetResult(int code)
{
    switch (code) {
    case kNetOk: return "ok";
    case kNetBadArgument: return "bad argument";
    case kNetNoConnection: return "no connection";
    case kNetSendFailed: return "send failed";
    default: return "unknown";
    }
}

TNetStream::TNetStream(std::unique_ptr<IRtmpLink> link) : m_link(std::move(link)) {}

TNetStream::~TNetStream()
{
    Close();
}

int TNetStream::Connect(const char* url)
{
    if (!url)
        return kNetBadArgument;
    if (!IsAllowedStreamUrl(url)) {
        // The warning appears only when the refused URL differs from the last refused one, so a
        // caller retrying the same URL logs it once.
        if (m_refusedUrl != url)
            LOG_WARN(kTagCapture, "refusing stream URL that is not on a configured streaming host");
        m_refusedUrl = url;
        return kNetBadArgument;
    }
    m_audioHeaderPending = true;
    m_videoHeaderPending = true;
    // A reconnect releases the previous connection before making a new one.
    if (m_open)
        m_link->Close();
    // This is set before the link connects, so the Close below also releases a half-made
    // connection.
    m_open = true;
    if (!m_link->Connect(url, kConnectBudget)) {
        Close();
        return kNetNoConnection;
    }
    // The link's chunk size and the set-chunk-size message (type 1 on chunk stream 2) are set
    // together, so both ends split chunks alike.
    m_link->SetOutgoingChunkSize(kChunkSize);
    RtmpMessage chunkSize;
    chunkSize.chunkStream = 2;
    chunkSize.headerType = 0;
    chunkSize.messageType = 1;
    chunkSize.body = {0x00, 0x00, 0x04, 0x00};
    m_link->Send(chunkSize);
    return kNetOk;
}

bool TNetStream::Close()
{
    if (m_open)
        m_link->Close();
    m_open = false;
    m_audioHeaderPending = true;
    m_videoHeaderPending = true;
    std::lock_guard guard(m_headerLock);
    m_audioConfig = {};
    m_sps = {};
    m_pps = {};
    return true;
}

void TNetStream::Latch(Header& header, const void* data, int len)
{
    // Null, empty and oversized data are ignored, and the header stays open for a later call.
    if (!data || len <= 0 || std::size_t(len) > kMaxHeader)
        return;
    std::lock_guard guard(m_headerLock);
    // The first header since the last Close wins; later calls change nothing.
    if (header.latched)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    header.bytes.assign(bytes, bytes + len);
    header.latched = true;
}

Bytes TNetStream::Snapshot(const Header& header)
{
    std::lock_guard guard(m_headerLock);
    return header.bytes;
}

void TNetStream::SetAudioConfig(const void* data, int len) { Latch(m_audioConfig, data, len); }
void TNetStream::SetSps(const void* data, int len) { Latch(m_sps, data, len); }
void TNetStream::SetPps(const void* data, int len) { Latch(m_pps, data, len); }

int TNetStream::SendPacket(const void* body, int len, int headerType, int messageType, unsigned timestamp)
{
    if (!body || len <= 0)
        return kNetBadArgument;
    if (!m_open || !m_link->IsConnected())
        return kNetNoConnection;
    RtmpMessage message;
    message.headerType = headerType;
    message.messageType = messageType;
    // Video and audio each use their own chunk stream; any other message type goes on chunk stream
    // 3.
    message.chunkStream = messageType == 9 ? m_videoChunkStream : messageType == 8 ? m_audioChunkStream : 3;
    message.timestamp = timestamp;
    message.streamId = m_link->StreamId();
    const auto* bytes = static_cast<const std::uint8_t*>(body);
    message.body.assign(bytes, bytes + len);
    // The count is taken before the send, so it includes bytes from sends that fail.
    m_bytesSent.fetch_add(std::uint64_t(len), std::memory_order_relaxed);
    return m_link->Send(message) ? kNetOk : kNetSendFailed;
}

int TNetStream::SendAudio(const char* aac, int len, unsigned timestamp)
{
    if (!aac || len <= 0)
        return kNetBadArgument;
    // A failed header send stays pending and is retried before the next frame.
    if (m_audioHeaderPending && m_open && m_link->IsConnected()) {
        const Bytes header = flv::AacSequenceHeader(Snapshot(m_audioConfig));
        if (SendPacket(header.data(), int(header.size()), 1, 8, timestamp) == kNetOk)
            m_audioHeaderPending = false;
    }
    const Bytes body = flv::AudioFrameBody({reinterpret_cast<const std::uint8_t*>(aac), std::size_t(len)});
    return SendPacket(body.data(), int(body.size()), 0, 8, timestamp);
}

int TNetStream::SendVideo(const char* accessUnit, unsigned len, unsigned timestamp, bool keyframe)
{
    if (!accessUnit || len < 11)
        return kNetBadArgument;
    // Unlike audio, this path has no connection check; SendPacket then reports no connection, and
    // the header stays pending.
    if (m_videoHeaderPending) {
        const Bytes header = flv::AvcSequenceHeader(Snapshot(m_sps), Snapshot(m_pps));
        if (!header.empty() && SendPacket(header.data(), int(header.size()), 1, 9, 0) == kNetOk)
            m_videoHeaderPending = false;
    }
    const Bytes body = flv::VideoFrameBody({reinterpret_cast<const std::uint8_t*>(accessUnit), len},
                                           keyframe ? flv::FrameKind::Key : flv::FrameKind::Inter);
    return SendPacket(body.data(), int(body.size()), 0, 9, timestamp);
}
