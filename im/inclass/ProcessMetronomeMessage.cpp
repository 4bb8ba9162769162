#include "im/inclass/ProcessMetronomeMessage.h"

#include "services/storage/TRoomSession.h"

void ProcessMetronomeMessage::OnMessage(std::string msg)
{
    if (m_owner && TRoomSession::Instance().Role != 1)
        m_owner->OnMetronomeMessage(msg.c_str());
}
