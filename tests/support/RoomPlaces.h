#pragma once
// Where a live room's display area shows a camera, from the room's fixed sizes: the display area is
// 840 by 630, its big/small layout puts the small box (250 by 200, its title strip included) on the
// bottom-left corner, lifted by the tool bar's 100 while the bar shows. A check that a room shows a
// camera looks for its bars there (tests/support/Pictures.h).
#include "tests/support/Pictures.h"

namespace melno::test {

namespace room {
inline constexpr int kDisplayAreaWidth = 840, kDisplayAreaHeight = 630;
inline constexpr int kSmallBoxWidth = 250, kSmallBoxHeight = 200;
inline constexpr int kToolBarHeight = 100;
} // namespace room

// A group room's student plays the teacher's display area as published into `pane`: the teacher's
// camera is in that area's small box, where it stands with the teacher's tool bar shown or not.
// The picture is scaled to the pane.
inline Place TeacherCameraInGroupPane(const Place& pane)
{
    using namespace room;
    const int width = pane.right - pane.left, height = pane.bottom - pane.top;
    return {pane.left, pane.bottom - height * (kSmallBoxHeight + kToolBarHeight) / kDisplayAreaHeight,
            pane.left + width * kSmallBoxWidth / kDisplayAreaWidth, pane.bottom};
}

// A one-to-one room shows the other side's camera in the big box of its display area `area`, its
// own camera in the small box: rows right across the area, above the small box lifted or not.
inline Place BigBoxAboveSmallBox(const Place& area)
{
    return {area.left, area.top, area.right, area.bottom - room::kSmallBoxHeight - room::kToolBarHeight};
}

} // namespace melno::test
