#pragma once
// One lesson room at a time. A page's request for a room (a live lesson or a recording) takes the
// gate when it posts to the hall; the hall gives it back once the room it ran has closed, or when no
// room could be made. While the gate is taken, from the post until the room has closed, every
// further request is refused before it writes anything: a double-click on the page's button opens
// one room, and the open room's session stays as it is.
//
// UI thread only: the pages call in there and the hall runs its rooms there.
namespace melno::shell {

class RoomGate {
public:
    static RoomGate& Instance();

    // True from a request's post until its room has closed.
    bool Taken() const { return m_taken; }
    // Takes the gate for a request about to be posted; false when it is taken already.
    bool TryTake();
    // The room has closed, or its request came to nothing.
    void Release() { m_taken = false; }

private:
    bool m_taken = false;
};

} // namespace melno::shell
