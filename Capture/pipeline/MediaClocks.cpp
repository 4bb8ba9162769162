/*
 * Lock-free audio and video clocks; each reads the test tick source when one is set.
 */
#include "Capture/pipeline/MediaClocks.h"

#include "platform/Thread.h"

namespace {
// Bit 63 of m_state marks a started clock; the low 32 bits keep the last tick.
constexpr std::uint64_t kStarted = std::uint64_t(1) << 63;

std::atomic<MediaTickSource> g_tickSource{nullptr};

std::uint32_t NowTick()
{
    const MediaTickSource source = g_tickSource.load();
    return source ? source() : platform::GetTickCount();
}
} // namespace

void SetMediaTickSource(MediaTickSource source) { g_tickSource = source; }

int TMediaClock::Read(std::uint32_t nowTick)
{
    std::uint64_t state = m_state.load();
    for (;;) {
        // Compare-exchange adds each span between readings once, even when threads race; a failed
        // exchange reloads state and retries.
        if (!(state & kStarted)) {
            if (m_state.compare_exchange_weak(state, kStarted | nowTick))
                return int(m_accumulated.load());
            continue;
        }
        const auto last = std::uint32_t(state);
        if (m_state.compare_exchange_weak(state, kStarted | nowTick)) {
            // Unsigned: last 0xFFFFFF00, now 0x64 gives 0x164.
            const std::uint32_t elapsed = nowTick - last;
            return int(m_accumulated.fetch_add(elapsed) + elapsed);
        }
    }
}

int AudioClockMs()
{
    static TMediaClock clock;
    return clock.Read(NowTick());
}

int VideoClockMs()
{
    static TMediaClock clock;
    return clock.Read(NowTick());
}
