/*
 * Supplies TickSource::System, one function-local static object whose Now returns GetTickCount.
 */
#include "platform/TickSource.h"

#include "platform/Thread.h"

namespace platform {

namespace {

class SystemTickSource : public TickSource {
public:
    std::uint32_t Now() const override { return GetTickCount(); }
};

} // namespace

TickSource& TickSource::System()
{
    static SystemTickSource source;
    return source;
}

} // namespace platform
