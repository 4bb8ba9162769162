#pragma once
// Cooperative stop of one running upload: the canceller sets it, the worker checks it between
// pieces, inside the transfer (libcurl's progress callback) and in its waits. Thread-safe.
#include "platform/Sync.h"

#include <chrono>

namespace upload {

class CancelToken {
public:
    void Cancel() { m_cancelled.Set(); }
    bool IsCancelled() const { return m_cancelled.IsSet(); }
    // Waits up to `timeout`; true when cancelled (at once or meanwhile).
    bool WaitFor(std::chrono::milliseconds timeout) { return m_cancelled.WaitFor(timeout); }

private:
    platform::Event m_cancelled{platform::Reset::Manual};
};

} // namespace upload
