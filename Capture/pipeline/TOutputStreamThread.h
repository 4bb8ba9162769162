#pragma once
// The common base of the consuming media stages (RTMP sender, FLV recorder, local preview): a task
// thread with a bounded input queue, the stream headers its producers hand over, and the stream
// description.
#include "Capture/flv/FlvTags.h"
#include "runtime/TDevice.h"
#include "Capture/pipeline/TInputQueue.h"
#include "runtime/TTaskThread.h"

#include <chrono>
#include <mutex>

// How long an idle stage waits for data before it looks at its queue again. Producers that push
// through PushData and Stop wake it at once, so the bound only matters for buffers pushed straight
// into the queue; a short one would wake every idle thread many times between two frames.
inline constexpr std::chrono::milliseconds kIdleWait{100};

// Stream headers as handed over by the encoders: AudioSpecificConfig, SPS and PPS without start
// code. At most 1024 bytes each.
struct TStreamHeaders {
    Bytes audioConfig;
    Bytes sps;
    Bytes pps;
};

class TOutputStreamThread : public TTaskThread {
public:
    static constexpr std::size_t kMaxHeader = 1024;

    TOutputStreamThread() = default;
    ~TOutputStreamThread() override;

    // Producer threads. The base stores a copy under its lock (a longer or empty header is
    // ignored); subclasses may forward instead.
    virtual void SetAudioConfig(const void* data, int len);
    virtual void SetVideoHeaders(const void* sps, int spsLen, const void* pps, int ppsLen);
    virtual void SetSps(const void* data, int len);
    virtual void SetPps(const void* data, int len);

    // Owner thread, before Start.
    void SetStreamDevices(const TVideoDevice& video, const TAudioDevice* audio);

    TMDataQueue& DataQueue() { return m_input.Queue(); }
    // Producer threads: queues a copy (a full queue drops it) and wakes the consumer.
    void PushData(const TMBuffer& buffer) { m_input.Push(buffer); }
    void PushData(TMBuffer&& buffer) { m_input.Push(std::move(buffer)); }

    // Wakes a consumer waiting for data before the stop is requested.
    bool Stop() override;
    // A consistent copy of the stored headers; any thread.
    TStreamHeaders Headers() const;
    const TVideoDevice& VideoParameters() const { return m_video; }
    const TAudioDevice& AudioParameters() const { return m_audio; }

protected:
    // Consumer thread: waits until PushData wakes it, or at most `timeout` (buffers pushed straight
    // into the queue are seen at the next time-out). True when stopping.
    bool WaitForData(std::chrono::milliseconds timeout)
    {
        m_input.WaitFor(timeout);
        return IsStopped();
    }

private:
    static void Store(Bytes& target, const void* data, int len);

    TInputQueue m_input;
    mutable std::mutex m_headerLock;
    TStreamHeaders m_headers;
    TVideoDevice m_video;
    TAudioDevice m_audio;
};
