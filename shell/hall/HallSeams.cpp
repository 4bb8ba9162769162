/*
 * Keeps the room factory in a function-local static that SetRoomFactory replaces and
 * CurrentRoomFactory hands out by reference. Also builds the default player factory from
 * CreateMediaPlay and DestroyMediaPlay.
 */
#include "shell/hall/HallSeams.h"

#include "mediaui/IMediaPlay.h"

namespace melno::shell {
namespace {
RoomFactory& TheRoomFactory()
{
    static RoomFactory s_factory;
    return s_factory;
}
} // namespace

void SetRoomFactory(RoomFactory factory) { TheRoomFactory() = std::move(factory); }

const RoomFactory& CurrentRoomFactory() { return TheRoomFactory(); }

PlayerFactory DefaultPlayerFactory()
{
    return {[] { return CreateMediaPlay(); }, [](IMediaPlay* play) { DestroyMediaPlay(play); }};
}

} // namespace melno::shell
