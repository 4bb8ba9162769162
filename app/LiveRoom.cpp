#include "app/LiveRoom.h"

#include "classroom/liveroom/TLiveRoomDialog.h"

namespace melno::app {
namespace {

class LiveRoom : public shell::IHallRoom {
public:
    std::intptr_t DoModal() override { return m_frame.DoModal(); }

private:
    TLiveRoomDialog m_frame;
};

} // namespace

std::unique_ptr<shell::IHallRoom> MakeLiveRoom() { return std::make_unique<LiveRoom>(); }

} // namespace melno::app
