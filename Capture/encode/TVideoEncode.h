#pragma once
// The video encoder thread: takes raw frames (bottom-up B,G,R) from its input queue, re-opens the
// H.264 encoder when the geometry or rate changes, converts and encodes each frame, and hands the
// stream headers and the access unit to every output.
#include "Capture/encode/TAVCCodec.h"
#include "Capture/pipeline/TOutputList.h"
#include "Capture/pipeline/TOutputStreamThread.h"

#include <atomic>

class TVideoEncode : public TOutputStreamThread {
public:
    TVideoEncode() = default;
    ~TVideoEncode() override;

    void AddOutput(TOutputStreamThread* output) { m_outputs.AddOutput(output); }
    void RemoveOutput(TOutputStreamThread* output) { m_outputs.RemoveOutput(output); }
    void PushToOutputs(const TMBuffer& buffer) { m_outputs.PushToOutputs(buffer); }
    void PushToOutputs(TMBuffer&& buffer) { m_outputs.PushToOutputs(std::move(buffer)); }

    // Forward to every listed output, running or not.
    void SetSps(const void* data, int len) override;
    void SetPps(const void* data, int len) override;

    // Type 100 sets the "too fast" flag, type 101 clears it. Runs on the sender's thread.
    int OnMessage(TMBuffer* buffer) override;
    bool IsTooFast() const { return m_tooFast.load(); }

    // Frame-parameter override: when set, every frame is encoded with these parameters (its
    // payload must then hold their width x height x 3 bytes). Owner thread, while stopped; a run's
    // end clears it.
    void SetFrameOverride(const TVideoDevice& video);
    void ClearFrameOverride() { m_overrideActive = false; }
    bool HasFrameOverride() const { return m_overrideActive; }
    const TVideoDevice& FrameOverride() const { return m_override; }

    // How many times the encoder was opened, for tests and diagnostics.
    int EncoderOpenCount() const { return m_openCount.load(); }
    // How many encoded frames were handed to the outputs listed at the time (none counts too), for
    // tests and diagnostics: a test sees from it that a frame is done with.
    int EncodedFrameCount() const { return m_encodedCount.load(); }

protected:
    bool Run() override;

private:
    struct Geometry {
        int width = 0, height = 0, fps = 0;
        bool operator==(const Geometry&) const = default;
    };
    void EncodeFrame(TMBuffer& frame, Geometry& last);

    TOutputList m_outputs;
    TAVCCodec m_codec;
    bool m_overrideActive = false;
    TVideoDevice m_override;
    std::atomic<bool> m_tooFast{false};
    std::atomic<int> m_openCount{0};
    std::atomic<int> m_encodedCount{0};
    Bytes m_accessUnit;
    bool m_shortFrameLogged = false;
};
