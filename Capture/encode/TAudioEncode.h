#pragma once
// The audio encoder thread: takes 16-bit PCM buffers from its input queue (at most 2 wait), encodes
// them to AAC-LC and hands every frame, preceded by the AudioSpecificConfig, to its outputs.
#include "Capture/encode/TAACCodec.h"
#include "Capture/pipeline/TOutputList.h"
#include "Capture/pipeline/TInputQueue.h"
#include "runtime/TTaskThread.h"

class TAudioEncode : public TTaskThread {
public:
    TAudioEncode();
    ~TAudioEncode() override;

    void AddOutput(TOutputStreamThread* output) { m_outputs.AddOutput(output); }
    void RemoveOutput(TOutputStreamThread* output) { m_outputs.RemoveOutput(output); }
    void PushToOutputs(const TMBuffer& buffer) { m_outputs.PushToOutputs(buffer); }
    void PushToOutputs(TMBuffer&& buffer) { m_outputs.PushToOutputs(std::move(buffer)); }

    // Producers push type-5 buffers here; PushData also wakes the thread.
    TMDataQueue& DataQueue() { return m_input.Queue(); }
    void PushData(const TMBuffer& buffer) { m_input.Push(buffer); }
    void PushData(TMBuffer&& buffer) { m_input.Push(std::move(buffer)); }
    bool Stop() override;
    const TAACCodec& Codec() const { return m_codec; }

protected:
    bool Run() override;

private:
    void EncodeBuffer(const TMBuffer& pcm);

    TOutputList m_outputs;
    TInputQueue m_input;
    TAACCodec m_codec;
    bool m_formatLogged = false;
};
