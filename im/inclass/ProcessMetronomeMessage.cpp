/*
 * Passes each received metronome payload to the tool bar, unless the local user is the teacher.
 */
#include "im/inclass/ProcessMetronomeMessage.h"

#include "im/inclass/HandlerScope.h"
#include "services/storage/TRoomSession.h"

void ProcessMetronomeMessage::OnMessage(std::string msg, const ImMessageOrigin&)
{
    inclass::HandlerScope scope;
    if (m_owner && TRoomSession::Instance().Snapshot().Role != 1)
        m_owner->OnMetronomeMessage(msg.c_str());
}
