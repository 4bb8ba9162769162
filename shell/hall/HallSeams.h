#pragma once
// What the hall reaches through narrow doors: its page, the lesson rooms it runs and the
// recorded-lesson player it owns. The program's start-up fills the room factory with the live
// classroom's window; tests give recording stand-ins.
#include "platform/WinTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IMediaPlay;

namespace melno::shell {

// The hall's page: navigation and calls into the page's script. The browser control serves it.
// UI thread.
class IHallPage {
public:
    virtual ~IHallPage() = default;
    virtual void Navigate(const std::string& address) = 0;
    virtual void CallFunction(const std::string& name, const std::vector<std::string>& arguments) = 0;
};

// One lesson room: run modally (the room reads the room session, and for a recording the current
// user's recording name), then destroyed by its owner.
class IHallRoom {
public:
    virtual ~IHallRoom() = default;
    // Returns when the room's window has closed; the result is not used.
    virtual std::intptr_t DoModal() = 0;
};

// Makes the room the room session describes; null when none can be made.
using RoomFactory = std::function<std::unique_ptr<IHallRoom>()>;

// The factory the hall uses for live lessons and recordings (both read the room session). Without
// one, a room request is logged and dropped. UI thread.
void SetRoomFactory(RoomFactory factory);
const RoomFactory& CurrentRoomFactory();

// The recorded-lesson player's factory: CreateMediaPlay and DestroyMediaPlay unless tests replace it.
struct PlayerFactory {
    std::function<IMediaPlay*()> create;
    std::function<void(IMediaPlay*)> destroy;
};
PlayerFactory DefaultPlayerFactory();

} // namespace melno::shell
