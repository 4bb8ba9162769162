/*
 * Shared plumbing of the consuming stages. Stop wakes the input queue before the task thread's own
 * stop, so a stage blocked in WaitForData sees the request without waiting out its bound. Each
 * header setter checks pointer and length (1 to kMaxHeader) and copies under m_headerLock. Headers
 * copies all three under that same lock.
 */
#include "Capture/pipeline/TOutputStreamThread.h"

TOutputStreamThread::~TOutputStreamThread()
{
    Stop();
    // Stop comes first, so the consumer is woken and asked to end before its pending buffers are
    // dropped.
    m_input.Queue().Clear();
}

bool TOutputStreamThread::Stop()
{
    m_input.Wake();
    return TTaskThread::Stop();
}

void TOutputStreamThread::Store(Bytes& target, const void* data, int len)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    target.assign(bytes, bytes + len);
}

void TOutputStreamThread::SetAudioConfig(const void* data, int len)
{
    if (!data || len <= 0 || std::size_t(len) > kMaxHeader)
        return;
    std::lock_guard guard(m_headerLock);
    Store(m_headers.audioConfig, data, len);
}

void TOutputStreamThread::SetVideoHeaders(const void* sps, int spsLen, const void* pps, int ppsLen)
{
    // Goes through the virtual setters, so a subclass override sees both. Each setter takes the
    // lock on its own, so a reader may find the new SPS beside the old PPS.
    SetSps(sps, spsLen);
    SetPps(pps, ppsLen);
}

void TOutputStreamThread::SetSps(const void* data, int len)
{
    if (!data || len <= 0 || std::size_t(len) > kMaxHeader)
        return;
    std::lock_guard guard(m_headerLock);
    Store(m_headers.sps, data, len);
}

void TOutputStreamThread::SetPps(const void* data, int len)
{
    if (!data || len <= 0 || std::size_t(len) > kMaxHeader)
        return;
    std::lock_guard guard(m_headerLock);
    Store(m_headers.pps, data, len);
}

TStreamHeaders TOutputStreamThread::Headers() const
{
    std::lock_guard guard(m_headerLock);
    return m_headers;
}

void TOutputStreamThread::SetStreamDevices(const TVideoDevice& video, const TAudioDevice* audio)
{
    m_video.CopyFrom(video);
    // A null audio leaves the previous audio description in place.
    if (audio && audio != &m_audio)
        m_audio.CopyFrom(*audio);
}
