#pragma once
// Process-wide media clocks: milliseconds since each clock's first use, correct across the 49.7-day
// wrap of the 32-bit tick count. Never reset.
#include <atomic>
#include <cstdint>

// One clock, fed with tick readings; a clock of its own for tests.
class TMediaClock {
public:
    // The first reading returns 0; every later one adds the unsigned 32-bit difference to the
    // previous reading. Safe to call from several threads.
    int Read(std::uint32_t nowTick);

private:
    std::atomic<std::uint64_t> m_state{0}; // started bit 63, last tick bits 0..31
    std::atomic<std::uint32_t> m_accumulated{0};
};

int AudioClockMs();
int VideoClockMs();

// The tick source the process clocks read: platform::GetTickCount unless a test sets one of its own
// (null restores it).
using MediaTickSource = std::uint32_t (*)();
void SetMediaTickSource(MediaTickSource source);
