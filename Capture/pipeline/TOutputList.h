#pragma once
// The consumers a producing stage feeds (encoders, camera). The owner adds and removes outputs on
// the UI thread while the producer pushes on its own thread; the list's lock guards both.
#include "Capture/pipeline/TOutputStreamThread.h"
#include "runtime/RecursiveLock.h"

#include <algorithm>
#include <vector>

class TOutputList {
public:
    // Appends `output` unless it is listed already.
    void AddOutput(TOutputStreamThread* output)
    {
        RecursiveLockGuard guard(m_lock);
        if (output && std::find(m_outputs.begin(), m_outputs.end(), output) == m_outputs.end())
            m_outputs.push_back(output);
    }
    // Erases the first occurrence, if any.
    void RemoveOutput(TOutputStreamThread* output)
    {
        RecursiveLockGuard guard(m_lock);
        if (auto it = std::find(m_outputs.begin(), m_outputs.end(), output); it != m_outputs.end())
            m_outputs.erase(it);
    }
    // Copies `buffer` into the queue of every running output; a full queue drops its copy.
    void PushToOutputs(const TMBuffer& buffer)
    {
        RecursiveLockGuard guard(m_lock);
        for (TOutputStreamThread* output : m_outputs)
            if (!output->IsStopped())
                output->PushData(buffer);
    }
    // The same for a buffer the caller gives up: the last running output takes it without a copy.
    void PushToOutputs(TMBuffer&& buffer)
    {
        RecursiveLockGuard guard(m_lock);
        TOutputStreamThread* last = nullptr;
        for (TOutputStreamThread* output : m_outputs) {
            if (output->IsStopped())
                continue;
            if (last)
                last->PushData(buffer);
            last = output;
        }
        if (last)
            last->PushData(std::move(buffer));
    }
    // Calls `visit` on every listed output, running or not, under the lock.
    template <class Visit> void ForEach(Visit&& visit)
    {
        RecursiveLockGuard guard(m_lock);
        for (TOutputStreamThread* output : m_outputs)
            visit(*output);
    }
    void Clear()
    {
        RecursiveLockGuard guard(m_lock);
        m_outputs.clear();
    }
    std::size_t Count()
    {
        RecursiveLockGuard guard(m_lock);
        return m_outputs.size();
    }

private:
    RecursiveLock m_lock;
    std::vector<TOutputStreamThread*> m_outputs;
};
