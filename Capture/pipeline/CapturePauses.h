#pragma once
// The spans a publication was paused, on the capture clock (GetTickCount milliseconds). Time stamps
// after a resume continue from the pause point: a buffer captured after a pause moves back by the
// paused time before it, so the recording and the stream hold no hole and sound and picture keep
// their offset. A buffer captured during a pause (a source that was not switched off, such as an
// attached camera) is left out.
//
// Threads: the owner pauses and resumes; the encoder threads shift.
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class CapturePauses {
public:
    // No effect while paused.
    void Pause(std::uint32_t tick)
    {
        std::lock_guard guard(m_lock);
        if (!m_pausedAt)
            m_pausedAt = tick;
    }
    // No effect unless paused.
    void Resume(std::uint32_t tick)
    {
        std::lock_guard guard(m_lock);
        if (!m_pausedAt)
            return;
        m_spans.push_back({*m_pausedAt, tick});
        m_pausedAt.reset();
    }
    // A new publication: no pauses.
    void Reset()
    {
        std::lock_guard guard(m_lock);
        m_spans.clear();
        m_pausedAt.reset();
    }
    bool IsPaused() const
    {
        std::lock_guard guard(m_lock);
        return m_pausedAt.has_value();
    }

    // `timestamp` less the paused time before it; none when it was captured during a pause.
    // Ticks wrap: times compare by their signed 32-bit difference.
    std::optional<std::int32_t> Shift(std::int32_t timestamp) const
    {
        const auto at = std::uint32_t(timestamp);
        std::lock_guard guard(m_lock);
        if (m_pausedAt && std::int32_t(at - *m_pausedAt) >= 0)
            return std::nullopt;
        std::uint32_t paused = 0;
        for (const Span& span : m_spans) {
            if (std::int32_t(at - span.from) < 0)
                continue;
            if (std::int32_t(at - span.to) < 0)
                return std::nullopt;
            paused += span.to - span.from;
        }
        return std::int32_t(at - paused);
    }

    // Shifts `timestamp` in place; false when it was captured during a pause. Null pauses: none.
    static bool Restamp(const CapturePauses* pauses, std::int32_t& timestamp)
    {
        if (!pauses)
            return true;
        const auto shifted = pauses->Shift(timestamp);
        if (shifted)
            timestamp = *shifted;
        return shifted.has_value();
    }

private:
    struct Span {
        std::uint32_t from, to;
    };
    mutable std::mutex m_lock;
    std::vector<Span> m_spans;
    std::optional<std::uint32_t> m_pausedAt;
};
