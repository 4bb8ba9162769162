#pragma once
// The audio encoder thread: takes 16-bit PCM buffers from its input queue (at most 2 wait), encodes
// them to AAC-LC and hands every frame, preceded by the AudioSpecificConfig, to its outputs.
#include "Capture/TAACCodec.h"
#include "Capture/TOutputList.h"
#include "runtime/TMDataQueue.h"
#include "runtime/TTaskThread.h"
#include "platform/Sync.h"

class TAudioEncode : public TTaskThread {
public:
    TAudioEncode();
    ~TAudioEncode() override;

    void AddOutput(TOutputStreamThread* output) { m_outputs.AddOutput(output); }
    void RemoveOutput(TOutputStreamThread* output) { m_outputs.RemoveOutput(output); }
    void PushToOutputs(const TMBuffer& buffer) { m_outputs.PushToOutputs(buffer); }

    // Producers push type-5 buffers here; PushData also wakes the thread.
    TMDataQueue& DataQueue() { return m_dataQueue; }
    void PushData(const TMBuffer& buffer)
    {
        m_dataQueue.Push(buffer);
        m_dataReady.Set();
    }
    void PushData(TMBuffer&& buffer)
    {
        m_dataQueue.Push(std::move(buffer));
        m_dataReady.Set();
    }
    bool Stop() override;
    const TAACCodec& Codec() const { return m_codec; }

protected:
    bool Run() override;

private:
    void EncodeBuffer(const TMBuffer& pcm);

    TOutputList m_outputs;
    TMDataQueue m_dataQueue;
    platform::Event m_dataReady{platform::Reset::Auto};
    TAACCodec m_codec;
    bool m_formatLogged = false;
};
