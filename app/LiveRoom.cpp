#include "app/LiveRoom.h"

#include "classroom/liveroom/TLiveRoomDialog.h"
#include "ui/core/Kit.h"

namespace melno::app {
namespace {

// The frame whose modal loop runs now; null between rooms. UI thread.
TLiveRoomDialog* s_openFrame = nullptr;

class LiveRoom : public shell::IHallRoom {
public:
    std::intptr_t DoModal() override
    {
        TLiveRoomDialog* const outer = s_openFrame;
        s_openFrame = &m_frame;
        const std::intptr_t result = m_frame.DoModal();
        s_openFrame = outer;
        return result;
    }

private:
    TLiveRoomDialog m_frame;
};

} // namespace

std::unique_ptr<shell::IHallRoom> MakeLiveRoom() { return std::make_unique<LiveRoom>(); }

bool CloseOpenRoom()
{
    if (s_openFrame == nullptr || !::IsWindow(s_openFrame->m_hWnd))
        return false;
    // What the tool bar's end of the class and a received end do: the frame's close stops the
    // media (the publishing with it), tells the room and ends the frame's loop.
    s_openFrame->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
}

} // namespace melno::app
