#pragma once
// A clock of 32-bit milliseconds that code asking "how long since" takes as a parameter, so tests
// can drive it: the system one reads GetTickCount, ManualTickSource moves only when told.
#include <atomic>
#include <cstdint>

namespace platform {

class TickSource {
public:
    virtual ~TickSource() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32 like GetTickCount: compare two
    // readings by their unsigned difference.
    virtual std::uint32_t Now() const = 0;

    // The system's tick count; one object for the process, any thread.
    static TickSource& System();
};

// A tick source for tests: starts at `start` and moves by Set and Advance (any thread).
class ManualTickSource : public TickSource {
public:
    explicit ManualTickSource(std::uint32_t start = 0)
        : m_now(start)
    {
    }
    std::uint32_t Now() const override { return m_now.load(); }
    void Set(std::uint32_t now) { m_now.store(now); }
    void Advance(std::uint32_t milliseconds) { m_now.fetch_add(milliseconds); }

private:
    std::atomic<std::uint32_t> m_now;
};

} // namespace platform
