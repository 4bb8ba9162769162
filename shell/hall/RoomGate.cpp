/*
 * Keeps the process's one gate in a function-local static; TryTake succeeds only while the gate is
 * free, and then marks it taken.
 */
#include "shell/hall/RoomGate.h"

namespace melno::shell {

RoomGate& RoomGate::Instance()
{
    static RoomGate s_gate;
    return s_gate;
}

bool RoomGate::TryTake()
{
    if (m_taken)
        return false;
    m_taken = true;
    return true;
}

} // namespace melno::shell
