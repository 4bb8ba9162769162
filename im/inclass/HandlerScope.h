#pragma once
// Marks the calling thread as running an in-class message handler, that is the XMPP receive thread
// while the client holds its handler lock. Work that may block for long (starting the metronome
// program and waiting for its window) refuses to run inside one.
namespace inclass {

class HandlerScope {
public:
    HandlerScope() { ++s_depth; }
    ~HandlerScope() { --s_depth; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

    static bool Active() { return s_depth > 0; }

private:
    static inline thread_local int s_depth = 0;
};

} // namespace inclass
